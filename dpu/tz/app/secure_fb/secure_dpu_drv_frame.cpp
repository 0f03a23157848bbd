// One frame on one display: DSI host, display controller and input channels brought up for the
// display, the frame's address, panel on, start, update and fetch waits, and the teardown.
#include <string.h>

#include "secure_dpu_drv.h"
#include "secure_dpu_drv_log.h"
#include "secure_dpu_drv_state.h"
#include "sq410/reg_io.h"

namespace {

// Shows one frame and then takes the pipeline down again. tui_dpu_display_next selects
// cur_display, brings up the DSI host, the controller and the channels through tui_dpu_enable,
// writes the frame's address, turns the panel on, starts the controller and waits for the update
// and then for the fetch. The helpers find their settings through cur_display, so it must be set
// before they run and stay unchanged until teardown. The initialized flags of decon_ctx and
// dpp_ctx let a retry reuse what a failed frame left up and let the teardown skip what is already
// down.
constexpr int kPanelOrFrameFailed = 2;
constexpr int kNotReady = 5;
constexpr int kStartFailed = 6;
constexpr uint32_t kBlockStride = 0x1000;
constexpr uint64_t kUpdateTimeoutUs = 200000;
// With a sleep of 10000 ns after each busy poll, 2000 polls give the fetch at least 20 ms before
// it counts as timed out.
constexpr uint32_t kFrameDonePolls = 2000;
constexpr uint32_t kDmaBusy = 1u << 2;
constexpr uint32_t kDeconUpdate = 0x50;
constexpr uint64_t kEvenChannelAttr = 0x50047;
constexpr uint64_t kOddChannelAttr = 0x50C7F;

// Looks up cur_display at the call, so a reference taken earlier keeps describing the former
// display after a switch.
const struct tui_dpu_config_t &config() { return tui_dpu_global_config[cur_display]; }

const struct panel_config *panel() { return panel_config_table[tui_panel_info[cur_display].panel_type]; }

// Controller 0 has a region of its own here and the other ids share one. Mapping and unmapping
// must both choose through this function with the same id, or the released length could differ
// from the mapped one.
const struct tui_mmio_region &wincon_region(uint32_t decon_id) {
    return decon_id == 0 ? TUI_DECON0_WINCON_REGION : TUI_DECON_WINCON_REGION;
}

// The "decon" descriptor block of the controller: its own 0x1000 inside the region.
void *decon_block() { return decon_regs_desc[REGS_DECON][decon_ctx.id].regs; }

// Needs decon_ctx.id set before the mapping, as the last region depends on it. Null fields are
// skipped; the others keep their old addresses afterwards, and tui_decon_map clears them before
// the next use.
void unmap_decon_blocks() {
    const struct tui_mmio_region *regions[] = {&TUI_DECON_REGION, &TUI_DECON_WIN_REGION, &TUI_DECON_SUB_REGION,
                                               &wincon_region(decon_ctx.id)};
    void *blocks[] = {decon_ctx.regs_decon, decon_ctx.regs_win, decon_ctx.regs_sub, decon_ctx.regs_wincon};
    for (int k = 0; k < 4; ++k) {
        if (blocks[k] != nullptr) {
            tui_unmap_regs(regions[k], blocks[k]);
        }
    }
}

// Maps the four DECON regions, registering each right after its mapping; false at the first
// that fails, with the blocks mapped so far in this attempt unmapped again.
bool tui_decon_map(uint32_t id) {
    // Without this, a failure part way through would make unmap_decon_blocks release addresses
    // left from an earlier frame for regions not yet mapped in this attempt.
    decon_ctx.regs_decon = decon_ctx.regs_win = decon_ctx.regs_sub = decon_ctx.regs_wincon = nullptr;
    struct step {
        void **field;
        const struct tui_mmio_region *region;
        const char *name;
        uint32_t type;
        uint32_t offset;
    };
    const step steps[] = {
        {&decon_ctx.regs_decon, &TUI_DECON_REGION, "decon", REGS_DECON, kBlockStride * id},
        {&decon_ctx.regs_win, &TUI_DECON_WIN_REGION, "decon_win", REGS_DECON_WIN, 0},
        {&decon_ctx.regs_sub, &TUI_DECON_SUB_REGION, "decon_sub", REGS_DECON_SUB, 0},
        {&decon_ctx.regs_wincon, &wincon_region(id), "decon_wincon", REGS_DECON_WINCON, 0},
    };
    for (const step &s : steps) {
        *s.field = tui_map_regs(s.region);
        if (*s.field == nullptr) {
            unmap_decon_blocks();
            return false;
        }
        // The field keeps the start of the mapping, which unmapping needs, while the descriptor
        // gets the controller's own block: for id 2 the "decon" block lies 0x2000 further on.
        tui_decon_regs_desc_init(static_cast<uint8_t *>(*s.field) + s.offset, s.name, s.type, id);
    }
    return true;
}

void tui_decon_fill_config(void) {
    const struct panel_config *p = panel();
    struct decon_config &dc = decon_ctx.decon_config;
    dc.out_type = config().out_type;
    dc.te_from = config().te_from;
    dc.yres = p->yres;
    dc.xres = p->xres;
    dc.mode.op_mode = 1;
    dc.mode.dsi_mode = 0;
    dc.mode.trig_mode = 0;
    dc.dsc_en = p->dsc_en;
    dc.dsc_cnt = p->dsc_cnt;
    dc.dsc_slice_num = p->dsc_slice_num;
    // Rounds up so that the slices cover the whole width: 1082 pixels in 4 slices give 271, where
    // plain division would give 270 and leave 2 pixels over. A slice count of 0 yields 0 instead
    // of a division by zero.
    dc.dsc_slice_w = p->dsc_slice_num == 0 ? 0 : (p->xres + p->dsc_slice_num - 1) / p->dsc_slice_num;
    dc.dsc_slice_h = p->dsc_slice_h;
    memcpy(dc.dsc_ext, p->dsc_ext, sizeof dc.dsc_ext);

    struct win_config &wc = decon_ctx.win_config;
    memset(&wc, 0, sizeof wc);
    wc.start = 0;
    // The window's last row and column, both inclusive, with the row in the upper half: 1080 by
    // 2400 gives 2399 and 1079, packed as 0x095F0437.
    wc.end = ((p->yres - 1) & 0x3FFF) << 16 | ((p->xres - 1) & 0x3FFF);
    wc.colour = 0x00FF0000;
    wc.ch = config().channel;
    wc.plane_alpha = 0;
    wc.blend = 2;

    tui_log_info("out_type[0x%x] te_from[0x%x] image[%d,%d]\n", dc.out_type, dc.te_from, dc.xres, dc.yres);
    tui_log_info("op_mode[0x%x], dsi_mode[0x%x], trig_mode[%d,%d]\n", dc.mode.op_mode, dc.mode.dsi_mode,
                 dc.mode.trig_mode, dc.te_from);
    tui_log_info("dsc %s, cnt[%d], slice_cnt[%d], slice_w/h[%d,%d]\n", (dc.dsc_en & 0xFF) ? "enabled" : "disabled",
                 dc.dsc_cnt, dc.dsc_slice_num, dc.dsc_slice_w, dc.dsc_slice_h);
}

// 0 when the controller is up (or already was).
int tui_decon_init(void) {
    // Keeps the settings of the frame that left the controller up. They still fit because
    // tui_dpu_display_next tears the blocks down before it changes to another display.
    if (decon_ctx.initialized) {
        tui_log_warning("%s initialized\n", __func__);
        return 0;
    }
    const uint32_t id = config().decon_id;
    decon_ctx.id = id;
    if (!tui_decon_map(id)) {
        return -1;
    }
    tui_log_info("decon[0x%p]\n", decon_ctx.regs_decon);
    tui_log_info("decon_win[0x%p]\n", decon_ctx.regs_win);
    tui_log_info("decon_sub[0x%p]\n", decon_ctx.regs_sub);
    tui_log_info("decon_wincon[0x%p]\n", decon_ctx.regs_wincon);
    tui_decon_fill_config();
    if (tui_decon_reg_init(id, &decon_ctx.decon_config) != 0) {
        // Released here because initialized is still 0, so tui_decon_deinit would return without
        // unmapping anything.
        unmap_decon_blocks();
        return -1;
    }
    tui_decon_reg_set_interrupts(id, 0);
    tui_decon_reg_set_window_control(id, config().window, &decon_ctx.win_config, 0);
    // These window registers and the two below get 0 here and 1 in tui_decon_deinit; a register
    // added to one list belongs in the other as well.
    for (uint32_t w = 0; w < MAX_DECON_WIN; ++w) {
        reg_write(decon_ctx.regs_win, kBlockStride * w, 0);
    }
    reg_write(decon_ctx.regs_sub, 0x0008, 0);
    reg_write(decon_ctx.regs_sub, 0x1008, 0);
    decon_ctx.initialized = 1;
    return 0;
}

// Only entry 0 of each array is a mapping of its own. The other channels' addresses lie inside the
// same two mappings and must not be unmapped separately.
void unmap_dpp_blocks() {
    if (dpp_ctx.dma_regs[0] != nullptr) {
        tui_unmap_regs(&TUI_DMA_REGION, dpp_ctx.dma_regs[0]);
    }
    if (dpp_ctx.dpp_regs[0] != nullptr) {
        tui_unmap_regs(&TUI_DPP_REGION, dpp_ctx.dpp_regs[0]);
    }
}

// 0 when the channels are up (or already were).
int tui_dpp_init(void) {
    if (dpp_ctx.initialized) {
        tui_log_warning("%s initialized\n", __func__);
        return 0;
    }
    const uint32_t ch = config().channel;
    dpp_ctx.id = ch;
    auto *dma = static_cast<uint8_t *>(tui_map_regs(&TUI_DMA_REGION));
    // The second region is tried only if the first was mapped, so a null dpp covers both failures
    // and the DMA mapping is released just when it exists.
    auto *dpp = dma == nullptr ? nullptr : static_cast<uint8_t *>(tui_map_regs(&TUI_DPP_REGION));
    if (dpp == nullptr) {
        if (dma != nullptr) {
            tui_unmap_regs(&TUI_DMA_REGION, dma);
        }
        return -1;
    }
    // All channels are registered although only ch is configured, because the loop further down
    // and tui_dpp_deinit write to the registers of each one.
    for (uint32_t k = 0; k < MAX_DPP_CNT; ++k) {
        dpp_ctx.dma_regs[k] = dma + kBlockStride * k;
        dpp_ctx.dpp_regs[k] = dpp + kBlockStride * k;
        tui_dpp_regs_desc_init(dpp_ctx.dma_regs[k], "dma", REGS_DMA, k);
        tui_dpp_regs_desc_init(dpp_ctx.dpp_regs[k], "dpp", REGS_DPP, k);
        tui_log_info("dma[0x%p]\n", dpp_ctx.dma_regs[k]);
        tui_log_info("dpp[0x%p]\n", dpp_ctx.dpp_regs[k]);
    }
    // tui_get_dpu_config sets the channel to 0, so the even value applies. It is stored because
    // setting the address and the teardown pass the same attributes again.
    dpp_ctx.attr = ch % 2 == 0 ? kEvenChannelAttr : kOddChannelAttr;

    const struct panel_config *p = panel();
    struct dpp_params &dp = dpp_ctx.dpp_params;
    memset(&dp, 0, sizeof dp);
    // Source and destination are both the full panel in the panel's own orientation. For display 1
    // the framebuffer must therefore have been rotated before its address gets here.
    dp.src_w = dp.src_full_w = dp.dst_w = dp.dst_full_w = p->xres;
    dp.src_h = dp.src_full_h = dp.dst_h = dp.dst_full_h = p->yres;
    dp.h_ratio = dp.v_ratio = 1u << 20;  // (size << 20) / size: no scaling
    dp.dma_ctrl = 0x7FFFFFFF;

    tui_dpp_reg_init(ch, dpp_ctx.attr);
    idma_reg_set_block_mode(ch, &dp, dpp_ctx.attr);
    for (uint32_t k = 0; k < MAX_DPP_CNT; ++k) {
        reg_write(dpp_ctx.dma_regs[k], 0x200, 0);
        reg_write(dpp_ctx.dma_regs[k], 0x204, 0);
        reg_write(dpp_ctx.dpp_regs[k], 0x34, 0);
    }
    dpp_ctx.initialized = 1;
    return 0;
}

void tui_dpp_deinit(void) {
    if (!dpp_ctx.initialized) {
        tui_log_warning("%s not initialized", __func__);
        return;
    }
    // Must run before the unmapping below, since it writes through the mapped addresses.
    for (uint32_t k = 0; k < MAX_DPP_CNT; ++k) {
        reg_write(dpp_ctx.dma_regs[k], 0x200, 1);
        reg_write(dpp_ctx.dma_regs[k], 0x204, 1);
        reg_write(dpp_ctx.dpp_regs[k], 0x34, 1);
        tui_dpp_reg_deinit(k, 0, dpp_ctx.attr);
    }
    unmap_dpp_blocks();
    dpp_ctx.initialized = 0;
}

// 0 when the DSI host, the controller and the channels are up for the current display.
int tui_dpu_enable(void) {
    const struct tui_dpu_config_t &c = config();
    const struct tui_panel_info_t &info = tui_panel_info[cur_display];
    const int dsim_rc = tui_dsim_init(&tui_dsim_ctx, c.dsim_id, c.te_gpio, info.panel_id, panel());
    bool failed = dsim_rc != 0;
    if (tui_decon_init() != 0) {
        tui_dsim_deinit(&tui_dsim_ctx);
        failed = true;
    } else if (tui_dpp_init() != 0) {
        // tui_dpp_init has already released its own mappings, so only the controller and the host
        // remain, taken down in reverse order of their bring-up.
        tui_decon_deinit();
        tui_dsim_deinit(&tui_dsim_ctx);
        failed = true;
    }
    if (failed) {
        tui_log_error("failed to enable dpu\n");
        return kNotReady;
    }
    return 0;
}

bool dsim_decon_or_dpp_up() { return tui_dsim_ctx.initialized || decon_ctx.initialized || dpp_ctx.initialized; }

}  // namespace

