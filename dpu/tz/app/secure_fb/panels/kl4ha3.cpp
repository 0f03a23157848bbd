// kl4ha3: code-driven; its picture parameter set and DSC enable go before sleep out.
#include <iterator>

#include "panels/panel_drivers.h"
#include "panels/panel_ops.h"

namespace {

// There is no compression_mode row here; the 9D write is the step that turns DSC on. The address
// rows end at 0x059F = 1439 and 0x0C2F = 3119, matching the 1440 x 3120 parameter set. Each B0 row
// must stay directly before the write it places, such as 00 21 BD before the long BD row. Two
// steps, C3 0C and BD 21, share the text cmd_seq_freq_mode_set, so that message alone does not
// identify the row. The F7 update has to follow the 60 row and come before the F0 key is closed.
constexpr panel_step init_steps[] = {
    {pps_cmd(pps_1440x3120.bytes, PANEL_PPS_LEN), "fail to write cmd_seq_pps_setting.\n"},
    {dcs_param<0x9D, 0x01>(), "fail to write cmd_seq_dsc_en.\n"},
    {dcs_short<0x11>(120), "fail to send cmd_seq_sleep_out.\n"},
    {dcs_short<0x35>(), "fail to send cmd_seq_te_on.\n"},
    {dcs_long<0xF0, 0x5A, 0x5A>(), "fail to write cmd_seq_test_key_on_f0.\n"},
    {dcs_param<0xC3, 0x0C>(), "fail to write cmd_seq_freq_mode_set.\n"},
    {dcs_long<0xB0, 0x00, 0x22, 0xB9>(), "fail to write cmd_seq_global_tsp_sync.\n"},
    {dcs_long<0xB9, 0xB1, 0xA1>(), "fail to write cmd_seq_tsp_sync_on.\n"},
    {dcs_long<0x2A, 0x00, 0x00, 0x05, 0x9F>(), "fail to write cmd_seq_caset command.\n"},
    {dcs_long<0x2B, 0x00, 0x00, 0x0C, 0x2F>(), "fail to write cmd_seq_paset command.\n"},
    {dcs_param<0x53, 0x28>(), "fail to send cmd_seq_dimming_ctrl command.\n"},
    {dcs_long<0xBD, 0x21, 0x82>(), "fail to write cmd_seq_fast_exit_0.\n"},
    {dcs_long<0xB0, 0x00, 0x10, 0xBD>(), "fail to write cmd_seq_fast_exit_1.\n"},
    {dcs_param<0xBD, 0x00>(), "fail to write cmd_seq_fast_exit_2.\n"},
    {dcs_long<0xB0, 0x00, 0x21, 0xBD>(), "fail to write cmd_seq_fast_exit_3.\n"},
    {dcs_long<0xBD, 0x03, 0x00, 0x09, 0x00, 0x21, 0x00, 0x21, 0x00, 0x21, 0x00, 0x21, 0x00, 0x21, 0x00, 0x00, 0x00,
              0x03, 0x00, 0x06, 0x00, 0x09, 0x00, 0x0C, 0x00, 0x0F, 0x00, 0x0F, 0x00, 0x0F>(),
     "fail to write cmd_seq_fast_exit_4.\n"},
    {dcs_long<0xB0, 0x00, 0x39, 0xB9>(), "fail to write cmd_seq_global_tsp_sync_freq.\n"},
    {dcs_long<0xB9, 0x05>(), "fail to write cmd_seq_tsp_sync_freq_60hz.\n"},
    {dcs_param<0xBD, 0x21>(), "fail to write cmd_seq_freq_mode_set.\n"},
    {dcs_param<0x60, 0x01>(), "fail to write SEQ_MANUAL_FREQ_60HZ.\n"},
    {dcs_param<0xF7, 0x0F>(), "fail to write cmd_seq_freq_update_key.\n"},
    {dcs_long<0xF0, 0xA5, 0xA5>(), "fail to write cmd_seq_test_key_off_f0.\n"},
};

// This panel is reset through PANEL_RESET_GPIO_3B, while the other code-driven panels here use
// PANEL_RESET_IO3D, so the record cannot be copied between them as it is.
constexpr panel_code_init init = {
    "kl4ha3_lcd_init", "kl4ha3_lcd_init",     {true, PANEL_RESET_GPIO_3B, "kl4ha3_lcd_reset"},
    init_steps,        std::size(init_steps),
};

}  // namespace

// Every step goes out whatever the revision, so ctx->panel_id is not consulted here.
int kl4ha3_lcd_init(struct tui_dsim_ctx *ctx) { return panel_run_code_init(ctx, &init, PANEL_REV_ALL); }

int kl4ha3_lcd_enable_ombrix(struct tui_dsim_ctx *ctx) { return panel_display_on(ctx, "kl4ha3_lcd_enable_ombrix"); }

int kl4ha3_lcd_disble_ombrix(struct tui_dsim_ctx *ctx) { return panel_display_off(ctx, "kl4ha3_lcd_disble_ombrix"); }

// Forwards the level as given, with this function's name for the log.
int kl4ha3_lcd_set_brightness(struct tui_dsim_ctx *ctx, int level) {
    return panel_set_brightness(ctx, level, "kl4ha3_lcd_set_brightness");
}
