// kl4fa3_jx5: table-driven, every row for every revision; the kl4fa3_jx5 settings with values
// of its own.
#include <iterator>

#include "panels/panel_drivers.h"
#include "panels/panel_ops.h"

namespace {

// Each B0 row names, in its last byte, the register that the next row writes, so such pairs must
// not be split. The repeated CB rows are not duplicates: 2D 21 goes to 1A and to 2C, and 04 28
// goes to 44 and to 4A. The F1 key rows open and close inside the F0 pair.
constexpr panel_cmd init_cmds[] = {
    dcs_short<0x11>(120),
    dcs_short<0x35>(),
    dcs_long<0x2A, 0x00, 0x00, 0x04, 0x37>(),
    dcs_long<0x2B, 0x00, 0x00, 0x09, 0x5F>(),
    dcs_long<0xF0, 0x5A, 0x5A>(),
    dcs_long<0xB0, 0x0E, 0xF2>(),
    dcs_long<0xF2, 0x04, 0xDC>(),
    dcs_long<0xB0, 0x05, 0xF6>(),
    dcs_param<0xF6, 0x00>(),
    dcs_long<0xB0, 0x1A, 0xCB>(),
    dcs_long<0xCB, 0x2D, 0x21>(),
    dcs_long<0xB0, 0x2C, 0xCB>(),
    dcs_long<0xCB, 0x2D, 0x21>(),
    dcs_long<0xB0, 0x3E, 0xCB>(),
    dcs_long<0xCB, 0x05, 0x19, 0x23, 0x23>(),
    dcs_long<0xB0, 0x44, 0xCB>(),
    dcs_long<0xCB, 0x04, 0x28>(),
    dcs_long<0xB0, 0x4A, 0xCB>(),
    dcs_long<0xCB, 0x04, 0x28>(),
    dcs_param<0x60, 0x00>(),
    dcs_long<0xB0, 0x27, 0xF2>(),
    dcs_param<0xF2, 0x00>(),
    dcs_param<0xF7, 0x0F>(),
    dcs_long<0xF1, 0x5A, 0x5A>(),
    dcs_long<0xB0, 0x28, 0xF2>(),
    dcs_param<0xF2, 0xCC>(),
    dcs_long<0xB0, 0x01, 0x33, 0x68>(),
    dcs_param<0x68, 0xCC>(),
    dcs_long<0xB0, 0x01, 0x34, 0x68>(),
    dcs_long<0x68, 0x21, 0xC6, 0xB3, 0x71>(),
    dcs_long<0xB0, 0x00, 0x28, 0xF2>(),
    dcs_param<0xF2, 0xC4>(),
    dcs_long<0xF1, 0xA5, 0xA5>(),
    dcs_long<0xF0, 0xA5, 0xA5>(),
    compression_mode<0x01>(),
    pps_cmd(pps_1080x2400.bytes, PANEL_PPS_LEN),
    dcs_param<0xC2, 0x14>(),
    dcs_param<0x9D, 0x01>(),
    dcs_param<0x53, 0x28>(),
};

// 0x29 is the standard DCS display-on command and 0x28 display-off; neither row asks for a wait.
constexpr panel_cmd enable_cmds[] = {dcs_short<0x29>()};
constexpr panel_cmd disable_cmds[] = {dcs_short<0x28>()};

// Worked out from ctx->panel_id on every call, so init, enable and disable all need panel_id to be
// set first.
uint32_t rev_of(const tui_dsim_ctx *ctx) { return panel_get_rev(ctx->panel_id); }

}  // namespace

// Passes the raw revision, not a mask as kl4fa3 does; panel_write_cmd_table is the function that
// turns a revision into a mask.
int kl4fa3_jx5_lcd_init(struct tui_dsim_ctx *ctx) {
    return panel_run_table_init(ctx, "kl4fa3_jx5_lcd_init", "kl4fa3_jx5_lcd_reset", rev_of(ctx), init_cmds,
                                std::size(init_cmds));
}

int kl4fa3_jx5_lcd_enable_ombrix(struct tui_dsim_ctx *ctx) {
    return panel_run_table_op(ctx, "kl4fa3_jx5_lcd_enable_ombrix", rev_of(ctx), enable_cmds, std::size(enable_cmds));
}

int kl4fa3_jx5_lcd_disable_ombrix(struct tui_dsim_ctx *ctx) {
    return panel_run_table_op(ctx, "kl4fa3_jx5_lcd_disable_ombrix", rev_of(ctx), disable_cmds, std::size(disable_cmds));
}

// Brightness does not go through a command table, so it needs no revision.
int kl4fa3_jx5_lcd_set_brightness(struct tui_dsim_ctx *ctx, int level) {
    return panel_set_brightness(ctx, level, "kl4fa3_jx5_lcd_set_brightness");
}
