// The UWB HAL interface library: descriptors and the binder-to-interface casts.
#include <aidl/android/hardware/uwb/IUwb.h>
#include <aidl/android/hardware/uwb/IUwbChip.h>
#include <aidl/android/hardware/uwb/IUwbClientCallback.h>

namespace aidl::android::hardware::uwb {

// IUwb's descriptor is also the first part of the name under which the simulated service is
// registered, so a change here moves that name as well.
const char *IUwb::descriptor = "android.hardware.uwb.IUwb";
const char *IUwbChip::descriptor = "android.hardware.uwb.IUwbChip";
const char *IUwbClientCallback::descriptor = "android.hardware.uwb.IUwbClientCallback";

namespace {
template <class I>
std::shared_ptr<I> cast(const ndk::SpAIBinder &binder) {
    return std::static_pointer_cast<I>(ndk::objectForBinder(binder, I::descriptor));
}
}  // namespace

std::shared_ptr<IUwb> IUwb::fromBinder(const ndk::SpAIBinder &binder) { return cast<IUwb>(binder); }

std::shared_ptr<IUwbChip> IUwbChip::fromBinder(const ndk::SpAIBinder &binder) { return cast<IUwbChip>(binder); }

std::shared_ptr<IUwbClientCallback> IUwbClientCallback::fromBinder(const ndk::SpAIBinder &binder) {
    return cast<IUwbClientCallback>(binder);
}

}  // namespace aidl::android::hardware::uwb
