// Between the simulated nodes and the POSIX calls they stand behind.
#pragma once

#include <sys/stat.h>

// The real calls, bound by the linker's --wrap.
extern "C" {
int __real_stat(const char *path, struct stat *st);
int __real_open(const char *path, int flags, ...);
int __real_ioctl(int fd, unsigned long request, ...);
int __real_close(int fd);
int __real_getpid(void);
}

namespace zvk_sim::detail {

// Each returns true when the path or descriptor is a simulated node's and sets *result to what
// the call returns (errno set on failure); false sends the call to the real one.
bool node_stat(const char *path, struct stat *st, int *result);
bool node_open(const char *path, int *result);
bool node_ioctl(int fd, unsigned long request, void *arg, int *result);
bool node_close(int fd, int *result);
// The process id shown to the product; 0 when the real one stands.
int process_id();

}  // namespace zvk_sim::detail
