#pragma once

#include <aidl/android/hardware/uwb/IUwbChip.h>
#include <android/binder_interface_utils.h>

#include <memory>
#include <string>
#include <vector>

namespace aidl::android::hardware::uwb {

// The UWB HAL service: names its chips and hands out each one.
class IUwb : public ndk::ICInterface {
public:
    static const char *descriptor;

    static std::shared_ptr<IUwb> fromBinder(const ndk::SpAIBinder &binder);

    virtual ndk::ScopedAStatus getChips(std::vector<std::string> *_aidl_return) = 0;
    virtual ndk::ScopedAStatus getChip(const std::string &in_chipName, std::shared_ptr<IUwbChip> *_aidl_return) = 0;
};

class BnUwb : public ndk::BnCInterface<IUwb> {};

}  // namespace aidl::android::hardware::uwb
