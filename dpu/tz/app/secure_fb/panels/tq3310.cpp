// tq3310: code-driven, no reset line; it lets the panel settle for 110 ms after its last step.
#include <trusty/time.h>

#include "panels/panel_drivers.h"
#include "panels/panel_ops.h"
#include "secure_dpu_drv_log.h"

namespace {

// Brings up the tq3310 from a constant step list, then holds the caller until the panel has
// settled. Init calls the step sender itself instead of the shared runner because of this wait;
// the other operations each send one command through the shared helpers.
constexpr uint64_t SETTLE_NS = 110 * 1000000ull;

// Sleep out leads and is followed by a 10 ms wait. The B9, B0 and 60 writes need to stay between
// the two F0 key steps.
constexpr panel_step init_steps[] = {
    {dcs_short<0x11>(10), "fail to write cmd_seq_sleep_out.\n"},
    {compression_mode<0x01>(), "fail to write cmd_seq_dsc_dec_on.\n"},
    {pps_cmd(pps_tq3310.bytes, PANEL_PPS_SHORT_LEN), "fail to write cmd_seq_pps_setting.\n"},
    {dcs_param<0xF7, 0x07>(), "fail to send cmd_seq_ltps_update command.\n"},
    {dcs_short<0x35>(), "fail to write cmd_seq_te_on.\n"},
    {dcs_long<0xF0, 0x5A, 0x5A>(), "fail to write cmd_seq_test_key_on_f0.\n"},
    {dcs_long<0xB9, 0x01, 0x06, 0xE5, 0x06, 0xFB, 0x00, 0x00, 0x00, 0x00, 0x11, 0x01, 0x03>(),
     "fail to write cmd_seq_tsp_sync_en.\n"},
    {dcs_param<0xB0, 0x01>(), "fail to send cmd_seq_golb_para command.\n"},
    {dcs_param<0x60, 0x08>(), "fail to send cmd_seq_60_hz command.\n"},
    {dcs_param<0xF7, 0x07>(), "fail to send cmd_seq_ltps_update command.\n"},
    {dcs_long<0xF0, 0xA5, 0xA5>(), "fail to write cmd_seq_test_key_off_f0.\n"},
    {dcs_long<0x2A, 0x00, 0x00, 0x07, 0x2F>(), "fail to write cmd_seq_caset_setting.\n"},
    {dcs_long<0x2B, 0x00, 0x00, 0x08, 0x9F>(), "fail to write cmd_seq_paset_setting.\n"},
    {dcs_param<0x53, 0x28>(), "fail to send cmd_seq_dimming_ctrl command.\n"},
};

}  // namespace

int tq3310_lcd_init(struct tui_dsim_ctx *ctx) {
    tui_log_debug("%s +\n", "tq3310_lcd_init");
    // The array overload takes the step count from init_steps and sends for all revisions.
    if (panel_send_steps(ctx, init_steps) != 0) {
        tui_log_error("failed to do %s()\n", "tq3310_lcd_init");
        return -1;
    }
    // Reached only when every step was sent; a failed init returns at once without the wait.
    trusty_nanosleep(0, 0, SETTLE_NS);
    return 0;
}

int tq3310_lcd_enable_ombrix(struct tui_dsim_ctx *ctx) { return panel_display_on(ctx, "tq3310_lcd_enable_ombrix"); }

// Only turns the display off; no sleep command or reset follows.
int tq3310_lcd_disble_ombrix(struct tui_dsim_ctx *ctx) { return panel_display_off(ctx, "tq3310_lcd_disble_ombrix"); }

int tq3310_lcd_set_brightness(struct tui_dsim_ctx *ctx, int level) {
    return panel_set_brightness(ctx, level, "tq3310_lcd_set_brightness");
}
