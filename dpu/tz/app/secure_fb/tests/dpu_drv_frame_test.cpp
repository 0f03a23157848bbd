#include "dpu_drv_fixture.h"

namespace {

using trusty_sim::Fault;
using trusty_sim::Op;

const DisplayFlags kMain;

class DpuFrameTest : public DpuDrvTest {
protected:
    void SetUp() override {
        DpuDrvTest::SetUp();
        hw->attach_panel(0, kKl4ha2Id, display_hw::ResetLine::gpio_3d);
    }
};

struct ReadyCase {
    const char *what;
    uint32_t display;
    uint8_t probed;
    uint8_t power_on;
    int rc;
    const char *warning;
};

const ReadyCase kReadyCases[] = {
    {"display 1 of one", 1, 0, 0, 0, "panel is not probed and powered on, type: 1"},
    {"no such display", 7, 1, 1, 0, "panel is not probed and powered on, type: 7"},
    {"probed, power not confirmed", 0, 1, 0, 5, "panel is not probed or powered on, type: 0"},
    {"powered, not probed", 0, 0, 1, 5, "panel is not probed or powered on, type: 0"},
};

// A display that may not show frames is refused before any register is mapped.
TEST_F(DpuFrameTest, DisplayNotReadyTouchesNoRegister) {
    for (const ReadyCase &c : kReadyCases) {
        SCOPED_TRACE(c.what);
        clear_log();
        set_ready(0, kMain, TUI_PANEL_KL4HA2, kKl4ha2Id);
        num_display = 1;
        if (c.display == 0) {
            tui_panel_info[0].probed = c.probed;
            tui_panel_info[0].power_on = c.power_on;
        }
        EXPECT_EQ(tui_dpu_display_next(c.display, 0x80000000), c.rc);
        EXPECT_THAT(log(), ElementsAre("tui_dpu_display_next +", c.warning));
        EXPECT_EQ(mappings(), 0u);
        EXPECT_EQ(hw->decon().frames(0), 0u);
    }
}

struct BringUpCase {
    const char *what;
    DisplayFlags flags;
    std::optional<uint32_t> unmappable;  // the manifest region whose mapping fails
    bool decon_and_dpp_stay_up;
    const char *line;  // beside "failed to enable dpu"
};

const BringUpCase kBringUpCases[] = {
    {"DSI host", kMain, 0x32, true, "failed to do mmap"},
    {"DECON windows", kMain, 0x29, false, "failed to do mmap"},
    {"window controls of DECON 0", kMain, 0x2B, false, "failed to do mmap"},
    {"DPP channels", kMain, 0x1E, false, "failed to do mmap"},
    {"DECON 1 with two DSC encoders", {.decon_id = 1}, {}, false,
     "tui_decon_reg_init(#1) Wrong configuration. dsc enabled with dsc_count: 2"},
};

// A bring-up that fails leaves only what the failure cannot reach: a failed DSI host leaves the
// controller and the channels up for the next frame, any other failure nothing mapped.
TEST_F(DpuFrameTest, FailedBringUpIsFive) {
    for (const BringUpCase &c : kBringUpCases) {
        SCOPED_TRACE(c.what);
        clear_log();
        set_ready(0, c.flags, TUI_PANEL_KL4HA2, kKl4ha2Id);
        if (c.unmappable) {
            fail({.op = Op::mmap, .map_id = *c.unmappable});
        }
        EXPECT_EQ(tui_dpu_display_next(0, 0x80000000), 5);
        EXPECT_THAT(log(), Contains(c.line));
        EXPECT_THAT(log(), Contains("failed to enable dpu"));
        EXPECT_EQ(tui_dsim_ctx.initialized, 0);
        EXPECT_EQ(decon_ctx.initialized, c.decon_and_dpp_stay_up ? 1 : 0);
        EXPECT_EQ(dpp_ctx.initialized, c.decon_and_dpp_stay_up ? 1 : 0);
        EXPECT_EQ(mappings(), c.decon_and_dpp_stay_up ? 6u : 0u);
        EXPECT_EQ(hw->frames(0)->frames_received(), 0u);
        tui_dpu_disable();
        EXPECT_EQ(mappings(), 0u);
    }
}

}  // namespace
