// Register model of the DMA blocks of the six display input channels, 0x1000 apart: software
// resets that clear themselves and return the channel's words to zero, whether a channel is set
// up to fetch, and the busy bit of a channel that is fetching a frame, which its teardown (a
// mask bit or a reset) tears.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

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
        uint32_t format = 0;             // 0x08 bits 13:8: the pixel format in memory
        uint32_t planes = 0;             // 0x08 bits 2:1: one address (0), or two or four planes
    };

    // The frame a channel fetches for, as the frame path names it.
    struct Fetch {
        uint32_t decon = 0;
        uint32_t window = 0;
        uint64_t start_ns = 0;
        uint64_t end_ns = 0;
    };
    // Runs, with the model's lock held, when a channel's teardown cuts its fetch short.
    using TornHook = std::function<void(uint32_t ch, const Fetch &fetch, uint64_t at_ns)>;

    DmaModel() : RegBlock(kBase, kStride * kChannels) {}

    void set_faults(uint32_t ch, Faults faults);
    void set_torn_hook(TornHook hook);
    // The frame path: the channel reads a frame from fetch.start_ns to fetch.end_ns.
    void fetch(uint32_t ch, const Fetch &fetch);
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
        Fetch fetch;
        bool busy_stuck = false;
    };
    uint32_t status(uint32_t ch);
    bool fetching(uint32_t ch, uint64_t now) const;
    // The teardown writes: a mask bit of word 0x04 or a reset newly set while fetching.
    void check_teardown(uint32_t ch, uint32_t offset, uint32_t value, uint64_t now);
    void finish_resets(uint32_t ch, uint64_t now);

    std::array<Channel, kChannels> channels_;
    TornHook torn_hook_;
};

}  // namespace display_hw
