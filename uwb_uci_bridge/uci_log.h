#pragma once
// Log lines of the daemon: printed only when the platform log finds the tag loggable at DEBUG.

#include <android/log.h>

#include <cstddef>

namespace uci_log {
// Both tags are 20 characters long; the loggable check is given that length.
constexpr size_t kTagLength = 20;
constexpr char kDaemonTag[] = "tavik.uwb.UCI-DAEMON";
constexpr char kHalTag[] = "tavik.uwb.UCI-HAL-V2";
static_assert(sizeof kDaemonTag - 1 == kTagLength && sizeof kHalTag - 1 == kTagLength);
}  // namespace uci_log

#define UCI_LOG(tag, prio, ...)                                                                                        \
    do {                                                                                                               \
        if (__android_log_is_loggable_len((prio), (tag), uci_log::kTagLength, ANDROID_LOG_DEBUG))                      \
            __android_log_print((prio), (tag), __VA_ARGS__);                                                           \
    } while (0)
