// The simulated UWB HAL service: its chips, the failures tests ask for, and its publication.
#include <android/binder_manager.h>
#include <android_sim/binder.h>
#include <android_sim/uwb_hal.h>

namespace uwb_sim {

using aidl::android::hardware::uwb::IUwb;
using aidl::android::hardware::uwb::IUwbChip;

namespace {
constexpr int32_t kFailed = static_cast<int32_t>(UwbStatus::FAILED);
}  // namespace

SimUwb::SimUwb(const std::vector<std::string> &chip_names, ChipMode mode) {
    for (const std::string &name : chip_names) {
        // The service and its chips share one fault table, so a failure requested for open, close
        // or send applies to all the chips at once.
        chips_.push_back(ndk::SharedRefBase::make<SimChip>(faults_, name, mode));
    }
}

ndk::ScopedAStatus SimUwb::getChips(std::vector<std::string> *_aidl_return) {
    if (auto fault = faults_->failure(Call::GetChips))
        return std::move(*fault);
    for (const auto &chip : chips_)
        _aidl_return->push_back(chip->name());
    return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus SimUwb::getChip(const std::string &in_chipName, std::shared_ptr<IUwbChip> *_aidl_return) {
    if (auto fault = faults_->failure(Call::GetChip))
        return std::move(*fault);
    for (const auto &chip : chips_) {
        // The first match wins: of two chips given the same name, the second cannot be reached
        // here.
        if (chip->name() == in_chipName) {
            *_aidl_return = chip;
            return ndk::ScopedAStatus::ok();
        }
    }
    return ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(kFailed, "no such chip");
}

void FaultTable::fail(Call call, const std::string &description) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A later request for the same call replaces the earlier one. Nothing here uses a fault up, so
    // the call goes on failing each time it is made.
    faults_[call] = Fault{false, description};
}

void FaultTable::failWithoutStatus(Call call) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_[call] = Fault{true, ""};
}

// An empty result tells the caller to carry on with its normal work; anything else is the status
// it must return at once.
std::optional<ndk::ScopedAStatus> FaultTable::failure(Call call) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = faults_.find(call);
    if (it == faults_.end())
        return std::nullopt;
    if (it->second.no_status)
        return ndk::ScopedAStatus();
    return ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(kFailed, it->second.description.c_str());
}

// Gives "android.hardware.uwb.IUwb/default", the one name shared by install, installForeignService
// and uninstall.
std::string serviceName() { return std::string(IUwb::descriptor) + "/default"; }

std::shared_ptr<SimUwb> install(const std::vector<std::string> &chip_names, ChipMode mode) {
    auto hal = ndk::SharedRefBase::make<SimUwb>(chip_names, mode);
    // The temporary binder reference lives until this statement ends, which covers the whole
    // registration call. The caller gets its own reference to steer the chips and faults.
    AServiceManager_addService(hal->asBinder().get(), serviceName().c_str());
    return hal;
}

namespace {

// Any interface but IUwb will do.
class IForeign : public ndk::ICInterface {
public:
    static const char *descriptor;
};
const char *IForeign::descriptor = "android.hardware.foreign.IForeign";

class Foreign : public ndk::BnCInterface<IForeign> {};

}  // namespace

// Puts an object with a different descriptor under the UWB service's name, so that a lookup by
// name finds a binder that is not an IUwb.
void installForeignService() {
    auto foreign = ndk::SharedRefBase::make<Foreign>();
    AServiceManager_addService(foreign->asBinder().get(), serviceName().c_str());
}

void uninstall() { binder_sim::removeService(serviceName()); }

}  // namespace uwb_sim
