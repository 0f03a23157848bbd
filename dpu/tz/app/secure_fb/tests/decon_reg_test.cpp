/*
 * Checks the DECON register layer against a simulated display controller: a driver call programs
 * registers, then the test reads back the raw words, the model's own view of them, the log lines
 * and the simulated time spent. The fixture maps and registers the regions, so attach or bring_up
 * comes before any call that is meant to reach a register. Configurations start from one panel and
 * are varied per case. After bring_up the order is start, wait for the update, trigger off, stop;
 * the timeout cases inject faults into that same sequence. Tests that loop over cases rebuild the
 * fixture for each one.
 */
#include <cstring>
#include <functional>

#include "decon_reg.h"
#include "display_hw/decon_model.h"
#include "reg_layer_fixture.h"

namespace {

using display_hw::DeconModel;
using testing::ElementsAre;
using testing::IsSupersetOf;

// kl4ha2, 1080 x 2340, two DSC encoders with two slices of 65 lines, on DSIM 0.
decon_config kl4ha2() {
    // Value-initialised, so the dsc_ext entries are 0 and keep the driver's defaults. The sizes
    // fit together: 2 slices of 540 pixels make the 1080-pixel line, and 2340 lines hold exactly
    // 36 slices of 65.
    decon_config c{};
    c.out_type = 1;
    c.yres = 2340;
    c.xres = 1080;
    c.mode = {1, 0, 0};
    c.dsc_en = 1;
    c.dsc_cnt = 2;
    c.dsc_slice_num = 2;
    c.dsc_slice_w = 540;
    c.dsc_slice_h = 65;
    return c;
}

// Derived from kl4ha2 so that size, output and mode stay equal and a difference in the registers
// comes from DSC alone.
decon_config without_dsc() {
    decon_config c = kl4ha2();
    c.dsc_en = 0;
    c.dsc_cnt = 0;
    c.dsc_slice_num = 0;
    c.dsc_slice_w = 0;
    c.dsc_slice_h = 0;
    return c;
}

// The window of the secure framebuffer as the frame step fills it.
win_config frame_window(uint32_t xres, uint32_t yres) {
    win_config w{};
    // The end position is inclusive, with 14 bits per coordinate: 1080 x 2340 gives 1079 in the
    // low half and 2339 in the high half. The start stays 0, so the window covers the whole
    // picture.
    w.end = ((yres - 1) & 0x3FFF) << 16 | ((xres - 1) & 0x3FFF);
    w.colour = 0x00FF0000;
    w.blend = 2;
    return w;
}

// Holds the model and the register shortcuts that the tests share. The loops below call TearDown
// and SetUp by hand, so SetUp has to work repeatedly on one fixture object.
class DeconRegTest : public RegLayerTest {
protected:
    void SetUp() override {
        RegLayerTest::SetUp();
        // The descriptor table is global and outlives a test. Without this, entries from an
        // earlier test would remain, and the check that refused registrations leave null pointers
        // would fail.
        std::memset(decon_regs_desc, 0, sizeof decon_regs_desc);
        // Destroys any previous model before building the new one, so register contents and
        // injected faults do not carry over between loop cases.
        hw.emplace();
    }

    // Maps the DECON regions and registers them for controller id, as the frame step does.
    void attach(uint32_t id) {
        auto *decon = static_cast<uint8_t *>(map(TUI_DECON_REGION));
        // Only this block is offset by controller. The window and encoder regions are registered
        // at their base, since their 0x1000 steps count windows and encoders instead.
        tui_decon_regs_desc_init(decon + 0x1000 * id, "decon", REGS_DECON, id);
        tui_decon_regs_desc_init(map(TUI_DECON_WIN_REGION), "decon_win", REGS_DECON_WIN, id);
        tui_decon_regs_desc_init(map(TUI_DECON_SUB_REGION), "decon_sub", REGS_DECON_SUB, id);
        tui_decon_regs_desc_init(map(id == 0 ? TUI_DECON0_WINCON_REGION : TUI_DECON_WINCON_REGION), "decon_wincon",
                                 REGS_DECON_WINCON, id);
        // Drops what mapping and registration logged, so that exact log comparisons see only the
        // calls under test.
        clear_log();
    }

    // A DECON register as the driver reads it.
    uint32_t reg(uint32_t id, uint32_t offset) { return hw->read32(DeconModel::kBase + 0x1000 * id + offset); }
    uint32_t encoder(uint32_t k, uint32_t offset) { return hw->sub().word(0x1000 * k + offset); }
    uint32_t window_word(uint32_t win, uint32_t offset) { return hw->win().word(0x1000 * win + offset); }

