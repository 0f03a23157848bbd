/*
 * Puts the fuse array, its controller and the SRAM together and attaches the last two to the
 * simulated address space for the object's lifetime.
 */
#include "fuse_hw/fuse_hw.h"

namespace fuse_hw {

std::vector<trusty_sim::IoRegion> io_manifest() {
    std::vector<trusty_sim::IoRegion> manifest;
    for (const IoWindow &w : kIoWindows) {
        manifest.push_back({w.id, w.phys, w.size});
    }
    return manifest;
}

FuseHw::FuseHw() : FuseHw(std::make_unique<FuseArray>()) {}

// The controller's constructor already reads counters from the array, so array_ must stay declared
// before controller_.
FuseHw::FuseHw(std::unique_ptr<FuseArray> array)
    : array_(std::move(array)), controller_(*array_, kOtpSfrPhys), sram_(kApSramPhys, kApSramSize) {
    trusty_sim::attach_model(kOtpSfrPhys, OtpController::kWindowSize, &controller_);
    trusty_sim::attach_model(kApSramPhys, kApSramSize, &sram_);
}

std::unique_ptr<FuseHw> FuseHw::create(const std::string &array_path, std::string *error) {
    auto array = FuseArray::open_file(array_path, error);
    if (!array)
        return nullptr;
    return std::unique_ptr<FuseHw>(new FuseHw(std::move(array)));
}

FuseHw::~FuseHw() {
    // Detached before the members are destroyed, so that the address space never refers to a dead
    // model.
    trusty_sim::detach_model(&sram_);
    trusty_sim::detach_model(&controller_);
}

}  // namespace fuse_hw