// Reads through the DMA descriptor that tui_dpp_init registered, so the channels must be up. The
// busy bit is tested before the first sleep, and a fetch that has already ended returns without
// delay.
int tui_dpu_wait_frame_done(void) {
    void *dma = dpp_regs_desc[REGS_DMA][config().channel].regs;
    for (uint32_t k = 0; k < kFrameDonePolls; ++k) {
        if ((reg_read(dma, 0x00) & kDmaBusy) == 0) {
            return 0;
        }
        trusty_nanosleep(0, 0, 10000);
    }
    return -1;
}

// The register writes and the stop come before the unmapping because they need the mapped blocks.
// The window and the panel's fps are found through cur_display, which must still name the display
// that was brought up.
void tui_decon_deinit(void) {
    if (!decon_ctx.initialized) {
        tui_log_warning("%s not initialized\n", __func__);
        return;
    }
    const uint32_t id = decon_ctx.id;
    for (uint32_t w = 0; w < MAX_DECON_WIN; ++w) {
        reg_write(decon_ctx.regs_win, kBlockStride * w, 1);
    }
    reg_write(decon_ctx.regs_sub, 0x0008, 1);
    reg_write(decon_ctx.regs_sub, 0x1008, 1);
    tui_decon_reg_set_win_enable(id, config().window, false);
    tui_decon_reg_stop(id, &decon_ctx.decon_config, 1, panel()->fps);
    unmap_decon_blocks();
    decon_ctx.initialized = 0;
}

