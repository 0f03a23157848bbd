// Register model of the DMA blocks of the six display input channels, 0x1000 apart: software
// resets that clear themselves and return the channel's words to zero, whether a channel is set
// up to fetch, and the busy bit of a channel that is fetching a frame.
#pragma once

#include <array>
#include <cstdint>

#include "display_hw/geometry.h"
#include "display_hw/reg_block.h"
#include "display_hw/timed_bit.h"

namespace display_hw {

class DmaModel : public RegBlock {
public:
    static constexpr uint64_t kBase = 0x1C0B0000;
    static constexpr uint32_t kChannels = 6;
    static constexpr uint32_t kStride = 0x1000;
    static constexpr uint64_t kResetNs = 20'000;
    // Word 0x00: busy while fetching (read-only), input DMA reset, output DMA reset.
    static constexpr uint32_t kBusy = 1u << 2;
    static constexpr uint32_t kIdmaReset = 1u << 8;
    static constexpr uint32_t kOdmaReset = 1u << 24;
    // Word 0x04: bit 0 set by the channel's initialisation; the teardown's mask bits 26:16,
    // which only a software reset clears.
    static constexpr uint32_t kEnabled = 1;
    static constexpr uint32_t kMasked = 0x07FF0000;

    struct Faults {
        bool reset_stuck = false;  // a started reset never finishes
        bool busy_stuck = false;   // the busy bit reads set whatever the channel does
    };

    // What the driver programmed into a channel.
    struct Setup {
        Pos src;                         // 0x14: top-left corner read
        Size full;                       // 0x10: the whole buffer
        Size size;                       // 0x18: the rectangle read
        std::array<uint32_t, 4> addr{};  // 0x40 to 0x4C: the plane addresses' low 32 bits
        uint32_t rotation = 0;           // 0x08 bits 6:4
    };

    DmaModel() : RegBlock(kBase, kStride * kChannels) {}

    void set_faults(uint32_t ch, Faults faults);
    // The frame path: the channel reads a frame from start_ns for duration_ns.
    void fetch(uint32_t ch, uint64_t start_ns, uint64_t duration_ns);
    bool busy(uint32_t ch);
    // Initialised (bit 0 of word 0x04), not masked and not in reset: the channel can fetch.
    bool ready(uint32_t ch);
    Setup setup(uint32_t ch);

protected:
    void on_write(uint32_t offset, uint32_t value) override;
    uint32_t on_read(uint32_t offset) override;

private:
    struct Channel {
        TimedBit idma_reset{kResetNs};
        TimedBit odma_reset{kResetNs};
        uint64_t fetch_from = 0;
        uint64_t fetch_until = 0;
        bool busy_stuck = false;
    };
    uint32_t status(uint32_t ch);
    void finish_resets(uint32_t ch, uint64_t now);

    std::array<Channel, kChannels> channels_;
};

}  // namespace display_hw
