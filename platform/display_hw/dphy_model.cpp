/*
 * Keeps the PLL and lane state of one D-PHY and works out readiness from the clock at the moment
 * it is asked, so no timer has to fire. Writes note when the PLL was enabled or a lane switched;
 * reads and the public queries turn those times into status bits and a lane rate. The public
 * queries take lock_, while locked_now, lane_ready and pll_rate_kbps read the same state without
 * taking it.
 */
#include "display_hw/dphy_model.h"

namespace display_hw {
namespace {

constexpr uint32_t PLL_CON0 = 0x00;  // bits 5:0 P, 10:8 S, 12 enable
constexpr uint32_t PLL_CON1 = 0x04;  // K, signed 16 bits
constexpr uint32_t PLL_CON2 = 0x08;  // bits 9:0 M
constexpr uint32_t PLL_STAT = 0x40;  // bit 0 stable
constexpr uint32_t PLL_ENABLE = 1u << 12;
constexpr uint32_t LANE_READY = 1u << 1;
constexpr uint64_t REF_KHZ = 24576;
constexpr uint64_t MAX_RATE_KBPS = 2'500'000;  // the top of the D-PHY's range

}  // namespace

Dphy::Dphy(uint32_t link) : RegBlock(kBase[link & 1], kSize) {}

// Lane 0 is the clock lane at 0x200; data lanes 1 to 4 sit at 0x300 to 0x600, so 0x400 gives 2.
std::optional<uint32_t> Dphy::lane_of(uint32_t offset) {
    if (offset == 0x200) {
        return 0;
    }
    if (offset >= 0x300 && offset <= 0x600 && offset % 0x100 == 0) {
        return (offset - 0x200) / 0x100;
    }
    return std::nullopt;
}

// Two bits per clock: 2 * (M + K / 65536) * Fref / (P * 2^S); 0 for words that give no clock.
uint64_t Dphy::pll_rate_kbps() const {
    const uint32_t con0 = stored(PLL_CON0);
    const uint64_t p = con0 & 0x3F;
    const uint64_t s = (con0 >> 8) & 7;
    const int64_t m = stored(PLL_CON2) & 0x3FF;
    const int64_t k = static_cast<int16_t>(stored(PLL_CON1) & 0xFFFF);
    // M = 100, K = -32768, P = 2, S = 1 make mk 99.5 * 65536 and the rate 1222656 kbps. With M = 0
    // a negative K takes mk below zero, which must not reach the unsigned cast.
    const int64_t mk = m * 65536 + k;
    if (p == 0 || mk <= 0) {
        return 0;
    }
    return static_cast<uint64_t>(mk) * 2 * REF_KHZ / ((p << s) * 65536);
}

// A PLL set beyond the D-PHY's range never locks.
bool Dphy::locked_now() const {
    const uint64_t rate = pll_rate_kbps();
    return pll_enabled_at_ && !pll_held_ && now_ns() - *pll_enabled_at_ >= kPllLockNs && rate != 0 &&
           rate <= MAX_RATE_KBPS;
}

bool Dphy::lane_ready(const Lane &lane) const {
    // A held or settling lane keeps reporting its former readiness, whether it is going on or off.
    if (lane.held || now_ns() - lane.changed_at < kLaneSettleNs) {
        return lane.ready_before;
    }
    return lane.enabled;
}

bool Dphy::pll_locked() {
    std::lock_guard g(lock_);
    return locked_now();
}

uint64_t Dphy::lane_rate_kbps() {
    std::lock_guard g(lock_);
    return locked_now() ? pll_rate_kbps() : 0;
}

bool Dphy::lanes_ready(uint32_t data_lanes) {
    std::lock_guard g(lock_);
    for (uint32_t lane = 0; lane <= data_lanes && lane < kLanes; lane++) {
        if (!lane_ready(lanes_[lane])) {
            return false;
        }
    }
    return true;
}

void Dphy::hold_pll_unlocked(bool on) {
    std::lock_guard g(lock_);
    pll_held_ = on;
}

void Dphy::hold_lane(uint32_t lane, bool on) {
    std::lock_guard g(lock_);
    if (lane < kLanes) {
        Lane &l = lanes_[lane];
        // Must come before the two assignments below, as lane_ready reads both fields. Releasing a
        // hold starts a new settle time too.
        l.ready_before = lane_ready(l);
        l.changed_at = now_ns();
        l.held = on;
    }
}

void Dphy::on_write(uint32_t offset, uint32_t value) {
    if (offset == PLL_CON0) {
        bool on = value & PLL_ENABLE;
        // Writing the enable bit again keeps the first time, so it does not restart the lock wait.
        if (on && !pll_enabled_at_) {
            pll_enabled_at_ = now_ns();
        } else if (!on) {
            pll_enabled_at_.reset();
        }
    }
    if (auto lane = lane_of(offset)) {
        Lane &l = lanes_[*lane];
        bool on = value & 1;
        if (on != l.enabled) {
            l.ready_before = lane_ready(l);
            l.enabled = on;
            l.changed_at = now_ns();
        }
    }
    RegBlock::on_write(offset, value);
}

uint32_t Dphy::on_read(uint32_t offset) {
    if (offset == PLL_STAT) {
        return (stored(offset) & ~1u) | (locked_now() ? 1 : 0);
    }
    if (auto lane = lane_of(offset)) {
        return (stored(offset) & ~LANE_READY) | (lane_ready(lanes_[*lane]) ? LANE_READY : 0);
    }
    return stored(offset);
}

}  // namespace display_hw
