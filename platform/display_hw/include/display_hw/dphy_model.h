// D-PHY of DSI link 0 or 1: a PLL that locks some time after it is enabled (unless its words
// ask for more than the D-PHY's 2500 Mbps) and drops when it is disabled, and a clock lane and four data lanes whose
// ready bits follow their enables.
#pragma once

#include <array>
#include <optional>

#include "display_hw/reg_block.h"

namespace display_hw {

class Dphy : public RegBlock {
public:
    static constexpr uint64_t kBase[2] = {0x1C2E0100, 0x1C2E0900};
    static constexpr uint64_t kSize = 0x700;
    static constexpr uint64_t kPllLockNs = 50000;
    static constexpr uint64_t kLaneSettleNs = 5000;
    static constexpr uint32_t kLanes = 5;  // lane 0 the clock lane, 1 to 4 the data lanes

    explicit Dphy(uint32_t link);

    bool pll_locked();
    // The lane rate the PLL produces from a 24.576 MHz reference, in kbps; 0 while unlocked.
    uint64_t lane_rate_kbps();
    // The clock lane and data lanes 1 to data_lanes are enabled and report ready.
    bool lanes_ready(uint32_t data_lanes);

    // Faults: the PLL never reports stable; a lane's ready bit never changes.
    void hold_pll_unlocked(bool on);
    void hold_lane(uint32_t lane, bool on);

protected:
    void on_write(uint32_t offset, uint32_t value) override;
    uint32_t on_read(uint32_t offset) override;

private:
    struct Lane {
        bool enabled = false;
        bool ready_before = false;
        uint64_t changed_at = 0;
        bool held = false;
    };
    static std::optional<uint32_t> lane_of(uint32_t offset);
    uint64_t pll_rate_kbps() const;
    bool locked_now() const;
    bool lane_ready(const Lane &lane) const;

    std::optional<uint64_t> pll_enabled_at_;
    bool pll_held_ = false;
    std::array<Lane, kLanes> lanes_{};
};

}  // namespace display_hw
