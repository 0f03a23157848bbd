// The driver's entry points, answering from the script (called on the application's thread).
#include "fake_secure_dpu_drv.h"

#include <mutex>

#include "secure_dpu_drv.h"

namespace fake_drv {
namespace {

// Guards the results and the record below. Each function here holds it for its whole body, so a
// test can script or read while the application's thread calls the driver.
std::mutex m;
int init_result = 0;
int display_result = 0;
Calls seen;

}  // namespace

void reset() {
    std::lock_guard lock(m);
    init_result = 0;
    display_result = 0;
    seen = Calls{};
}

void set_init_result(int rc) {
    std::lock_guard lock(m);
    init_result = rc;
}

void set_display_result(int rc) {
    std::lock_guard lock(m);
    display_result = rc;
}

// Returns a copy made under the lock, so later driver calls cannot change what the test inspects.
Calls calls() {
    std::lock_guard lock(m);
    return seen;
}

}  // namespace fake_drv

using namespace fake_drv;

int tui_dpu_init(void) {
    std::lock_guard lock(m);
    ++seen.init;
    return init_result;
}

int tui_lock_power_by_display(bool lock_power) {
    std::lock_guard lock(m);
    seen.power.push_back(lock_power);
    return 0;
}

// The frame is recorded even when the scripted result is a failure.
int tui_dpu_display_next(uint32_t display, uint64_t dma_addr) {
    std::lock_guard lock(m);
    seen.frames.push_back({display, dma_addr});
    return display_result;
}

void tui_dpu_disable(void) {
    std::lock_guard lock(m);
    ++seen.disable;
}