    // DECON 0 set up for one frame of cfg, up to the start.
    void bring_up(const decon_config &cfg) {
        attach(0);
        // A failed ASSERT leaves only bring_up, not the test that called it, and it needs a
        // function returning void.
        ASSERT_EQ(tui_decon_reg_init(0, &cfg), 0);
        tui_decon_reg_set_interrupts(0, 0);
        const win_config wc = frame_window(cfg.xres, cfg.yres);
        tui_decon_reg_set_window_control(0, 5, &wc, 0);
        clear_log();
        // Reading the elapsed time also restarts the measurement; the discarded result keeps the
        // setup out of the first step's time.
        elapsed_us();
    }

    std::optional<DeconModel> hw;
};

TEST_F(DeconRegTest, Kl4ha2UsesTwoEncodersWithTheComputedPictureParameters) {
    attach(0);
    const decon_config cfg = kl4ha2();
    ASSERT_EQ(tui_decon_reg_init(0, &cfg), 0);

    EXPECT_EQ(reg(0, 0x200), 0xB1u);
    for (uint32_t k : {0u, 1u}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(encoder(k, 0x04), 0x222u);
        EXPECT_EQ(encoder(k, 0x0C), 0x30B4u);
        // The low half is the picture height, 0x924 = 2340. The next word holds the slice, 0x21C =
        // 540 wide and 0x41 = 65 high.
        EXPECT_EQ(encoder(k, 0x24), 0x30800924u);
        EXPECT_EQ(encoder(k, 0x28), 0x021C0041u);
        EXPECT_EQ(encoder(k, 0x2C), 0x021C021Cu);
        EXPECT_EQ(encoder(k, 0x30), 0x020001B4u);
        EXPECT_EQ(encoder(k, 0x34), 0x00200650u);
        EXPECT_EQ(encoder(k, 0x38), 0x0007000Cu);
        EXPECT_EQ(encoder(k, 0x3C), 0x01800191u);
        EXPECT_EQ(encoder(k, 0x40), 0x180010F0u);
        EXPECT_EQ(encoder(k, 0x58), 0x0102u);
        EXPECT_EQ(encoder(k, 0x6C), 0x1AB62AF6u);
        EXPECT_EQ(encoder(k, 0x70), 0x2B342B74u);
        EXPECT_EQ(encoder(k, 0x74), 0x3B746BF4u);
    }
    // Two encoders are configured, so the third must stay untouched.
    EXPECT_EQ(encoder(2, 0x04), 0u);
    // With DSC the width is that of the compressed data, a third of the 540-pixel slice: 540 / 3 =
    // 180. Without DSC the same word holds 1080.
    EXPECT_EQ(reg(0, 0x290), 180u | 2340u << 16);
    EXPECT_EQ(reg(0, 0x294), 180u);
    EXPECT_EQ(reg(0, 0x298), 180u | 65u << 16);
    EXPECT_EQ(reg(0, 0x29C), 5u);
    EXPECT_EQ(reg(0, 0x2A0), 0u);
    EXPECT_EQ(reg(0, 0x210), 0x1111u);
    EXPECT_EQ(reg(0, 0x218), 0x1111u);
    EXPECT_EQ(reg(0, 0x214), 0u);
    EXPECT_EQ(reg(0, 0x21C), 0u);
    EXPECT_EQ(reg(0, 0x220), 1080u | 2340u << 16);
    EXPECT_EQ(reg(0, 0x20), 0x100u);
    EXPECT_EQ(reg(0, 0x30), 0x11u);
    // The DSC update request, which stays pending until a frame takes it. Without DSC this word
    // stays 0.
    EXPECT_EQ(reg(0, 0x50), 1u << 20);
    // The pending bits clear where written with ones.
    EXPECT_EQ(reg(0, 0x70), 0u);
    EXPECT_EQ(reg(0, 0x74), 0u);
    EXPECT_THAT(log(),
                ElementsAre("dsc_reg_set_encoder(#0) dual slice(0)", "dsc_reg_set_encoder(#0) slice mode change(1)"));

    const display_hw::DeconDsc dsc = hw->dsc(0);
    EXPECT_TRUE(dsc.enabled);
    // A mask, not a count: bits 0 and 1 for encoders 0 and 1.
    EXPECT_EQ(dsc.encoders, 3u);
    EXPECT_EQ(dsc.picture, (display_hw::Size{1080, 2340}));
    EXPECT_EQ(dsc.slice, (display_hw::Size{540, 65}));
    EXPECT_EQ(hw->image_size(0), (display_hw::Size{1080, 2340}));
    EXPECT_EQ(hw->dsi_link(0), 0u);
}

TEST_F(DeconRegTest, PanelOverridesChangeDelaysOffsetsAndRanges) {
    attach(0);
    decon_config cfg = kl4ha2();
    cfg.xres = 1440;
    cfg.yres = 3120;
    cfg.dsc_slice_w = 720;
    cfg.dsc_slice_h = 30;
    cfg.dsc_ext[0] = 646;
    cfg.dsc_ext[1] = 13;
    // The three entries of rate-control range 5: each group holds six ranges, with minimum QP from
    // index 2, maximum QP from 8 and BPG offset from 14.
    cfg.dsc_ext[2 + 5] = 4;
    cfg.dsc_ext[8 + 5] = 10;
    cfg.dsc_ext[14 + 5] = -10;
    ASSERT_EQ(tui_decon_reg_init(0, &cfg), 0);

    EXPECT_EQ(encoder(0, 0x30), 0x02000286u);
    EXPECT_EQ(encoder(0, 0x34), 808u | 32u << 16);
    // The first-line offset 13 from dsc_ext[1] lands in the low half, where the default gives 12.
    EXPECT_EQ(encoder(0, 0x38), 0x000A000Du);
    // The high half spreads the first-line offset over the slice's other lines, rounded up: 13 x
    // 2048 / 29 = 919, against 12 x 2048 / 64 = 384 for kl4ha2. The two halves now add up to 1570
    // instead of 785, which is why the low half of word 0x34 drops from 1616 to 808.
    EXPECT_EQ(encoder(0, 0x3C), 651u | 919u << 16);
    // A range packs minimum QP from bit 11, maximum QP from bit 6 and the offset in six bits of
    // two's complement: 4 << 11 | 10 << 6 | 54 = 0x22B6, with -10 stored as 54.
    EXPECT_EQ(encoder(0, 0x74), 0x22B6u | 0x3B74u << 16);  // range 5 replaced, range 4 kept
}

// One output selection with the link selectors around it. In the cases a selector reads 0 for
// DECON 0, 2 for DECON 1 and 3 once its controller has moved to the other link.
struct OutputCase {
    uint32_t out_type;
    uint32_t id;
    uint32_t sel_dsim0;  // 0x8000 before and after
    uint32_t sel_dsim0_after;
    uint32_t sel_dsim1;  // 0x9000 before and after
    uint32_t sel_dsim1_after;
    uint32_t link;
};

// Uncompressed output on either link from either controller; the other link's selector is
// moved off a controller that now drives this link.
TEST_F(DeconRegTest, OutputWithoutDscSelectsTheLinkAndSizes) {
    // The third case, traced: DECON 1 takes DSIM 0, so 0x8000 goes from 0 to 2; 0x9000 also named
    // DECON 1 and is moved off to 3.
    const OutputCase cases[] = {
        {1, 0, 0, 0, 0, 3, 0}, {2, 0, 0, 3, 0, 0, 1}, {1, 1, 0, 2, 2, 3, 0},
        {2, 1, 2, 3, 0, 2, 1}, {1, 1, 0, 2, 0, 0, 0},  // DSIM 1 stays with DECON 0
    };
    for (const OutputCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "out_type " << c.out_type << " decon " << c.id);
        TearDown();
        SetUp();
        attach(c.id);
        // Set after attach and before init, because init decides from the current selectors
        // whether the other link must be released.
        hw->sub().set_word(0x8000, c.sel_dsim0);
        hw->sub().set_word(0x9000, c.sel_dsim1);
        decon_config cfg = without_dsc();
        cfg.out_type = c.out_type;
        ASSERT_EQ(tui_decon_reg_init(c.id, &cfg), 0);
        EXPECT_EQ(hw->sub().word(0x8000), c.sel_dsim0_after);
        EXPECT_EQ(hw->sub().word(0x9000), c.sel_dsim1_after);
        EXPECT_EQ(reg(c.id, 0x200), 1u);
        EXPECT_EQ(reg(c.id, 0x290), 1080u | 2340u << 16);
        EXPECT_EQ(reg(c.id, 0x2A0), 0x40u);
        EXPECT_EQ(reg(c.id, 0x298), 0u);
        EXPECT_EQ(reg(c.id, 0x50), 0u);
        EXPECT_EQ(encoder(c.id, 0x04), 0u);
        EXPECT_FALSE(hw->dsc(c.id).enabled);
        EXPECT_EQ(hw->dsi_link(c.id), c.link);
    }
}

