// Binds the product's POSIX calls to the simulated nodes; everything else goes to the real call.
#include <fcntl.h>
#include <stdarg.h>

#include "node_internal.h"

using namespace zvk_sim::detail;

extern "C" {

int __wrap_stat(const char *path, struct stat *st) {
    int result;
    return node_stat(path, st, &result) ? result : __real_stat(path, st);
}

int __wrap_open(const char *path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    int result;
    return node_open(path, &result) ? result : __real_open(path, flags, mode);
}

int __wrap_ioctl(int fd, unsigned long request, ...) {
    // Like the C library, take the one argument whether or not the request has one.
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    int result;
    return node_ioctl(fd, request, arg, &result) ? result : __real_ioctl(fd, request, arg);
}

int __wrap_close(int fd) {
    int result;
    return node_close(fd, &result) ? result : __real_close(fd);
}

int __wrap_getpid(void) {
    int pid = process_id();
    return pid ? pid : __real_getpid();
}

}  // extern "C"
