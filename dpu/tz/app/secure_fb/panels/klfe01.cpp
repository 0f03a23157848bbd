// klfe01: code-driven, without compression.
#include <iterator>

#include "panels/panel_drivers.h"
#include "panels/panel_ops.h"

namespace {

// Sleep out is followed by a wait of only 10 ms, against 120 ms or more in the other panels'
// tables. The B0, B7 and EB writes must stay between the F0 key rows; the address and 53 rows are
// sent after the key is closed. The address rows end at 0x0437 = 1079 and 0x0923 = 2339, so the
// area is 1080 x 2340.
constexpr panel_step init_steps[] = {
    {dcs_short<0x11>(10), "fail to send cmd_seq_sleep_out.\n"},
    {dcs_long<0xF0, 0x5A, 0x5A>(), "fail to write cmd_seq_test_key_on_f0.\n"},
    {dcs_param<0xB0, 0x07>(), "fail to send cmd_seq_test_dimming command.\n"},
    {dcs_param<0xB7, 0x08>(), "fail to send cmd_seq_dimming_speed_setting command.\n"},
    {dcs_short<0x35>(), "fail to send cmd_seq_te_on.\n"},
    {dcs_long<0xEB, 0x17, 0x41, 0x92, 0x0E, 0x10, 0x86, 0x5A>(), "fail to write cmd_seq_mic_setting.\n"},
    {dcs_long<0xF0, 0xA5, 0xA5>(), "fail to write cmd_seq_test_key_off_f0.\n"},
    {dcs_long<0x2A, 0x00, 0x00, 0x04, 0x37>(), "fail to write cmd_seq_caset_setting.\n"},
    {dcs_long<0x2B, 0x00, 0x00, 0x09, 0x23>(), "fail to write cmd_seq_paset_setting.\n"},
    {dcs_param<0x53, 0x28>(), "fail to send cmd_seq_set_write_ctrl_disp command.\n"},
};

// The step count is taken from the array itself, so the table can change length freely.
constexpr panel_code_init init = {
    "klfe01_lcd_init", "klfe01_lcd_init",     {true, PANEL_RESET_IO3D, "klfe01_lcd_reset"},
    init_steps,        std::size(init_steps),
};

}  // namespace

// No step has a revision mask, so the full mask is passed and panel_id is not read.
int klfe01_lcd_init(struct tui_dsim_ctx *ctx) { return panel_run_code_init(ctx, &init, PANEL_REV_ALL); }

int klfe01_lcd_enable_ombrix(struct tui_dsim_ctx *ctx) { return panel_display_on(ctx, "klfe01_lcd_enable_ombrix"); }

int klfe01_lcd_disble_ombrix(struct tui_dsim_ctx *ctx) { return panel_display_off(ctx, "klfe01_lcd_disble_ombrix"); }

int klfe01_lcd_set_brightness(struct tui_dsim_ctx *ctx, int level) {
    return panel_set_brightness(ctx, level, "klfe01_lcd_set_brightness");
}
