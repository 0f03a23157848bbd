/*
 * Passes the reset bit of GPIO words on to panels: each takes the current level when connected,
 * then follows writes until disconnected.
 */
#include "display_hw/gpio_model.h"

namespace display_hw {

Gpio::Gpio(uint64_t base, uint64_t size) : RegBlock(base, size) {}

void Gpio::connect_reset(uint32_t offset, DsiPanel *panel) {
    std::lock_guard g(lock_);
    reset_lines_.emplace(offset, panel);
    panel->set_reset_line((stored(offset) & kResetBit) != 0);
}

void Gpio::disconnect_reset(DsiPanel *panel) {
    std::lock_guard g(lock_);
    // Matching by panel drops it from every offset.
    std::erase_if(reset_lines_, [&](const auto &line) { return line.second == panel; });
}

void Gpio::on_write(uint32_t offset, uint32_t value) {
    RegBlock::on_write(offset, value);
    auto [first, last] = reset_lines_.equal_range(offset);
    // Runs even when the write leaves the bit unchanged.
    for (auto it = first; it != last; ++it) {
        it->second->set_reset_line((value & kResetBit) != 0);
    }
}

}  // namespace display_hw
