// kl4ha2: one init for its 1080 x 2340 and 1440 x 3040 records; the narrower one also sets its
// hsync.
#include "panels/panel_drivers.h"
#include "panels/panel_ops.h"
#include "secure_dpu_drv_log.h"

namespace {

// The sequence is cut into several arrays because the parts between them depend on the record:
// which parameter set is sent, and whether the hsync rows go out.
constexpr panel_step before_pps[] = {
    {dcs_long<0xF0, 0x5A, 0x5A>(), "fail to write cmd_seq_test_key_on_f0.\n"},
    {dcs_long<0xFC, 0x5A, 0x5A>(), "fail to write cmd_seq_test_key_on_fc.\n"},
    {compression_mode<0x01>(), "fail to write cmd_seq_dsc_en.\n"},
};

// Both parameter sets carry the same failure text, so the log line does not show which record was
// in use.
constexpr panel_step pps_a[] = {
    {pps_cmd(pps_kl4ha2_1080x2340.bytes, PANEL_PPS_LEN), "fail to write cmd_seq_pps_slice2.\n"},
};
constexpr panel_step pps_b[] = {
    {pps_cmd(pps_kl4ha2_1440x3040.bytes, PANEL_PPS_LEN), "fail to write cmd_seq_pps_slice2.\n"},
};

// The 120 ms wait belongs to this row, so it has passed before the hsync or te_on rows are sent.
constexpr panel_step sleep_out[] = {
    {dcs_short<0x11>(120), "fail to send cmd_seq_sleep_out command.\n"},
};

// The B0 row places the B9 write after it; keeping both in one array makes them go or stay out
// together.
constexpr panel_step hsync[] = {
    {dcs_long<0xB0, 0x07, 0xB9>(), "fail to write cmd_seq_hsync_1.\n"},
    {dcs_long<0xB9, 0x11, 0x03>(), "fail to write cmd_seq_hsync_2.\n"},
};

constexpr panel_step after_sleep_out[] = {
    {dcs_short<0x35>(), "fail to send cmd_seq_te_on.\n"},
    {dcs_param<0xED, 0x44>(), "fail to send cmd_seq_err_fg.\n"},
    {dcs_long<0xB9, 0x00, 0xB0, 0x9C, 0x09>(), "fail to write cmd_seq_te_start_setting.\n"},
    {dcs_long<0xCE, 0x0D, 0x58, 0x14, 0x64, 0x38, 0xB8, 0xF2, 0x03, 0x00, 0xFF, 0x02, 0x0A, 0x0A, 0x0A, 0x0A, 0x0F,
              0x23>(),
     "fail to write cmd_seq_ffc.\n"},
    {dcs_long<0x53, 0x20>(), "fail to send cmd_seq_set_write_ctrl_disp.\n"},
};

// The array is taken by reference so that its length stays in the type; a plain pointer would not
// compile here. Success, which is 0, becomes true so that calls can be chained.
template <size_t N>
bool send(struct tui_dsim_ctx *ctx, const panel_step (&steps)[N]) {
    return panel_send_steps(ctx, steps) == 0;
}

}  // namespace

int kl4ha2_lcd_init(struct tui_dsim_ctx *ctx, const struct panel_config *cfg) {
    tui_log_debug("%s +\n", "kl4ha2_lcd_init");
    const panel_config *a = panel_config_table[TUI_PANEL_KL4HA2];
    const panel_config *b = panel_config_table[TUI_PANEL_KL4HA2_B];
    // Records are compared by address, not by content, so a copy of a valid record is refused.
    // This happens before the reset, so a wrong record leaves the panel untouched.
    if (cfg != a && cfg != b) {
        tui_log_error("unsupported panel\n");
        return -1;
    }
    panel_reset(ctx, PANEL_RESET_IO3D, "kl4ha2_lcd_reset");
    if (!send(ctx, before_pps)) {
        return -1;
    }
    // The parameter sets here are the two-slice ones, as their failure text says, so a record with
    // any other slice count ends the init before one is sent.
    if (cfg->dsc_slice_num != 2) {
        tui_log_error("fail to set MIPI_DSI_DSC_PPS command(no slice).\n");
        return -1;
    }
    // The || stops at the first failure, so sleep out is not sent after a failed parameter set.
    if (!send(ctx, cfg == a ? pps_a : pps_b) || !send(ctx, sleep_out)) {
        return -1;
    }
    if (cfg == a && !send(ctx, hsync)) {
        return -1;
    }
    if (!send(ctx, after_sleep_out)) {
        return -1;
    }
    // Reached only on success; a "+" line without its "-" line in the log means that the init gave
    // up in between.
    tui_log_debug("%s -\n", "kl4ha2_lcd_init");
    return 0;
}

// Gives the two entry points below one place to log a failure, in addition to the line for the
// step that failed.
static int kl4ha2_record_init(struct tui_dsim_ctx *ctx, const struct panel_config *cfg) {
    if (kl4ha2_lcd_init(ctx, cfg) != 0) {
        tui_log_error("failed to do %s()\n", "kl4ha2_lcd_init");
        return -1;
    }
    return 0;
}

// Takes the record from the same table slot that kl4ha2_lcd_init compares against, so its address
// check accepts it.
int kl4ha2_a_lcd_init(struct tui_dsim_ctx *ctx) {
    return kl4ha2_record_init(ctx, panel_config_table[TUI_PANEL_KL4HA2]);
}

int kl4ha2_b_lcd_init(struct tui_dsim_ctx *ctx) {
    return kl4ha2_record_init(ctx, panel_config_table[TUI_PANEL_KL4HA2_B]);
}

int kl4ha2_lcd_enable_ombrix(struct tui_dsim_ctx *ctx) { return panel_display_on(ctx, "kl4ha2_lcd_enable_ombrix"); }

int kl4ha2_lcd_disble_ombrix(struct tui_dsim_ctx *ctx) { return panel_display_off(ctx, "kl4ha2_lcd_disble_ombrix"); }

int kl4ha2_lcd_set_brightness(struct tui_dsim_ctx *ctx, int level) {
    return panel_set_brightness(ctx, level, "kl4ha2_lcd_set_brightness");
}