TEST_F(DeconRegTest, TwoEncodersOnAnotherControllerAreRefusedUntouched) {
    attach(1);
    const decon_config cfg = kl4ha2();
    EXPECT_EQ(tui_decon_reg_init(1, &cfg), -1);
    EXPECT_THAT(log(), ElementsAre("tui_decon_reg_init(#1) Wrong configuration. dsc enabled with dsc_count: 2"));
    // An accepted DSC setup would write this data-path word, as the kl4ha2 test shows, so 0 means
    // the refusal came before programming.
    EXPECT_EQ(hw->word(0x1000 + 0x210), 0u);
    EXPECT_EQ(hw->word(0x5000), 0u);
    EXPECT_EQ(hw->sub().word(0x9000), 0u);
}

TEST_F(DeconRegTest, FrameWindowIsOpaqueOnTheChannelAndSwitchedOnAndOff) {
    attach(0);
    win_config wc = frame_window(1080, 2340);
    wc.ch = 3;
    tui_decon_reg_set_window_control(0, 5, &wc, 0);
    EXPECT_EQ(window_word(5, 0x04), 0x102u);
    EXPECT_EQ(window_word(5, 0x08), 0u);
    EXPECT_EQ(window_word(5, 0x10), 2339u << 16 | 1079u);
    // The colour 0x00FF0000 is split over two words: 0xFF here and 0 in the next.
    EXPECT_EQ(window_word(5, 0x14), 0xFFu);
    EXPECT_EQ(window_word(5, 0x18), 0u);
    // Channel 3 sits from bit 4 and the enable is bit 0. Switching the window off below clears
    // only bit 0, leaving 0x30.
    EXPECT_EQ(hw->wincon(0).word(0x5000), 0x31u);
    EXPECT_THAT(log(), ElementsAre("tui_decon_reg_set_window_control(#0) win id = 5",
                                   "decon_reg_set_win_bnd_function(#0) none blending mode",
                                   "decon_reg_set_winmap(#0) decon_reg_set_winmap: 0x0",
                                   "tui_decon_reg_set_win_enable(#0) tui_decon_reg_set_win_enable: 0x31",
                                   "tui_decon_reg_set_window_control(#0) regs->ch(3)"));
    const display_hw::DeconWindow w = hw->window(0, 5);
    EXPECT_TRUE(w.enabled);
    EXPECT_EQ(w.channel, 3u);
    EXPECT_EQ(w.end, (display_hw::Pos{1079, 2339}));

    tui_decon_reg_set_win_enable(0, 5, false);
    EXPECT_EQ(hw->wincon(0).word(0x5000), 0x30u);
    EXPECT_FALSE(hw->window(0, 5).enabled);
}

