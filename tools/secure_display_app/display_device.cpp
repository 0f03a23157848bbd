/*
 * Sets up the default device and ties its life to one run. setup returns the only owning pointer
 * and leaves a weak one in the rig, so once the run lets go, peers is empty and finish does
 * nothing.
 */
#include "display_device.h"

#include <trusty_sim/kernel_services.h>

namespace {

constexpr uint32_t kKl4ha2Id = 0x02050A;  // 1080 x 2340

}  // namespace

DisplayDevice::DisplayDevice() : client(trusty_sim::Peer::trusted_app(secure_fb_allowed_clients[0], {}, "client")) {
    namespace ks = trusty_sim::kservices;
    ks::set_flag(4, 1);                            // one display
    // Width in the low 16 bits, height above them: 0x438 and 0x924 make 0x09240438.
    ks::set_flag(5, 1080 | uint64_t{2340} << 16);  // its width and height
    ks::set_flag(6, 0x01030000);                   // DECON 0, DSI host 0, tearing effect on GPIO 3
    hw.attach_panel(0, kKl4ha2Id);
    // The reader captures this, so the device must stay at one address; make_shared builds it in
    // place.
    hw.set_memory_reader([this](uint64_t address, size_t len) { return nwd.device_memory(address, len); });
}

tz_runner::Identities DisplayDevice::peers() const {
    if (nwd.process() == nullptr)
        return {};
    return {nwd.process()};
}

void DisplayDevice::leave(const std::vector<trusty_sim::App *> &apps) {
    for (Port &p : ports) {
        client.close(p.mem);
        client.close(p.chan);
        p = Port{};
    }
    // The application cleans up while the driver is still connected; only then does the driver go.
    tz_runner::settle(apps, peers());
    nwd.disconnect();
    tz_runner::settle(apps, peers());
}

std::shared_ptr<void> DisplayRig::setup() {
    auto d = std::make_shared<DisplayDevice>();
    *device = d;
    return d;
}

tz_runner::Identities DisplayRig::peers() const {
    std::shared_ptr<DisplayDevice> d = device->lock();
    return d ? d->peers() : tz_runner::Identities{};
}

void DisplayRig::finish(const std::vector<trusty_sim::App *> &apps) {
    if (std::shared_ptr<DisplayDevice> d = device->lock())
        d->leave(apps);
}
