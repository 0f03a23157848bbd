/*
 * Checks what the link bring-up leaves in the simulated DSI host, D-PHY, GPIO and system
 * registers, and how it behaves when something fails. Tests start with the link down, arm any
 * fault, call init with a panel configuration and then read the hardware model, the driver's
 * context and the log. A region that cannot be mapped ends the bring-up and gives back what was
 * mapped, while hardware that never becomes ready is only logged. The fixture does not take the
 * link down, so tests about teardown do it themselves.
 */
#include <cstring>

#include "dsi_link_fixture.h"
#include "secure_dpu_drv_log.h"
#include "sq410/dphy_timing.h"
#include "trusty_sim/faults.h"
#include "trusty_sim/hw_model.h"

namespace {

// The D-PHY blocks of the four data lanes; the clock lane's block is at 0x200.
constexpr uint32_t kLaneBlocks[] = {0x300, 0x400, 0x500, 0x600};

using DsimRegTest = DsiLinkTest;

TEST_F(DsimRegTest, WorkedExampleHoldsOnTheRegisters) {
    ASSERT_EQ(init(), 0);
    display_hw::Dsim &dsim = hw->dsim(0);
    display_hw::Dphy &dphy = hw->dphy(0);
    // The start after the register programming adds the HS clock request, bit 20.
    EXPECT_EQ(dsim.word(0x20), 0x06031F02u | 1u << 20);
    // The 650 Mbps rate gives a word clock of 650 / 16 = 40, and the escape divider 2 in the low
    // byte of word 0x20 brings that to 20. Word 0x78 holds the slice width 540, 0x21C, in both
    // halves.
    const std::pair<uint32_t, uint32_t> dsim_words[] = {
        {0x2C, 0x01400000}, {0x30, 2340}, {0x34, 0xC2F},      {0x38, 0x168}, {0x3C, 0x09240168}, {0x4C, 0x00087CFF},
        {0x64, 0x2},        {0x74, 0xA},  {0x78, 0x021C021C}, {0x84, 0x40},  {0x88, 0x19121C90},
    };
    for (auto [off, value] : dsim_words) {
        EXPECT_EQ(dsim.word(off), value) << "DSIM 0x" << std::hex << off;
    }
    // PLL words 0x04 and 0x08 hold the 38571 and 212 that the log line shows. The clock-lane words
    // come from the 650 Mbps timing row: prepare 25 and zero 9 give 0x919, trail 48 and exit 3
    // give 0x330, and post is 2.
    const std::pair<uint32_t, uint32_t> dphy_words[] = {
        {0x00, 0x1302},  {0x04, 0x96AB}, {0x08, 0xD4},   {0x10, 0x800}, {0x14, 0x500},  {0x18, 0x38E}, {0x1C, 0x3E8},
        {0x230, 0x1130}, {0x234, 0x919}, {0x238, 0x330}, {0x23C, 2},    {0x240, 0x1F4}, {0x250, 0},
    };
    for (auto [off, value] : dphy_words) {
        EXPECT_EQ(dphy.word(off), value) << "D-PHY 0x" << std::hex << off;
    }
    for (uint32_t b : kLaneBlocks) {
        // From the same row: prepare 26 with zero 3 gives 0x31A here, and trail 41 with exit 3
        // gives 0x329 in the next word.
        EXPECT_EQ(dphy.word(b + 0x34), 0x31Au) << std::hex << b;
        EXPECT_EQ(dphy.word(b + 0x38), 0x329u) << std::hex << b;
        EXPECT_EQ(dphy.word(b + 0x3C), 0x30u) << std::hex << b;
    }
    EXPECT_EQ(ctx.clks.word_clk, 40u);
    EXPECT_EQ(ctx.clks.esc_clk, 20u);
    EXPECT_EQ(ctx.lcd_info.dsc_slice_w, 540u);
    EXPECT_TRUE(dphy.pll_locked());
    EXPECT_THAT(log(), Contains("dsim_get_config: pmsk[2 212 3 38571 0 0]"));
    // A wait that runs out does not make init fail, so the log is the place where it would show.
    for (const std::string &line : log()) {
        EXPECT_THAT(line, Not(HasSubstr("timeout"))) << line;
    }
}

TEST_F(DsimRegTest, BringUpBorrowsTheGpioWordsAndTeardownGivesThemBack) {
    // The words are preset so that the borrowed bits stand out: init clears bits 3:2 here and bits
    // 21:20 in the next word. The other bits must not change, and teardown has to restore the
    // original values.
    hw->gpio(0x3D).set_word(0x2008, 0xFF);
    hw->gpio(0x3E).set_word(0x2000, 0x00F00001);
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(ctx.initialized, 1);
    EXPECT_EQ(hw->link_control().word(0), 1u);
    EXPECT_EQ(hw->gpio(0x3D).word(0x2008), 0xF3u);
    EXPECT_EQ(hw->gpio(0x3E).word(0x2000), 0x00C00001u);
    // TE GPIO 3: the field at bits 27:24.
    EXPECT_EQ(hw->gpio(0x3C).word(0x8), 0x01000000u);
    EXPECT_EQ(hw->gpio(0x3C).word(0x0), 0x0F000000u);

    app.clear_log();
    tui_dsim_deinit(&ctx);
    EXPECT_EQ(ctx.initialized, 0);
    // The link went idle: the clock lane stopped, the lanes and the PLL went down, the reset settled.
    EXPECT_EQ(log(), std::vector<std::string>{});
    EXPECT_EQ(hw->link_control().word(0), 0u);
    EXPECT_EQ(hw->gpio(0x3D).word(0x2008), 0xFFu);
    EXPECT_EQ(hw->gpio(0x3E).word(0x2000), 0x00F00001u);
    EXPECT_FALSE(hw->dphy(0).pll_locked());
    EXPECT_EQ(hw->dsim(0).word(0x20) & 0xFF, 0xFFu);
    EXPECT_EQ(mappings(), 0u);
}

TEST_F(DsimRegTest, SecondInitChangesNothingAndDeinitOfADownLinkOnlyWarns) {
    ASSERT_EQ(init(0), 0);
    // Init would write 0xC2F here, so this value survives only if the second call programs
    // nothing.
    hw->dsim(0).set_word(0x34, 0x1234);
    size_t mapped = mappings();
    // Asks for another link and another rate on a context that is already up. The call succeeds,
    // but the id, the clocks and the mappings stay those of the first one.
    EXPECT_EQ(init(1, probe_config(1346)), 0);
    EXPECT_EQ(ctx.id, 0u);
    EXPECT_EQ(ctx.clks.hs_clk, 650u);
    EXPECT_EQ(hw->dsim(0).word(0x34), 0x1234u);
    EXPECT_EQ(hw->dsim(1).word(0x20), 0u);
    EXPECT_EQ(mappings(), mapped);
    EXPECT_EQ(log().back(), "tui_dsim_init initialized");

    tui_dsim_deinit(&ctx);
    app.clear_log();
    tui_dsim_deinit(&ctx);
    EXPECT_THAT(log(), ElementsAre("tui_dsim_deinit not initialized"));
}

TEST_F(DsimRegTest, LinkOneUsesItsOwnBlocks) {
    ASSERT_EQ(init(1), 0);
    EXPECT_EQ(hw->dsim(1).word(0x38), 0x168u);
    EXPECT_EQ(hw->dphy(1).word(0x04), 0x96ABu);
    // The other link's block has to stay untouched, or the two instances would share registers.
    EXPECT_EQ(hw->dsim(0).word(0x38), 0u);
    // Instance 1 selects its D-PHY with bit 1 of the system register.
    EXPECT_EQ(hw->sysreg().word(0x08), 0x2u);
    tui_dsim_deinit(&ctx);
    EXPECT_EQ(mappings(), 0u);
}

// One requested rate and escape clock with what the driver should make of them. An error line does
// not mean a failed init: the bring-up still returns 0, and dphyctl is 0 in those rows.
struct RateCase {
    uint32_t hs_clk;
    uint32_t esc_requested;
    uint32_t row_bps;  // 0: no row fits
    uint32_t divider;
    uint32_t esc_achieved;
    uint32_t dphyctl;
    const char *error;  // expected error line, or null
};

class DsimRateTest : public DsiLinkTest, public testing::WithParamInterface<RateCase> {};

TEST_P(DsimRateTest, RowAndEscapeClock) {
    const RateCase &c = GetParam();
    ASSERT_EQ(init(0, probe_config(c.hs_clk, c.esc_requested)), 0);
    display_hw::Dphy &dphy = hw->dphy(0);
    // The low byte of this word is the escape clock divider.
    EXPECT_EQ(hw->dsim(0).word(0x20) & 0xFF, c.divider);
    EXPECT_EQ(ctx.clks.esc_clk, c.esc_achieved);
    EXPECT_EQ(dphy.word(0x240), c.dphyctl);
    EXPECT_EQ(dphy.word(0x340), c.dphyctl);
    // Decided by the requested rate, not by the row: 1495 uses the 1500 row but still counts as
    // low, so bit 12 of word 0x230 stays set and word 0x250 stays 0.
    bool high = c.hs_clk >= 1500;
    EXPECT_EQ(dphy.word(0x250), high ? 1u : 0u);
    // Without a fitting row there are no timings to compare.
    if (c.row_bps != 0) {
        const dphy_timing *row = nullptr;
        for (const dphy_timing &r : dphy_timing_table) {
            if (r.bps == c.row_bps) {
                row = &r;
            }
        }
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(dphy.word(0x230), (row->lpx << 4) | (high ? 0 : 1u << 12));
        EXPECT_EQ(dphy.word(0x234), row->clk_prepare | row->clk_zero << 8);
        // The clock lane was checked above; this is the first data lane, and the next line takes
        // the last one.
        EXPECT_EQ(dphy.word(0x334), row->hs_prepare | row->hs_zero << 8);
        EXPECT_EQ(dphy.word(0x638), row->hs_trail | row->hs_exit << 8);
    }
    if (c.error != nullptr) {
        EXPECT_THAT(log(), Contains(c.error));
    } else {
        for (const std::string &line : log()) {
            EXPECT_THAT(line, Not(HasSubstr("can't"))) << line;
        }
    }
}

// The row is the slowest one that is not below the rate: 1346 takes 1350, 300 takes the lowest
// row, 400, and 2501 finds none. For 1346 the word clock is 1346 / 16 = 84; dividing by 4 gives
// 21, above the 20 requested, so the divider is 5 and the clock 84 / 5 = 16. The control word is
// 25 times that, 400. Escape clocks of 6, 21 and 40 are refused, yet the timing row is still
// applied.
INSTANTIATE_TEST_SUITE_P(
    Rates, DsimRateTest,
    testing::Values(
        RateCase{650, 20, 650, 2, 20, 500, nullptr}, RateCase{1346, 20, 1350, 5, 16, 400, nullptr},
        RateCase{1495, 20, 1500, 5, 18, 450, nullptr}, RateCase{1500, 20, 1500, 5, 18, 450, nullptr},
        RateCase{2500, 20, 2500, 8, 19, 475, nullptr}, RateCase{400, 20, 400, 2, 12, 300, nullptr},
        RateCase{300, 20, 400, 1, 18, 450, nullptr},
        RateCase{2501, 20, 0, 8, 19, 0, "tui_dsim_reg_get_dphy_timing(#0) can't find proper dphy timing(2501 Mhz)"},
        RateCase{650, 0, 650, 1, 40, 0, "tui_dsim_reg_get_dphy_timing(#0) 40 Mhz can't be used as escape clock"},
        RateCase{1000, 6, 1000, 10, 6, 0, "tui_dsim_reg_get_dphy_timing(#0) 6 Mhz can't be used as escape clock"},
        RateCase{672, 21, 680, 2, 21, 0, "tui_dsim_reg_get_dphy_timing(#0) 21 Mhz can't be used as escape clock"}));

TEST(DphyTimingTable, MeasuredRowsStandAndTheRestFollowTheirRateClass) {
    // From 2500 down to 400 in steps of 10, both ends included: 2100 / 10 + 1 = 211.
    ASSERT_EQ(dphy_timing_table.size(), 211u);
    for (size_t i = 0; i < dphy_timing_table.size(); i++) {
        EXPECT_EQ(dphy_timing_table[i].bps, 2500 - 10 * i);
    }
    // Turns a rate into its index, so 650 is row 185. The rate has to be a multiple of 10 from 400
    // to 2500, or the index is wrong or out of range.
    auto row = [](uint32_t bps) { return dphy_timing_table[(2500 - bps) / 10]; };
    auto as_array = [](const dphy_timing &r) {
        return std::vector<uint32_t>{r.bps,        r.clk_prepare, r.clk_zero, r.clk_post, r.clk_trail,
                                     r.hs_prepare, r.hs_zero,     r.hs_trail, r.lpx,      r.hs_exit};
    };
    using V = std::vector<uint32_t>;
    EXPECT_EQ(as_array(row(2500)), (V{2500, 12, 43, 11, 11, 11, 20, 10, 9, 17}));
    EXPECT_EQ(as_array(row(2000)), (V{2000, 9, 34, 8, 9, 9, 15, 8, 7, 13}));
    EXPECT_EQ(as_array(row(1510)), (V{1510, 7, 25, 6, 7, 7, 11, 6, 5, 10}));
    EXPECT_EQ(as_array(row(1500)), (V{1500, 7, 24, 6, 7, 7, 10, 6, 5, 10}));
    // The counts change scale between 1500 and 1490, where clock prepare goes from 7 to 59.
    EXPECT_EQ(as_array(row(1490)), (V{1490, 59, 25, 6, 77, 59, 10, 70, 44, 9}));
    EXPECT_EQ(as_array(row(1350)), (V{1350, 54, 22, 5, 72, 53, 9, 65, 40, 8}));
    EXPECT_EQ(as_array(row(1000)), (V{1000, 39, 16, 3, 60, 40, 6, 53, 29, 5}));
    EXPECT_EQ(as_array(row(650)), (V{650, 25, 9, 2, 48, 26, 3, 41, 19, 3}));
    EXPECT_EQ(as_array(row(600)), (V{600, 23, 8, 1, 46, 25, 2, 39, 17, 3}));
    EXPECT_EQ(as_array(row(500)), (V{500, 19, 6, 1, 43, 21, 1, 36, 14, 2}));
    EXPECT_EQ(as_array(row(400)), (V{400, 15, 5, 0, 39, 17, 0, 33, 11, 1}));
    // Between 1000 and 1350 Mbps, 250/350 of the way: 39 + 15 x 5/7 = 49.7 rounds to 50.
    EXPECT_EQ(as_array(row(1250)), (V{1250, 50, 20, 4, 69, 49, 8, 62, 37, 7}));
    // Between 2000 and 2500, halfway: 10.5 rounds up.
    EXPECT_EQ(as_array(row(2250)), (V{2250, 11, 39, 10, 10, 10, 18, 9, 8, 15}));
    // Every count stays between its class's neighbours: none falls as the rate rises.
    for (size_t i = 1; i < dphy_timing_table.size(); i++) {
        const dphy_timing &faster = dphy_timing_table[i - 1];
        const dphy_timing &slower = dphy_timing_table[i];
        // The first row below that change of scale: its counts are larger than those of the faster
        // row before it, so this one pair is left out.
        if (slower.bps == 1490) {
            continue;
        }
        auto f = as_array(faster);
        auto s = as_array(slower);
        // Starts at 1 because column 0 is the rate itself.
        for (size_t c = 1; c < f.size(); c++) {
            EXPECT_GE(f[c], s[c]) << "column " << c << " at " << slower.bps;
        }
    }
}

TEST_F(DsimRegTest, MappingFailureMidwayUnmapsOnlyWhatThatCallMapped) {
    // The nine regions of a link. Each round makes the mapping of one of them fail, so together
    // the rounds cover a failure at each region.
    const uint32_t order[] = {0x32, 0x34, 0x35, 0x37, 0x38, 0x3B, 0x3C, 0x3D, 0x3E};
    // A mapping the application holds besides the link's: the failed bring-up leaves it alone.
    const tui_mmio_region other = {0x14, 0x1C0B0000, 0x6000};
    void *kept = tui_map_regs(&other);
    ASSERT_NE(kept, nullptr);
    for (uint32_t id : order) {
        SCOPED_TRACE(id);
        app.clear_log();
        trusty_sim::inject({.op = trusty_sim::Op::mmap, .map_id = id});
        // A failed mapping gives 1, not a negative code.
        EXPECT_EQ(init(), 1);
        EXPECT_EQ(ctx.initialized, 0);
        // Only the mapping held in kept is left. One less would mean that the clean-up released
        // something it did not own, one more that it missed a region.
        EXPECT_EQ(mappings(), 1u);
        EXPECT_EQ(ctx.dsi_regs, nullptr);
        EXPECT_EQ(ctx.io3e_regs, nullptr);
        EXPECT_THAT(log(), Contains("failed to do mmap"));
        // Nothing of the link was programmed.
        EXPECT_EQ(hw->dsim(0).word(0x38), 0u);
    }
    EXPECT_EQ(tui_unmap_regs(&other, kept), 0);
}

TEST_F(DsimRegTest, ManyBringUpsLeaveNoMapping) {
    // One context is reused for both links in turn. The count is checked twice a round, so a leak
    // shows in the round that causes it.
    for (int round = 0; round < 40; round++) {
        ASSERT_EQ(init(round % 2), 0);
        ASSERT_EQ(mappings(), 9u);
        tui_dsim_deinit(&ctx);
        ASSERT_EQ(mappings(), 0u);
    }
}

TEST_F(DsimRegTest, InstanceOutsideTheTableTouchesNothing) {
    ASSERT_EQ(init(0), 0);
    // Taken while link 0 is up, so the copy holds its live entries. A call with a bad id or type
    // that wrote to the table would show in the comparison below.
    cal_regs_desc before[DSIM_REGS_TYPE_COUNT][DSIM_INSTANCE_COUNT];
    std::memcpy(before, tui_dsim_regs_desc, sizeof before);
    app.clear_log();
    tui_dsim_regs_desc_init(ctx.dsi_regs, "dsi", DSIM_REGS_DSI, 2);
    tui_dsim_regs_desc_init(ctx.dsi_regs, "dsi", 4, 0);
    // These two report the bad id with -22; the two calls after them return nothing, so the log is
    // the only sign that they refused it.
    EXPECT_EQ(tui_dsim_reg_stop(2, 0x1F), -22);
    EXPECT_EQ(tui_dsim_reg_switch_hs_clock(7, false), -22);
    tui_dsim_reg_enable_lane_phy(2, 0x1F, false);
    tui_dsim_reg_start(2);
    EXPECT_EQ(std::memcmp(before, tui_dsim_regs_desc, sizeof before), 0);
    EXPECT_THAT(
        log(), ElementsAre("tui_dsim_regs_desc_init(#2) type(0): id(2)", "tui_dsim_regs_desc_init(#0) type(4): id(0)",
                           "tui_dsim_reg_stop(#2) type(0): id(2)", "tui_dsim_reg_switch_hs_clock(#7) type(0): id(7)",
                           "tui_dsim_reg_enable_lane_phy(#2) type(0): id(2)", "tui_dsim_reg_start(#2) type(0): id(2)"));
    // Link 0 is still up as it was.
    EXPECT_TRUE(hw->dphy(0).pll_locked());
    // Bit 20 is the HS clock request that the start added; it would be gone if one of the calls
    // above had stopped link 0.
    EXPECT_NE(hw->dsim(0).word(0x20) & (1u << 20), 0u);
    tui_dsim_deinit(&ctx);
}

struct StuckCase {
    const char *what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*arm)(display_hw::DisplayHw &);
    std::vector<std::string> errors;
};

