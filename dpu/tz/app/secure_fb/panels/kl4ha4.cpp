// kl4ha4: table-driven; revisions 0 to 10 take a longer sleep-out wait and rows of their own.
#include <iterator>

#include "panels/panel_drivers.h"
#include "panels/panel_ops.h"

namespace {

// Bits 0 to 5 of the mask, not revision numbers: panel_rev_mask decides which bit a revision gets.
constexpr uint32_t REV_0_TO_10 = 0x3F;
// The exact complement of REV_0_TO_10 (0x3F | 0xFFFFFFC0 = 0xFFFFFFFF, with no bit in common). A
// one-bit mask therefore matches just one of the two sleep-out rows, with its 120 or 130 ms wait;
// an overlap would send sleep out twice.
constexpr uint32_t REV_12_UP = 0xFFFFFFC0;

// B0 00 <offset> <register> sets where the next write to that register lands.
constexpr panel_cmd init_cmds[] = {
    pps_cmd(pps_1440x3120.bytes, PANEL_PPS_LEN),
    dcs_param<0x9D, 0x01>(),
    dcs_short<0x11>(120, REV_12_UP),
    dcs_short<0x11>(130, REV_0_TO_10),
    dcs_short<0x35>(),
    dcs_long<0xFC, 0x5A, 0x5A>(0, REV_0_TO_10),
    dcs_long<0xB0, 0x00, 0x0D, 0xFE>(0, REV_0_TO_10),
    dcs_param<0xFE, 0x00>(0, REV_0_TO_10),
    dcs_long<0xB0, 0x01, 0x37, 0x90>(0, REV_0_TO_10),
    dcs_param<0x90, 0x00>(0, REV_0_TO_10),
    dcs_long<0xFC, 0xA5, 0xA5>(0, REV_0_TO_10),
    dcs_long<0xF0, 0x5A, 0x5A>(),
    dcs_param<0xC3, 0x0C>(),
    dcs_long<0xB0, 0x00, 0x58, 0x69>(0, REV_0_TO_10),
    dcs_param<0x69, 0x01>(0, REV_0_TO_10),
    dcs_long<0xB0, 0x00, 0x0B, 0xC5>(),
    dcs_param<0xC5, 0x00>(),
    dcs_long<0xB0, 0x00, 0x22, 0xB9>(),
    dcs_long<0xB9, 0xB1, 0xA1>(),
    dcs_long<0xB0, 0x00, 0x39, 0xB9>(),
    dcs_param<0xB9, 0x05>(),
    dcs_long<0xB0, 0x00, 0x10, 0xF2>(),
    dcs_param<0xF2, 0x00>(),
    dcs_long<0xB0, 0x00, 0x2C, 0xF2>(),
    dcs_param<0xF2, 0x01>(),
    dcs_long<0xB0, 0x00, 0x10, 0xBD>(),
    dcs_param<0xBD, 0x00>(),
    dcs_long<0xB0, 0x00, 0x21, 0xBD>(),
    dcs_long<0xBD, 0x03, 0x00, 0x09, 0x00>(),
    dcs_long<0xB0, 0x00, 0x31, 0xBD>(),
    dcs_param<0xBD, 0x01>(),
    dcs_long<0xB0, 0x00, 0x0E, 0xC5>(),
    dcs_param<0xC5, 0x01>(),
    dcs_long<0xB0, 0x00, 0x12, 0xC5>(),
    dcs_param<0xC5, 0x02>(),
    dcs_long<0xB0, 0x00, 0x3A, 0xB9>(),
    dcs_param<0xB9, 0x00>(),
    dcs_long<0xB0, 0x00, 0x14, 0xF2>(),
    dcs_param<0xF2, 0x02>(),
    dcs_param<0xAB, 0x83>(),
    dcs_param<0xBD, 0x21>(),
    dcs_param<0x60, 0x01>(),
    dcs_param<0xF7, 0x0F>(),
    dcs_long<0xF0, 0xA5, 0xA5>(),
    dcs_long<0x2A, 0x00, 0x00, 0x05, 0x9F>(),
    dcs_long<0x2B, 0x00, 0x00, 0x0C, 0x2F>(),
    dcs_param<0x53, 0x28>(),
    dcs_long<0x51, 0x02, 0x50>(),
};

// Holds display-on only. Sleep out is in init_cmds, so a panel put to sleep by disable_cmds needs
// the init again before this is enough.
constexpr panel_cmd enable_cmds[] = {dcs_short<0x29>()};

// Unlike the other table-driven panels here, this one also enters sleep with 0x10 after
// display-off. The waits add up to 20 + 100 = 120 ms for every revision. The FC key rows and the
// FE write between them share one mask, so a revision that opens the key also closes it. The init
// writes 00 to the same FE offset where this table writes 02.
constexpr panel_cmd disable_cmds[] = {
    dcs_short<0x28>(20),
    dcs_long<0xFC, 0x5A, 0x5A>(0, REV_0_TO_10),
    dcs_short<0x10>(100),
    dcs_long<0xB0, 0x00, 0x0D, 0xFE>(0, REV_0_TO_10),
    dcs_param<0xFE, 0x02>(0, REV_0_TO_10),
    dcs_long<0xFC, 0xA5, 0xA5>(0, REV_0_TO_10),
};

// Selects between the masked rows in both init and disable, so a wrong panel_id changes the
// commands sent and not just the log.
uint32_t rev_of(const tui_dsim_ctx *ctx) { return panel_get_rev(ctx->panel_id); }

}  // namespace

int kl4ha4_lcd_init(struct tui_dsim_ctx *ctx) {
    return panel_run_table_init(ctx, "kl4ha4_lcd_init", "kl4ha4_lcd_reset", rev_of(ctx), init_cmds,
                                std::size(init_cmds));
}

int kl4ha4_lcd_enable_ombrix(struct tui_dsim_ctx *ctx) {
    return panel_run_table_op(ctx, "kl4ha4_lcd_enable_ombrix", rev_of(ctx), enable_cmds, std::size(enable_cmds));
}

// Blocks the caller for the waits in disable_cmds.
int kl4ha4_lcd_disable_ombrix(struct tui_dsim_ctx *ctx) {
    return panel_run_table_op(ctx, "kl4ha4_lcd_disable_ombrix", rev_of(ctx), disable_cmds, std::size(disable_cmds));
}

int kl4ha4_lcd_set_brightness(struct tui_dsim_ctx *ctx, int level) {
    return panel_set_brightness(ctx, level, "kl4ha4_lcd_set_brightness");
}
