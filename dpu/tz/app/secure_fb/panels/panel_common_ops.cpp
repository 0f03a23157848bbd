// Brightness, display on and off, and the shapes of the panels' init operations.
#include "panels/panel_drivers.h"
#include "panels/panel_ops.h"
#include "secure_dpu_drv_log.h"

namespace {

// Sends one command; on failure logs its message and the operation's line.
int send_or_log(struct tui_dsim_ctx *ctx, const panel_cmd &cmd, const char *fail_msg, const char *fn) {
    // A negative result, such as -22 for a malformed row, becomes -1; zero or above counts as
    // sent.
    if (panel_send_cmd(ctx, &cmd) < 0) {
        tui_log_error("%s", fail_msg);
        tui_log_error("failed to do %s()\n", fn);
        return -1;
    }
    return 0;
}

}  // namespace

// Takes the low 16 bits of level without clamping: 1023 (0x3FF) goes out as 51 03 FF. The caller
// keeps level within the panel's max_brightness.
int panel_set_brightness(struct tui_dsim_ctx *ctx, int level, const char *fn) {
    // Set display brightness takes the level high byte first.
    const uint8_t bytes[3] = {0x51, static_cast<uint8_t>(level >> 8), static_cast<uint8_t>(level)};
    // The row points at the local bytes array, so it must not outlive this call.
    const panel_cmd cmd = {PANEL_DT_DCS_LONG, bytes, sizeof(bytes), 0, PANEL_REV_ALL};
    return send_or_log(ctx, cmd, "fail to send SEQ_SET_BRIGHTNESS command.\n", fn);
}

int panel_display_on(struct tui_dsim_ctx *ctx, const char *fn) {
    return send_or_log(ctx, dcs_short<0x29>(), "fail to send cmd_seq_display_on.\n", fn);
}

int panel_display_off(struct tui_dsim_ctx *ctx, const char *fn) {
    return send_or_log(ctx, dcs_short<0x28>(), "fail to send cmd_seq_display_off.\n", fn);
}

// Takes a ready revision mask, unlike the table variants, which take the revision itself.
int panel_run_code_init(struct tui_dsim_ctx *ctx, const struct panel_code_init *init, uint32_t rev_mask) {
    tui_log_debug("%s +\n", init->name);
    // The reset comes before the first packet, since a pulse later would undo what the steps had
    // set. It reports no result, so the steps run either way.
    if (init->reset.present) {
        panel_reset(ctx, init->reset.line, init->reset.name);
    }
    if (panel_send_steps(ctx, init->steps, init->count, rev_mask) != 0) {
        tui_log_error("failed to do %s()\n", init->fail_name);
        return -1;
    }
    tui_log_debug("%s -\n", init->name);
    return 0;
}

int panel_run_table_init(struct tui_dsim_ctx *ctx, const char *fn, const char *reset_name, uint32_t rev,
                         const struct panel_cmd *cmds, uint64_t count) {
    tui_log_debug("%s +\n", fn);
    panel_reset(ctx, PANEL_RESET_GPIO_3B, reset_name);
    // The result is held so that the exit line is logged on failure too, ahead of the failure
    // line.
    int rc = panel_write_cmd_table(ctx, rev, cmds, count);
    tui_log_debug("%s -\n", fn);
    if (rc != 0) {
        tui_log_error("failed to do %s()\n", fn);
        return -1;
    }
    return 0;
}

// Leaves the reset line alone, so the panel keeps the state its init gave it.
int panel_run_table_op(struct tui_dsim_ctx *ctx, const char *fn, uint32_t rev, const struct panel_cmd *cmds,
                       uint64_t count) {
    if (panel_write_cmd_table(ctx, rev, cmds, count) != 0) {
        tui_log_error("failed to do %s()\n", fn);
        return -1;
    }
    return 0;
}
