/*
 * Declares the calls that travel from the chip back to its client, together with the version and
 * hash constants that BnUwbClientCallback reports.
 */
#pragma once

#include <aidl/android/hardware/uwb/UwbEvent.h>
#include <aidl/android/hardware/uwb/UwbStatus.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace aidl::android::hardware::uwb {

// Implemented by the HAL's client; the chip calls it with UCI messages and HAL events.
class IUwbClientCallback : public ndk::ICInterface {
public:
    // Tags the binders made for callbacks, so that a binder of another interface can be told
    // apart.
    static const char *descriptor;
    static constexpr int32_t version = 1;
    static inline const std::string hash = "notfrozen";

    static std::shared_ptr<IUwbClientCallback> fromBinder(const ndk::SpAIBinder &binder);

    // The simulated chip makes this call on a binder pool thread, not on the thread that sent the
    // packet.
    virtual ndk::ScopedAStatus onUciMessage(const std::vector<uint8_t> &in_data) = 0;
    virtual ndk::ScopedAStatus onHalEvent(UwbEvent in_event, UwbStatus in_status) = 0;
    virtual ndk::ScopedAStatus getInterfaceVersion(int32_t *_aidl_return) = 0;
    virtual ndk::ScopedAStatus getInterfaceHash(std::string *_aidl_return) = 0;
};

}  // namespace aidl::android::hardware::uwb
