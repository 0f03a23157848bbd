// rm5120: code-driven, no reset line; compression and its 89-byte parameter set go before sleep
// out.
#include <iterator>

#include "panels/panel_drivers.h"
#include "panels/panel_ops.h"

namespace {

// Brings up the rm5120 by handing a constant step list to the shared init runner; the other
// operations each send one command through the shared helpers. Steps go out in array order and the
// first failure ends the init, as none is marked only_logged. The D0, B0 and CC writes must stay
// between the F0 and FC key-on and key-off steps. The address window covers columns 0 to 0x437
// (1079) and rows 0 to 0x833 (2099), matching the 1080x2100 record.
constexpr panel_step init_steps[] = {
    {dcs_param<0x9D, 0x01>(), "fail to send cmd_seq_pps_dsc_en command.\n"},
    {pps_cmd(pps_rm5120.bytes, PANEL_PPS_SHORT_LEN), "fail to write cmd_seq_pps_setting.\n"},
    {dcs_long<0xF0, 0x5A, 0x5A>(), "fail to write cmd_seq_test_key_on_f0.\n"},
    {dcs_long<0xFC, 0x5A, 0x5A>(), "fail to write cmd_seq_test_key_on_f1.\n"},
    {dcs_param<0xD0, 0x08>(), "fail to send cmd_seq_d0 command.\n"},
    {dcs_param<0xB0, 0x7E>(), "fail to send cmd_seq_global_param command.\n"},
    {dcs_param<0xCC, 0xC2>(), "fail to send cmd_seq_dither_ip_on command.\n"},
    {dcs_long<0xF0, 0xA5, 0xA5>(), "fail to write cmd_seq_test_key_off_f0.\n"},
    {dcs_long<0xFC, 0xA5, 0xA5>(), "fail to write cmd_seq_test_key_off_f1.\n"},
    {dcs_short<0x11>(10), "fail to write cmd_seq_sleep_out.\n"},
    {dcs_short<0x35>(), "fail to write cmd_seq_te_on.\n"},
    {dcs_long<0x2A, 0x00, 0x00, 0x04, 0x37>(), "fail to write cmd_seq_caset_setting.\n"},
    {dcs_long<0x2B, 0x00, 0x00, 0x08, 0x33>(), "fail to write cmd_seq_paset_setting.\n"},
    {dcs_param<0x53, 0x28>(), "fail to send cmd_seq_dimming_ctrl command.\n"},
};

// With present false, the runner reads neither the reset line nor the null name.
constexpr panel_code_init init = {
    "rm5120_lcd_init", "rm5120_lcd_init", {false, PANEL_RESET_GPIO_3B, nullptr}, init_steps, std::size(init_steps),
};

}  // namespace

int rm5120_lcd_init(struct tui_dsim_ctx *ctx) { return panel_run_code_init(ctx, &init, PANEL_REV_ALL); }

// Sends display on alone, so sleep out must already have been done by init.
int rm5120_lcd_enable_ombrix(struct tui_dsim_ctx *ctx) { return panel_display_on(ctx, "rm5120_lcd_enable_ombrix"); }

int rm5120_lcd_disble_ombrix(struct tui_dsim_ctx *ctx) { return panel_display_off(ctx, "rm5120_lcd_disble_ombrix"); }

int rm5120_lcd_set_brightness(struct tui_dsim_ctx *ctx, int level) {
    return panel_set_brightness(ctx, level, "rm5120_lcd_set_brightness");
}
