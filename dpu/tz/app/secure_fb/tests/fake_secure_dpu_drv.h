// A scripted display driver for the secure framebuffer tests: results set by the test, every
// call recorded. It shows nothing.
#pragma once

#include <cstdint>
#include <vector>

namespace fake_drv {

struct Frame {
    uint32_t display;
    uint64_t dma_addr;
    bool operator==(const Frame &) const = default;
};

struct Calls {
    int init = 0;
    int disable = 0;
    std::vector<bool> power;  // tui_lock_power_by_display's argument, in order
    std::vector<Frame> frames;
};

void reset();
void set_init_result(int rc);
void set_display_result(int rc);
Calls calls();

}  // namespace fake_drv