// Runs after each completed frame and again when display 0's framebuffer session is destroyed, so
// finding blocks already down is normal: the channel and controller steps then log a warning and
// return.
void tui_dpu_disable(void) {
    tui_dpp_deinit();
    tui_dsim_deinit(&tui_dsim_ctx);
    tui_decon_deinit();
}

int tui_dpu_display_next(uint32_t display, uint64_t dma_addr) {
    tui_log_info("%s +\n", __func__);
    // A display the configuration does not have counts as neither probed nor powered.
    const bool present = display < num_display;
    // The present test comes first and short-circuits, so an index of 2 or more never reaches the
    // two-entry array.
    const bool probed = present && tui_panel_info[display].probed;
    const bool powered = present && tui_panel_info[display].power_on;
    // A display with neither mark is reported as success although nothing is shown. Having just
    // one of the two gives 5.
    if (!probed && !powered) {
        tui_log_warning("panel is not probed and powered on, type: %d\n", display);
        return 0;
    }
    if (!probed || !powered) {
        tui_log_warning("panel is not probed or powered on, type: %d\n", display);
        return kNotReady;
    }
    // Blocks left up by a failed frame carry that frame's display: its link and controller.
    if (display != cur_display && dsim_decon_or_dpp_up()) {
        tui_dpu_disable();
    }
    // Changed only after the teardown above, which still looks up the former display, and before
    // tui_dpu_enable, which reads the new one.
    cur_display = display;
    int rc = tui_dpu_enable();
    if (rc != 0) {
        return rc;
    }
    const struct tui_dpu_config_t &c = config();

    // Has to follow tui_dpu_enable, because tui_dpp_init zeroes these parameters when it brings
    // the channels up.
    dpp_ctx.dpp_params.addr[0] = dma_addr;
    tui_dma_reg_set_base_addr(c.channel, &dpp_ctx.dpp_params, dpp_ctx.attr);
    // Sets the window's bit, 0x20 for window 5, once the new address has been written.
    reg_set(decon_block(), kDeconUpdate, 1u << c.window);

    // From here on a failing step returns without teardown. The blocks stay up until the next
    // frame reuses them or tui_dpu_disable is called.
    if (panel()->enable(&tui_dsim_ctx) != 0) {
        tui_log_error("Failed to turn on display\n");
        return kPanelOrFrameFailed;
    }
    if (tui_decon_reg_start(c.decon_id, &decon_ctx.decon_config) != 0) {
        tui_log_error("failed to do tui_decon_reg_start()\n");
        return kStartFailed;
    }
    if (tui_decon_reg_wait_update_done_timeout(c.decon_id, kUpdateTimeoutUs) != 0) {
        tui_log_error("failed to do tui_decon_reg_wait_update_done_timeout()\n");
        return kStartFailed;
    }
    decon_reg_set_trigger(c.decon_id, &decon_ctx.decon_config.mode, 0);
    // The channel must have finished reading the buffer before the teardown below shuts it down,
    // or the frame would be cut short.
    if (tui_dpu_wait_frame_done() != 0) {
        tui_log_error("frame done timeout\n");
        return kPanelOrFrameFailed;
    }
    tui_dpu_disable();
    return 0;
}
