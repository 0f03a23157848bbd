#include "uwb_callback.h"

// The HAL is told ok whatever the line did: it has no use for the outcome.
ndk::ScopedAStatus UwbCallback::onUciMessage(const std::vector<uint8_t> &data) {
    writer_.post(data);
    return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus UwbCallback::onHalEvent(aidl::android::hardware::uwb::UwbEvent,
                                           aidl::android::hardware::uwb::UwbStatus) {
    return ndk::ScopedAStatus::ok();
}
