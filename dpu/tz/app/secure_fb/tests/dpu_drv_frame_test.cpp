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
    {"DECON 1 with two DSC encoders",
     {.decon_id = 1},
     {},
     false,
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

// The kl4ha2 on link 0 and, with two displays, the uncompressed klfe01 on link 1 driven by
// DECON 1, both brought up by the driver.
class DpuShowTest : public DpuDrvTest {
protected:
    static constexpr DisplayFlags kCover{.decon_id = 1, .dsim_id = 1, .te_gpio = 4, .te_from = 1};

    void bring_up(uint32_t displays) {
        hw->attach_panel(0, kKl4ha2Id);
        if (displays == 2) {
            hw->attach_panel(1, kKlfe01Id);
            set_flags({kMain, kCover});
        } else {
            set_flags({kMain});
        }
        ASSERT_EQ(tui_dpu_init(), 0);
        clear_log();
    }
    // The panel on the link shows exactly the buffer's pixels, without a protocol error.
    void expect_shown(uint32_t link, const FrameBuffer &fb) {
        display_hw::FrameSink *sink = hw->frames(link);
        ASSERT_NE(sink, nullptr);
        std::optional<display_hw::DsiFrame> frame = sink->shown();
        ASSERT_TRUE(frame) << "link " << link;
        EXPECT_EQ(frame->size, (display_hw::Size{1080, 2340}));
        EXPECT_TRUE(frame->pixels == fb.pixels) << "link " << link;
        EXPECT_THAT(hw->panel(link)->protocol_errors(), IsEmpty());
    }
    uint32_t received(uint32_t link) { return hw->frames(link)->frames_received(); }
    bool blocks_up() { return tui_dsim_ctx.initialized && decon_ctx.initialized && dpp_ctx.initialized; }
};

TEST_F(DpuShowTest, FrameOnTheOnlyDisplayArrivesPixelExact) {
    bring_up(1);
    const FrameBuffer fb = frame_buffer(1080, 2340, 1);
    EXPECT_EQ(tui_dpu_display_next(0, fb.dma_addr), 0);
    expect_shown(0, fb);
    EXPECT_EQ(received(0), 1u);
    EXPECT_TRUE(hw->panel(0)->state().compression_on);
    EXPECT_FALSE(hw->dma().busy(0));
    EXPECT_FALSE(hw->dma().ready(0));  // masked again by the teardown
    EXPECT_FALSE(hw->decon().running(0));
    EXPECT_TRUE(hw->decon().in_reset_state(0));  // the teardown stops it with the reset
    EXPECT_EQ(hw->decon().frames(0), 1u);
    EXPECT_EQ(mappings(), 0u);
    EXPECT_THAT(log(), Not(Contains(HasSubstr("initialized"))));

    // The release right after a shown frame finds every block down.
    clear_log();
    tui_dpu_disable();
    EXPECT_THAT(log(), ElementsAre("tui_dpp_deinit not initializedtui_dsim_deinit not initialized",
                                   "tui_decon_deinit not initialized"));
}

TEST_F(DpuShowTest, EachDisplayOfTwoShowsItsFrameOnItsOwnPanel) {
    bring_up(2);
    EXPECT_EQ(tui_panel_info[1].panel_type, TUI_PANEL_KLFE01);
    const FrameBuffer main = frame_buffer(1080, 2340, 1);
    const FrameBuffer cover = frame_buffer(1080, 2340, 2);
    EXPECT_EQ(tui_dpu_display_next(0, main.dma_addr), 0);
    EXPECT_EQ(tui_dpu_display_next(1, cover.dma_addr), 0);
    expect_shown(0, main);
    expect_shown(1, cover);
    EXPECT_EQ(received(0), 1u);
    EXPECT_EQ(received(1), 1u);
    EXPECT_FALSE(hw->panel(1)->state().compression_on);
    EXPECT_EQ(hw->decon().frames(1), 1u);
    EXPECT_EQ(mappings(), 0u);
}

struct FrameFailCase {
    const char *what;
    std::function<void(display_hw::DisplayHw &, bool on)> fault;
    int rc;
    const char *line;
};

const FrameFailCase kFrameFailCases[] = {
    {"panel does not take display on", [](display_hw::DisplayHw &hw, bool on) { hw.dsim(0).hold_packet_sent(on); }, 2,
     "Failed to turn on display"},
    {"controller never runs",
     [](display_hw::DisplayHw &hw, bool on) { hw.decon().set_faults(0, {.run_never_rises = on}); }, 6,
     "failed to do tui_decon_reg_start()"},
    {"update never taken",
     [](display_hw::DisplayHw &hw, bool on) { hw.decon().set_faults(0, {.update_never_done = on}); }, 6,
     "failed to do tui_decon_reg_wait_update_done_timeout()"},
    {"channel stays busy", [](display_hw::DisplayHw &hw, bool on) { hw.dma().set_faults(0, {.busy_stuck = on}); }, 2,
     "frame done timeout"},
};

// A frame that fails after its bring-up leaves the blocks up; the next frame of the same display
// reuses them and shows its own address.
TEST_F(DpuShowTest, FailedFrameLeavesTheBlocksUpForTheNext) {
    bring_up(1);
    uint32_t seed = 10;
    for (const FrameFailCase &c : kFrameFailCases) {
        SCOPED_TRACE(c.what);
        clear_log();
        c.fault(*hw, true);
        EXPECT_EQ(tui_dpu_display_next(0, frame_buffer(1080, 2340, ++seed).dma_addr), c.rc);
        EXPECT_THAT(log(), Contains(c.line));
        EXPECT_TRUE(blocks_up());
        EXPECT_GT(mappings(), 0u);

        c.fault(*hw, false);
        clear_log();
        const FrameBuffer next = frame_buffer(1080, 2340, ++seed);
        EXPECT_EQ(tui_dpu_display_next(0, next.dma_addr), 0);
        EXPECT_THAT(log(), Contains("tui_dsim_init initialized"));
        EXPECT_THAT(log(), Contains("tui_decon_init initialized"));
        EXPECT_THAT(log(), Contains("tui_dpp_init initialized"));
        expect_shown(0, next);
        EXPECT_FALSE(blocks_up());
        EXPECT_EQ(mappings(), 0u);
    }
}

// The controller of a frame that failed after its start stays up, but with its trigger masked
// it starts no further frame at the panel's TE.
TEST_F(DpuShowTest, ControllerLeftUpByAFailedFrameStartsNoFurtherFrame) {
    bring_up(1);
    hw->dma().set_faults(0, {.busy_stuck = true});
    EXPECT_EQ(tui_dpu_display_next(0, frame_buffer(1080, 2340, 5).dma_addr), 2);
    EXPECT_TRUE(hw->decon().running(0));
    trusty::trusty_nanosleep(0, 0, 10 * display_hw::DeconModel::kFramePeriodNs);
    EXPECT_EQ(hw->decon().frames(0), 1u);
    EXPECT_EQ(received(0), 1u);
}

struct LostFrameCase {
    const char *what;
    uint32_t panel_id;
    DisplayFlags flags;
    uint32_t width, height;  // of the buffer
    display_hw::PipelineErrorKind error;
};

// A frame the pipeline cannot deliver leaves the panel as it was and is recorded, although the
// driver, which cannot tell, reports it shown.
TEST_F(DpuShowTest, FrameThatCannotReachThePanelIsRecorded) {
    const LostFrameCase cases[] = {
        {"DECON 2, whose data path feeds no DSI host",
         kKlfe01Id,
         {.decon_id = 2},
         1080,
         2340,
         display_hw::PipelineErrorKind::frame_without_link},
        {"16 x 16 buffer for 1080 x 2340", kKl4ha2Id, kMain, 16, 16, display_hw::PipelineErrorKind::fetch_failed},
    };
    for (const LostFrameCase &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        hw->attach_panel(0, c.panel_id, display_hw::ResetLine::gpio_3d);
        set_flags({c.flags});
        ASSERT_EQ(tui_dpu_init(), 0);
        EXPECT_EQ(tui_dpu_display_next(0, frame_buffer(c.width, c.height, 6).dma_addr), 0);
        EXPECT_EQ(hw->decon().frames(c.flags.decon_id), 1u);
        EXPECT_EQ(received(0), 0u);
        EXPECT_THAT(take_pipeline_errors(), ElementsAre(c.error));
    }
}

// Blocks left up by a failed frame of one display are torn down before a frame of the other,
// which then drives its own controller and link.
TEST_F(DpuShowTest, FrameForTheOtherDisplayBringsTheBlocksUpAnew) {
    bring_up(2);
    hw->dma().set_faults(0, {.busy_stuck = true});
    EXPECT_EQ(tui_dpu_display_next(1, frame_buffer(1080, 2340, 3).dma_addr), 2);
    EXPECT_TRUE(blocks_up());
    EXPECT_EQ(decon_ctx.id, 1u);
    hw->dma().set_faults(0, {});
    const uint32_t cover_frames = received(1);

    clear_log();
    const FrameBuffer main = frame_buffer(1080, 2340, 4);
    EXPECT_EQ(tui_dpu_display_next(0, main.dma_addr), 0);
    EXPECT_THAT(log(), Not(Contains(HasSubstr("initialized"))));
    expect_shown(0, main);
    EXPECT_EQ(received(1), cover_frames);
    EXPECT_FALSE(hw->decon().running(1));
    EXPECT_EQ(mappings(), 0u);
}

}  // namespace
