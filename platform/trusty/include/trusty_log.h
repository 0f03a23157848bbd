// The trusted application's log stream. A source defines TLOG_TAG before including this header;
// TLOG lines carry "<tag>: <line>: " in front of the message.
#pragma once

#include <stdarg.h>

// Formatted output to the calling application's one line-buffered log stream.
int trusty_log_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int trusty_log_vprintf(const char *fmt, va_list ap) __attribute__((format(printf, 1, 0)));

#define TLOG(fmt, ...) trusty_log_printf("%s: %d: " fmt, TLOG_TAG, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define TLOGE(fmt, ...) TLOG(fmt __VA_OPT__(, ) __VA_ARGS__)
#define TLOGW(fmt, ...) TLOG(fmt __VA_OPT__(, ) __VA_ARGS__)
#define TLOGI(fmt, ...) TLOG(fmt __VA_OPT__(, ) __VA_ARGS__)
#define TLOGD(fmt, ...) TLOG(fmt __VA_OPT__(, ) __VA_ARGS__)
