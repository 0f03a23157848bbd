// Console and result-log messages shared by the touch library and the touch tool.
#pragma once

#include <stdint.h>
#include <stdio.h>

// Verbosity chosen on the command line: 0 quiet, 1 information lines, 2 debug lines.
extern int32_t debug_level;
// The open result log file, or null while none is open.
extern FILE *log_file;

// "error: " and the message on standard output; the bare message on log_file when open.
void log_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// "warning: " and the message on standard output; the bare message on log_file when open.
void log_warning(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// "[log-d] " and the message on standard output at level 2 only; the bare message on log_file
// at every level.
void log_debug(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
