/*
 * Declares the calls a client makes on one chip; each returns a status object, and sendUciMessage
 * also reports a count through its out parameter.
 */
#pragma once

#include <aidl/android/hardware/uwb/IUwbClientCallback.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace aidl::android::hardware::uwb {

// One UWB chip: opened with the client's callback, then takes UCI packets.
class IUwbChip : public ndk::ICInterface {
public:
    // BnCInterface tags the chip's binder with this text, and objectForBinder compares against it.
    static const char *descriptor;

    static std::shared_ptr<IUwbChip> fromBinder(const ndk::SpAIBinder &binder);

    virtual ndk::ScopedAStatus open(const std::shared_ptr<IUwbClientCallback> &in_callback) = 0;
    virtual ndk::ScopedAStatus close() = 0;
    virtual ndk::ScopedAStatus sendUciMessage(const std::vector<uint8_t> &in_data, int32_t *_aidl_return) = 0;
};

class BnUwbChip : public ndk::BnCInterface<IUwbChip> {};

}  // namespace aidl::android::hardware::uwb