TEST_F(DeconRegTest, PlaneAlphaAbove255SelectsTheOtherFactors) {
    attach(0);
    win_config wc = frame_window(1080, 2340);
    wc.blend = 0;
    wc.plane_alpha = 256;
    // A recognisable pattern shows which bits are replaced: the high digit A of each byte
    // survives, and only the low digits change to 1 and 3.
    hw->win().set_word(0x5000 + 0x08, 0xA0A0A0A0);
    tui_decon_reg_set_window_control(0, 5, &wc, 0);
    EXPECT_EQ(window_word(5, 0x04), 0xFFFF0D02u);
    EXPECT_EQ(window_word(5, 0x08), 0xA1A3A1A3u);
}

TEST_F(DeconRegTest, FrameStartsStopsAtItsEndAndResets) {
    bring_up(kl4ha2());
    const decon_config cfg = kl4ha2();
    EXPECT_EQ(tui_decon_reg_start(0, &cfg), 0);
    EXPECT_EQ(elapsed_us(), DeconModel::kRunRiseNs / 1000);
    EXPECT_TRUE(hw->running(0));

    EXPECT_EQ(tui_decon_reg_wait_update_done_timeout(0, 200000), 0);
    EXPECT_EQ(elapsed_us(), DeconModel::kTriggerNs / 1000);
    EXPECT_EQ(hw->frames(0), 1u);
    decon_reg_set_trigger(0, &cfg.mode, 0);
    // Bit 0 drops while bit 4 stays set. With the trigger off no further frame begins, so the
    // frame count is still 1 after the stop.
    EXPECT_EQ(reg(0, 0x30) & 0x11, 0x10u);

    EXPECT_EQ(tui_decon_reg_stop(0, &cfg, 1, 60), 0);
    // The stop lets the running frame finish and then waits for the reset, so both times add up.
    EXPECT_EQ(elapsed_us(), (DeconModel::kFrameNs + DeconModel::kResetNs) / 1000);
    EXPECT_FALSE(hw->running(0));
    EXPECT_EQ(reg(0, 0x20) & (1u << 28 | 1u << 4 | 1), 0u);
    EXPECT_EQ(hw->frames(0), 1u);
    EXPECT_THAT(log(), ElementsAre("decon_reg_stop_perframe_dsi(#0) decon_reg_stop_perframe_dsi +",
                                   "decon_reg_stop_perframe_dsi(#0) decon_reg_stop_perframe_dsi -"));
}