class DsimStuckTest : public DsiLinkTest, public testing::WithParamInterface<StuckCase> {};

TEST_P(DsimStuckTest, TimeoutIsLoggedAndTheBringUpGoesOn) {
    // Has to come before init, because the waits that the fault affects run during the bring-up.
    GetParam().arm(*hw);
    uint64_t start = trusty_sim::now_ns();
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(ctx.initialized, 1);
    std::vector<std::string> errors;
    for (const std::string &line : log()) {
        // Both words are needed: the summary line after a failed lane wait says Error but not
        // timeout.
        if (line.find("timeout") != std::string::npos || line.find("Error") != std::string::npos) {
            errors.push_back(line);
        }
    }
    // The system-register line has no line end of its own: the first line after it shares it.
    std::vector<testing::Matcher<std::string>> expected;
    for (const std::string &e : GetParam().errors) {
        expected.push_back(testing::EndsWith(e));
    }
    EXPECT_THAT(errors, testing::ElementsAreArray(expected));
    // Each stuck wait gives up after 200 sleeps of 10 us.
    EXPECT_LT(trusty_sim::now_ns() - start, 5'000'000u);
    tui_dsim_deinit(&ctx);
    EXPECT_EQ(mappings(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DsimStuckTest,
    testing::Values(StuckCase{"reset",
                              [](display_hw::DisplayHw &hw) { hw.dsim(0).hold_reset(true); },
                              {"tui_dsim_reg_sw_reset(#0) tui_dsim_reg_sw_reset is timeout."}},
                    StuckCase{"pll",
                              [](display_hw::DisplayHw &hw) { hw.dphy(0).hold_pll_unlocked(true); },
                              {"tui_dsim_reg_enable_pll(#0) PHY enable failed[timeout]"}},
                    StuckCase{"clock lane",
                              [](display_hw::DisplayHw &hw) { hw.dphy(0).hold_lane(0, true); },
                              {"tui_dsim_reg_wait_phy_ready_clane(#0) PHY clock lane is not ready[timeout]",
                               "tui_dsim_reg_enable_lane_phy(#0) Error to enable PHY lane(err=1)"}},
                    StuckCase{"data lanes",
                              [](display_hw::DisplayHw &hw) {
                                  // Two lanes are held so that two waits run out: each logs its
                                  // own timeout, and a single summary with err=2 follows.
                                  hw.dphy(0).hold_lane(2, true);
                                  hw.dphy(0).hold_lane(4, true);
                              },
                              {"tui_dsim_reg_wait_phy_ready_dlane(#0) PHY clock lane is not ready[timeout]",
                               "tui_dsim_reg_wait_phy_ready_dlane(#0) PHY clock lane is not ready[timeout]",
                               "tui_dsim_reg_enable_lane_phy(#0) Error to enable PHY lane(err=2)"}}),
    [](const testing::TestParamInfo<StuckCase> &info) {
        // Test names may not contain spaces, so "clock lane" becomes clock_lane.
        std::string name = info.param.what;
        for (char &c : name) {
            c = c == ' ' ? '_' : c;
        }
        return name;
    });

}  // namespace
