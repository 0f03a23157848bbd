// kl4fa3: code-driven, with steps that only some revisions take.
#include <iterator>

#include "panels/panel_drivers.h"
#include "panels/panel_ops.h"
#include "secure_dpu_drv_log.h"

namespace {

// Revisions 0, 1 and 2 (group A) and revision 0 alone (group B); an unknown revision is in
// neither group.
constexpr uint32_t GROUP_A = 0x7;
// This bit is also in GROUP_A (0x7 & 0x1 = 0x1), so revision 0 takes the steps of both groups.
constexpr uint32_t GROUP_B = 0x1;

// Order matters. A B0 row picks the place for the write that follows it, so the two must stay
// adjacent and carry the same group, as the 8F and F4 pairs do; otherwise a revision could get one
// without the other. The F1 key rows sit inside the F0 pair, and the frequency rows must come
// before F0 is closed. The address rows end at 0x0437 = 1079 and 0x095F = 2399, which matches the
// 1080 x 2400 parameter set. The step marked true is only logged when it fails, and the sequence
// goes on.
constexpr panel_step init_steps[] = {
    {dcs_short<0x11>(120), "fail to send cmd_seq_sleep_out.\n"},
    {dcs_short<0x35>(), "fail to send cmd_seq_te_on.\n"},
    {dcs_long<0x2A, 0x00, 0x00, 0x04, 0x37>(), "fail to write cmd_seq_caset.\n"},
    {dcs_long<0x2B, 0x00, 0x00, 0x09, 0x5F>(), "fail to write cmd_seq_paset.\n"},
    {dcs_long<0xF0, 0x5A, 0x5A>(), "fail to write cmd_seq_test_key_on_f0.\n"},
    {dcs_long<0xB9, 0x01, 0x09, 0x5C, 0x00, 0x0B>(0, GROUP_A), "fail to write cmd_seq_te_start_setting.\n"},
    {dcs_long<0xB0, 0x27, 0xF2>(), "fail to write cmd_seq_fq_con_global.\n"},
    {dcs_param<0xF2, 0x00>(), "fail to write cmd_seq_fq_con_0.\n"},
    {dcs_long<0xB0, 0x0B, 0x8F>(0, GROUP_B), "fail to write cmd_seq_hbm_global.\n"},
    {dcs_param<0x8F, 0x2B>(0, GROUP_B), "fail to write cmd_seq_hbm_irc.\n"},
    {dcs_long<0xB0, 0x0B, 0xF4>(0, GROUP_A), "fail to write cmd_seq_test1.\n"},
    {dcs_param<0xF4, 0x1C>(0, GROUP_A), "fail to write cmd_seq_test2.\n"},
    {dcs_long<0xF1, 0x5A, 0x5A>(), "fail to write cmd_seq_test_key_on_f1.\n"},
    {dcs_long<0xB0, 0x28, 0xF2>(), "fail to write cmd_seq_global_para_28.\n"},
    {dcs_param<0xF2, 0xCC>(), "fail to write cmd_seq_global_para_10bit.\n"},
    {dcs_long<0xB0, 0x01, 0x34, 0x68>(), "fail to write cmd_seq_global_para_01.\n"},
    {dcs_long<0x68, 0x21, 0xC6, 0xE9>(), "fail to write cmd_seq_circle_location.\n"},
    {dcs_long<0xB0, 0x00, 0x28, 0xF2>(), "fail to write cmd_SEQ_GLOBAL_PARA_00.\n", true},
    {dcs_param<0xF2, 0xC4>(), "fail to write cmd_seq_global_para_8bit.\n"},
    {dcs_long<0xF1, 0xA5, 0xA5>(), "fail to write cmd_seq_test_key_off_f1.\n"},
    {dcs_long<0x60, 0x00>(), "fail to write cmd_seq_freq_60.\n"},
    {dcs_param<0xF7, 0x0F>(), "fail to write cmd_seq_freq_update.\n"},
    {dcs_long<0xF0, 0xA5, 0xA5>(), "fail to write cmd_seq_test_key_off_f0.\n"},
    {compression_mode<0x01>(), "fail to write cmd_seq_dsc_dec_on.\n"},
    {pps_cmd(pps_1080x2400.bytes, PANEL_PPS_LEN), "fail to write cmd_seq_pps_setting.\n"},
    {dcs_param<0xC2, 0x14>(), "fail to write cmd_seq_pps_mic_off.\n"},
    {dcs_param<0x9D, 0x01>(), "fail to write cmd_seq_pps_dsc_en.\n"},
    {dcs_param<0x53, 0x28>(), "fail to send cmd_seq_dimming_ctrl.\n"},
};

// std::size keeps the count in step with the table, so a step can be added or removed without
// touching this record.
constexpr panel_code_init init = {
    "kl4fa3_lcd_init", "kl4fa3_lcd_init",     {true, PANEL_RESET_IO3D, "kl4fa3_lcd_reset"},
    init_steps,        std::size(init_steps),
};

}  // namespace

// Turns the revision in ctx->panel_id into a mask that selects the grouped steps, so panel_id must
// be set before this call. An unknown revision is logged but not refused; the init still runs with
// that mask.
int kl4fa3_lcd_init(struct tui_dsim_ctx *ctx) {
    uint32_t rev = panel_get_rev(ctx->panel_id);
    uint32_t mask = panel_rev_mask(rev);
    if (mask == PANEL_REV_MASK_UNKNOWN) {
        tui_log_error("unknown rev from panel (0x%x)\n", rev);
    }
    return panel_run_code_init(ctx, &init, mask);
}

int kl4fa3_lcd_enable_ombrix(struct tui_dsim_ctx *ctx) { return panel_display_on(ctx, "kl4fa3_lcd_enable_ombrix"); }

int kl4fa3_lcd_disble_ombrix(struct tui_dsim_ctx *ctx) { return panel_display_off(ctx, "kl4fa3_lcd_disble_ombrix"); }

// The level is handed on unchanged; this driver adds no range check of its own.
int kl4fa3_lcd_set_brightness(struct tui_dsim_ctx *ctx, int level) {
    return panel_set_brightness(ctx, level, "kl4fa3_lcd_set_brightness");
}