enum class Step { start, update, stop };

// A fault, the step it breaks, and that step's result, error lines and exact duration.
struct TimeoutCase {
    const char *what;
    DeconModel::Faults faults;
    Step step;
    int rc;
    std::vector<std::string> errors;
    uint64_t elapsed_us;  // of the failing step
};

TEST_F(DeconRegTest, StatusThatNeverSettlesEndsEachWaitAtItsBudget) {
    // The stop at 60 frames per second waits 1.5 frame times, 25000 us, once for the per-frame
    // stop and again for the instant stop; no reset time is added when both fail. A stuck reset
    // instead costs the frame plus 2000 us and still returns 0.
    const TimeoutCase cases[] = {
        {"run status never rises",
         {.run_never_rises = true},
         Step::start,
         -110,
         {"decon_reg_wait_run_status_timeout(#0) failed to change running status of DECON0"},
         2000},
        {"update never taken",
         {.update_never_done = true},
         Step::update,
         -110,
         {"tui_decon_reg_wait_update_done_timeout(#0) timeout of updating decon registers"},
         200000},
        {"run status never drops",
         {.run_never_drops = true},
         Step::stop,
         -110,
         {"decon_reg_wait_run_is_off_timeout(#0) failed to change off status of DECON0",
          "tui_decon_reg_stop(#0) failed to perframe_stop(DSI)", "tui_decon_reg_stop(#0) failed to inst_stop(DSI)"},
         2 * 25000},
        // The reset's timeout is only logged.
        {"reset never ends",
         {.reset_stuck = true},
         Step::stop,
         0,
         {"decon_reg_reset(#0) failed to reset decon0"},
         DeconModel::kFrameNs / 1000 + 2000},
    };
    for (const TimeoutCase &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        bring_up(kl4ha2());
        // Injected after bring_up, so the setup runs on a model without faults.
        hw->set_faults(0, c.faults);
        const decon_config cfg = kl4ha2();
        int rc = tui_decon_reg_start(0, &cfg);
        // Steps before the failing one must succeed, and the clock restarts ahead of each, so only
        // the failing step's time is compared.
        if (c.step != Step::start) {
            ASSERT_EQ(rc, 0);
            elapsed_us();
            rc = tui_decon_reg_wait_update_done_timeout(0, 200000);
        }
        if (c.step == Step::stop) {
            ASSERT_EQ(rc, 0);
            decon_reg_set_trigger(0, &cfg.mode, 0);
            elapsed_us();
            rc = tui_decon_reg_stop(0, &cfg, 1, 60);
        }
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(elapsed_us(), c.elapsed_us);
        // A superset check, because the stop also logs its entry and exit lines.
        EXPECT_THAT(log(), IsSupersetOf(c.errors));
    }
}

