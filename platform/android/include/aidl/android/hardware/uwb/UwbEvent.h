/*
 * Numbers the HAL events that onHalEvent passes to the client.
 */
#pragma once

#include <cstdint>

namespace aidl::android::hardware::uwb {

enum class UwbEvent : int32_t {
    OPEN_CPLT = 0,
    CLOSE_CPLT = 1,
    INIT_CPLT = 2,
    ERROR = 3,
};

}  // namespace aidl::android::hardware::uwb
