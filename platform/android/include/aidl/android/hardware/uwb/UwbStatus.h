/*
 * Numbers the outcomes that onHalEvent reports along with an event.
 */
#pragma once

#include <cstdint>

namespace aidl::android::hardware::uwb {

enum class UwbStatus : int32_t {
    OK = 0,
    FAILED = 1,
    ERR_CMD_TIMEOUT = 2,
};

}  // namespace aidl::android::hardware::uwb