// A frame that outlasts the per-frame budget is cut by the instant stop, which succeeds.
TEST_F(DeconRegTest, PerFrameStopShorterThanTheFrameFallsBackToTheInstantStop) {
    struct {
        uint32_t fps;
        uint64_t perframe_us;  // 1.5 frame times at that rate, 0 for a single read
    } const cases[] = {{1000, 1500}, {0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fps);
        TearDown();
        SetUp();
        bring_up(kl4ha2());
        const decon_config cfg = kl4ha2();
        ASSERT_EQ(tui_decon_reg_start(0, &cfg), 0);
        ASSERT_EQ(tui_decon_reg_wait_update_done_timeout(0, 200000), 0);
        clear_log();
        elapsed_us();
        EXPECT_EQ(tui_decon_reg_stop(0, &cfg, 1, c.fps), 0);
        // The instant stop adds no time of its own: the run status is already off at its first
        // read.
        EXPECT_EQ(elapsed_us(), c.perframe_us + DeconModel::kResetNs / 1000);
        EXPECT_FALSE(hw->running(0));
        EXPECT_THAT(log(), ElementsAre("decon_reg_stop_perframe_dsi(#0) decon_reg_stop_perframe_dsi +",
                                       "decon_reg_wait_run_is_off_timeout(#0) failed to change off status of DECON0",
                                       "decon_reg_stop_perframe_dsi(#0) decon_reg_stop_perframe_dsi -",
                                       "tui_decon_reg_stop(#0) failed to perframe_stop(DSI)",
                                       "decon_reg_stop_inst_dsi(#0) decon_reg_stop_inst_dsi +",
                                       "decon_reg_stop_inst_dsi(#0) decon_reg_stop_inst_dsi -"));
    }
}

TEST_F(DeconRegTest, UpdateBudgetBelowOnePollReadsOnce) {
    bring_up(kl4ha2());  // the DSC update request is pending, no frame will take it
    // Polls sleep 10 us between reads, so a 5 us budget allows no sleep: one read, then the
    // timeout with no time spent.
    EXPECT_EQ(tui_decon_reg_wait_update_done_timeout(0, 5), -110);
    EXPECT_EQ(elapsed_us(), 0u);
}

// Ids, types and windows outside the tables are refused before any register or table access.
TEST_F(DeconRegTest, IndicesOutsideTheTablesAreRefused) {
    // Only an address to offer; both registrations must be refused, so it never reaches the table.
    int block = 0;
    tui_decon_regs_desc_init(&block, "decon", 5, 0);
    tui_decon_regs_desc_init(&block, "decon", REGS_DECON, 3);
    for (const auto &row : decon_regs_desc) {
        for (const cal_regs_desc &d : row) {
            EXPECT_EQ(d.regs, nullptr);
        }
    }
    EXPECT_THAT(log(), ElementsAre("tui_decon_regs_desc_init(#0) type(5): id(0)",
                                   "tui_decon_regs_desc_init(#3) type(0): id(3)"));
    clear_log();

    const decon_config cfg = kl4ha2();
    const win_config wc = frame_window(1080, 2340);
    // No region is registered at this point. Functions with a result return -22, the others only
    // log, and each gives one line under its own name.
    EXPECT_EQ(tui_decon_reg_init(3, &cfg), -22);
    tui_decon_reg_set_interrupts(3, 1);
    tui_decon_reg_set_window_control(3, 5, &wc, 0);
    tui_decon_reg_set_win_enable(3, 5, false);
    EXPECT_EQ(tui_decon_reg_start(3, &cfg), -22);
    EXPECT_EQ(tui_decon_reg_wait_update_done_timeout(3, 200000), -22);
    decon_reg_set_trigger(3, &cfg.mode, 0);
    EXPECT_EQ(tui_decon_reg_stop(3, &cfg, 1, 60), -22);
    EXPECT_THAT(log(), ElementsAre("tui_decon_reg_init(#3) invalid decon id(3)",
                                   "tui_decon_reg_set_interrupts(#3) invalid decon id(3)",
                                   "tui_decon_reg_set_window_control(#3) invalid decon id(3)",
                                   "tui_decon_reg_set_win_enable(#3) invalid decon id(3)",
                                   "tui_decon_reg_start(#3) invalid decon id(3)",
                                   "tui_decon_reg_wait_update_done_timeout(#3) invalid decon id(3)",
                                   "decon_reg_set_trigger(#3) invalid decon id(3)",
                                   "tui_decon_reg_stop(#3) invalid decon id(3)"));

    // A valid controller is needed to get past the id check; window 6 is the first beyond the six
    // that exist.
    attach(0);
    tui_decon_reg_set_window_control(0, 6, &wc, 0);
    tui_decon_reg_set_win_enable(0, 6, true);
    EXPECT_THAT(log(), ElementsAre("tui_decon_reg_set_window_control(#0) invalid window(6)",
                                   "tui_decon_reg_set_win_enable(#0) invalid window(6)"));
}

}  // namespace
