// Register model of the pre-processor (DPP) blocks of the six display input channels, 0x1000
// apart: a software reset that clears itself, and the sizes and pixel format the driver programmed.
#pragma once

#include <array>
#include <cstdint>

#include "display_hw/geometry.h"
#include "display_hw/reg_block.h"
#include "display_hw/timed_bit.h"

namespace display_hw {

class DppModel : public RegBlock {
public:
    static constexpr uint64_t kBase = 0x1C0D0000;
    static constexpr uint32_t kChannels = 6;
    static constexpr uint32_t kStride = 0x1000;
    static constexpr uint64_t kResetNs = 20'000;
    static constexpr uint32_t kReset = 1;  // of word 0x04

    struct Faults {
        bool reset_stuck = false;  // a started reset never finishes
    };

    DppModel() : RegBlock(kBase, kStride * kChannels) {}

    void set_faults(uint32_t ch, Faults faults);
    Size in_size(uint32_t ch) const { return size_of(word(kStride * ch + 0x3C)); }
    Size out_size(uint32_t ch) const { return size_of(word(kStride * ch + 0x200)); }
    // Word 0x38 bits 2:0: the pixel format it takes from the DMA.
    uint32_t format(uint32_t ch) const { return word(kStride * ch + 0x38) & 7; }

protected:
    void on_write(uint32_t offset, uint32_t value) override;
    uint32_t on_read(uint32_t offset) override;

private:
    static constexpr uint32_t kCtrl = 0x04;
    std::array<TimedBit, kChannels> resets_{TimedBit(kResetNs), TimedBit(kResetNs), TimedBit(kResetNs),
                                            TimedBit(kResetNs), TimedBit(kResetNs), TimedBit(kResetNs)};
};

}  // namespace display_hw
