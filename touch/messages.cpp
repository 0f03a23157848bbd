#include "messages.h"

#include <stdarg.h>

int32_t debug_level = 0;
FILE *log_file = nullptr;

namespace {

// Word and message to standard output, then the bare message to the log file; each formatted
// write consumes its own copy of the argument list.
void emit(const char *word, const char *fmt, va_list args) {
    if (word) {
        va_list console;
        va_copy(console, args);
        fputs(word, stdout);
        vfprintf(stdout, fmt, console);
        va_end(console);
    }
    if (log_file) {
        va_list file;
        va_copy(file, args);
        vfprintf(log_file, fmt, file);
        va_end(file);
    }
}

}  // namespace

void log_error(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    emit("error: ", fmt, args);
    va_end(args);
}

void log_warning(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    emit("warning: ", fmt, args);
    va_end(args);
}

void log_debug(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    emit(debug_level >= 2 ? "[log-d] " : nullptr, fmt, args);
    va_end(args);
}
