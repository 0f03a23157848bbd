// The board's TE wiring: the panel of each display that configuration flag 6 describes drives
// its TE line, while it sends pulses, into the GPIO pin that the flag names (byte 2) and,
// through it, into TE source 1 when the flag's byte 3 is not 0 (none otherwise). A pulse gets
// through only a pin set to its TE function.
#include "display_hw/display_hw.h"
#include "trusty_sim/kernel_services.h"

namespace display_hw {
namespace {

// Region 0x3C: pin n has the 4-bit field at bits 4n + 12 (modulo 32) of word 0x0, its function
// (0xF: TE input), and of word 0x8, its input setting (1).
constexpr uint32_t kPinFunction = 0x0;
constexpr uint32_t kPinInput = 0x8;
constexpr uint32_t kTeFunction = 0xF;
constexpr uint32_t kTeInput = 1;

}  // namespace

bool DisplayHw::te_pin_set(uint32_t pin) const {
    const uint32_t shift = (4 * pin + 12) % 32;
    return ((gpio_3c_.word(kPinFunction) >> shift) & 0xF) == kTeFunction &&
           ((gpio_3c_.word(kPinInput) >> shift) & 0xF) == kTeInput;
}

bool DisplayHw::te_on_source(uint32_t source) {
    const std::optional<uint64_t> flag6 = trusty_sim::kservices::flag(6);
    if (!flag6) {
        return false;
    }
    for (uint32_t display = 0; display < 2; ++display) {
        const auto bytes = static_cast<uint32_t>(*flag6 >> (32 * display));
        const uint32_t link = ((bytes >> 8) & 0xFF) != 0 ? 1 : 0;
        const uint32_t pin = (bytes >> 16) & 0xFF;
        const uint32_t wired = (bytes >> 24) != 0 ? 1 : 0;
        bool pulses = false;
        {
            std::lock_guard g(sinks_m_);
            pulses = sinks_[link] != nullptr && sinks_[link]->panel().sends_te();
        }
        if (wired == source && pulses && te_pin_set(pin)) {
            return true;
        }
    }
    return false;
}

}  // namespace display_hw
