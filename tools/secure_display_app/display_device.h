// The simulated device around secure_display_app and the peers the host program acts as: the
// display hardware with the secure monitor's display calls, the normal-world display driver, and
// a permitted client application of the secure framebuffer ports.
//
// By default one display: a kl4ha2 1080 x 2340 panel (id 0x02050A) on DSI link 0 and
// configuration flags 4, 5 and 6 to match. The display's DMA reads the driver's buffers at the
// device addresses it hands out.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <display_hw/display_hw.h>
#include <display_hw/smc_display_model.h>
#include <lib/secure_fb/secure_fb.h>
#include <nw_display_driver/nw_display_driver.h>
#include <trusty_sim/kernel.h>

#include "session.h"

struct DisplayDevice {
    // The client's side of one framebuffer port.
    struct Port {
        handle_t chan = INVALID_IPC_HANDLE;
        uint32_t buffer_id = 0;  // of the last buffer received
        secure_fb_desc fb{};
        handle_t mem = INVALID_IPC_HANDLE;
        uint8_t *pixels = nullptr;  // the client's mapping of the buffer
    };

    DisplayDevice();  // after trusty_sim::reset(); sets the default panel and flags
    // The client goes, the application cleans up after it, then the driver disconnects.
    void leave(const std::vector<trusty_sim::App *> &apps);
    // The peers with a thread of their own: the driver, while it is connected.
    tz_runner::Identities peers() const;

    display_hw::SmcDisplayModel smc;
    display_hw::DisplayHw hw;
    trusty_sim::NwDisplayDriver nwd;
    trusty_sim::Peer client;
    Port ports[2];
};

// Makes the device for a run (the returned object owns it), the commands that act on it, and
// the peers' leaving at the end.
struct DisplayRig {
    std::shared_ptr<void> setup();
    void finish(const std::vector<trusty_sim::App *> &apps);
    tz_runner::Identities peers() const;
    std::vector<tz_runner::Command> commands();

    std::shared_ptr<std::weak_ptr<DisplayDevice>> device = std::make_shared<std::weak_ptr<DisplayDevice>>();
};
