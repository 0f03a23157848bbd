/*
 * Answers the version and hash queries from the constants of IUwbClientCallback, so that a
 * concrete callback has only onUciMessage and onHalEvent left to implement.
 */
#pragma once

#include <aidl/android/hardware/uwb/IUwbClientCallback.h>

namespace aidl::android::hardware::uwb {

class BnUwbClientCallback : public ndk::BnCInterface<IUwbClientCallback> {
public:
    ndk::ScopedAStatus getInterfaceVersion(int32_t *_aidl_return) override {
        *_aidl_return = IUwbClientCallback::version;
        return ndk::ScopedAStatus::ok();
    }
    ndk::ScopedAStatus getInterfaceHash(std::string *_aidl_return) override {
        *_aidl_return = IUwbClientCallback::hash;
        return ndk::ScopedAStatus::ok();
    }
};

}  // namespace aidl::android::hardware::uwb
