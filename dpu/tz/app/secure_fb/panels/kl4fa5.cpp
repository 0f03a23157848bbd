// kl4fa5: table-driven; every row is sent for every revision.
#include <iterator>

#include "panels/panel_drivers.h"
#include "panels/panel_ops.h"

namespace {

// The two 6D writes are placed by the B0 rows before them: CC goes to offset 7 and the four bytes
// 21 C6 B1 63 start at offset 8, right behind it. Both need the F1 key rows around them, and the
// 60 and F7 rows need the F0 pair.
constexpr panel_cmd init_cmds[] = {
    dcs_short<0x11>(120),
    dcs_short<0x35>(),
    dcs_long<0x2A, 0x00, 0x00, 0x04, 0x37>(),
    dcs_long<0x2B, 0x00, 0x00, 0x09, 0x5F>(),
    dcs_long<0xF0, 0x5A, 0x5A>(),
    dcs_long<0x60, 0x08, 0x00>(),
    dcs_param<0xF7, 0x0F>(),
    dcs_long<0xF1, 0x5A, 0x5A>(),
    dcs_long<0xB0, 0x00, 0x07, 0x6D>(),
    dcs_param<0x6D, 0xCC>(),
    dcs_long<0xB0, 0x00, 0x08, 0x6D>(),
    dcs_long<0x6D, 0x21, 0xC6, 0xB1, 0x63>(),
    dcs_long<0xF1, 0xA5, 0xA5>(),
    dcs_long<0xF0, 0xA5, 0xA5>(),
    compression_mode<0x01>(),
    pps_cmd(pps_1080x2400.bytes, PANEL_PPS_LEN),
    dcs_param<0xC2, 0x14>(),
    dcs_param<0x9D, 0x01>(),
    dcs_param<0x53, 0x20>(),
};

// Separate one-row tables, so that enable and disable run through the same table code as init.
constexpr panel_cmd enable_cmds[] = {dcs_short<0x29>()};
constexpr panel_cmd disable_cmds[] = {dcs_short<0x28>()};

// Needs ctx->panel_id to be filled in before any operation that uses a table.
uint32_t rev_of(const tui_dsim_ctx *ctx) { return panel_get_rev(ctx->panel_id); }

}  // namespace

int kl4fa5_lcd_init(struct tui_dsim_ctx *ctx) {
    return panel_run_table_init(ctx, "kl4fa5_lcd_init", "kl4fa5_lcd_reset", rev_of(ctx), init_cmds,
                                std::size(init_cmds));
}

int kl4fa5_lcd_enable_ombrix(struct tui_dsim_ctx *ctx) {
    return panel_run_table_op(ctx, "kl4fa5_lcd_enable_ombrix", rev_of(ctx), enable_cmds, std::size(enable_cmds));
}

int kl4fa5_lcd_disable_ombrix(struct tui_dsim_ctx *ctx) {
    return panel_run_table_op(ctx, "kl4fa5_lcd_disable_ombrix", rev_of(ctx), disable_cmds, std::size(disable_cmds));
}

// Leaves any limit on the level to the shared helper.
int kl4fa5_lcd_set_brightness(struct tui_dsim_ctx *ctx, int level) {
    return panel_set_brightness(ctx, level, "kl4fa5_lcd_set_brightness");
}
