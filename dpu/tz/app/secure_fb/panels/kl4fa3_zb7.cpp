// kl4fa3_zb7: the kl4fa3 sequence without revisions, with its own hbm and circle values; its
// failure lines name kl4fa3.
#include <iterator>

#include "panels/panel_drivers.h"
#include "panels/panel_ops.h"

namespace {

// Unlike kl4fa3, the F7 update comes straight after the F2 write and there is no 60 row near the
// end. The F7 row must stay between the F0 key rows, and the 68 and F2 writes after it between the
// F1 key rows. When the step marked true fails, the failure is logged and the F2 C4 step after it
// is still sent.
constexpr panel_step init_steps[] = {
    {dcs_short<0x11>(120), "fail to send cmd_seq_sleep_out.\n"},
    {dcs_short<0x35>(), "fail to send cmd_seq_te_on.\n"},
    {dcs_long<0x2A, 0x00, 0x00, 0x04, 0x37>(), "fail to write cmd_seq_caset.\n"},
    {dcs_long<0x2B, 0x00, 0x00, 0x09, 0x5F>(), "fail to write cmd_seq_paset.\n"},
    {dcs_long<0xF0, 0x5A, 0x5A>(), "fail to write cmd_seq_test_key_on_f0.\n"},
    {dcs_long<0xB0, 0x27, 0xF2>(), "fail to write cmd_seq_fq_con_global.\n"},
    {dcs_param<0xF2, 0x00>(), "fail to write cmd_seq_fq_con_0.\n"},
    {dcs_param<0xF7, 0x07>(), "fail to write cmd_seq_fq_update.\n"},
    {dcs_long<0xB0, 0x0B, 0x8F>(), "fail to write cmd_seq_hbm_global.\n"},
    {dcs_param<0x8F, 0x25>(), "fail to write cmd_seq_hbm_irc.\n"},
    {dcs_long<0xF1, 0x5A, 0x5A>(), "fail to write cmd_seq_test_key_on_f1.\n"},
    {dcs_long<0xB0, 0x28, 0xF2>(), "fail to write cmd_seq_global_para_28.\n"},
    {dcs_param<0xF2, 0xCC>(), "fail to write cmd_seq_global_para_10bit.\n"},
    {dcs_long<0xB0, 0x01, 0x34, 0x68>(), "fail to write cmd_seq_global_para_01.\n"},
    {dcs_long<0x68, 0x21, 0xC6, 0xB3>(), "fail to write cmd_seq_circle_location.\n"},
    {dcs_long<0xB0, 0x00, 0x28, 0xF2>(), "fail to write cmd_SEQ_GLOBAL_PARA_00.\n", true},
    {dcs_param<0xF2, 0xC4>(), "fail to write cmd_seq_global_para_8bit.\n"},
    {dcs_long<0xF1, 0xA5, 0xA5>(), "fail to write cmd_seq_test_key_off_f1.\n"},
    {dcs_long<0xF0, 0xA5, 0xA5>(), "fail to write cmd_seq_test_key_off_f0.\n"},
    {compression_mode<0x01>(), "fail to write cmd_seq_dsc_dec_on.\n"},
    {pps_cmd(pps_1080x2400.bytes, PANEL_PPS_LEN), "fail to write cmd_seq_pps_setting.\n"},
    {dcs_param<0xC2, 0x14>(), "fail to write cmd_seq_pps_mic_off.\n"},
    {dcs_param<0x9D, 0x01>(), "fail to write cmd_seq_pps_dsc_en.\n"},
    {dcs_param<0x53, 0x28>(), "fail to send cmd_seq_dimming_ctrl.\n"},
};

// The first name and the reset name belong to this driver, while the second is the one kl4fa3
// uses. Anyone searching the logs for this panel needs both spellings.
constexpr panel_code_init init = {
    "kl4fa3_zb7_lcd_init", "kl4fa3_lcd_init", {true, PANEL_RESET_IO3D, "kl4fa3_zb7_lcd_reset"}, init_steps,
    std::size(init_steps),
};

}  // namespace

// Does not look at ctx->panel_id: with PANEL_REV_ALL no revision is worked out, so the
// unknown-revision message of kl4fa3 has no counterpart here.
int kl4fa3_zb7_lcd_init(struct tui_dsim_ctx *ctx) { return panel_run_code_init(ctx, &init, PANEL_REV_ALL); }

// Passes the same string as kl4fa3's own function, so that name in a log does not tell which of
// the two drivers ran.
int kl4fa3_zb7_lcd_enable_ombrix(struct tui_dsim_ctx *ctx) { return panel_display_on(ctx, "kl4fa3_lcd_enable_ombrix"); }

int kl4fa3_zb7_lcd_disble_ombrix(struct tui_dsim_ctx *ctx) {
    return panel_display_off(ctx, "kl4fa3_lcd_disble_ombrix");
}

// The level goes through unchanged, again under the kl4fa3 name.
int kl4fa3_zb7_lcd_set_brightness(struct tui_dsim_ctx *ctx, int level) {
    return panel_set_brightness(ctx, level, "kl4fa3_lcd_set_brightness");
}
