// Sending panel command rows: one row, a revision-filtered command table, and the fixed steps
// of the code-driven panels.
#include <trusty/time.h>

#include "panels/panel_drivers.h"
#include "panels/panel_ops.h"
#include "secure_dpu_drv_log.h"
#include "sq410/dsim_packet.h"

namespace {

// Returned negated, so a malformed row gives -22 from panel_send_cmd.
constexpr int E_INVALID = 22;
constexpr uint64_t MAX_LONG_PACKET = 0xFFFF;
constexpr uint64_t NS_PER_MS = 1000000;

// Keeps the two faults apart for the table's log lines; panel_send_cmd folds both into one error
// code.
enum class row_fault { none, length, type };

// The bytes a row's type sends must be there: one for the short types, two for 0x15, and a
// long packet is bounded by the DSI word count.
row_fault check_row(const panel_cmd *cmd) {
    switch (cmd->type) {
    case PANEL_DT_DCS_SHORT:
    case PANEL_DT_COMPRESSION:
        return cmd->data != nullptr && cmd->len >= 1 ? row_fault::none : row_fault::length;
    case PANEL_DT_DCS_PARAM:
        return cmd->data != nullptr && cmd->len >= 2 ? row_fault::none : row_fault::length;
    case PANEL_DT_DCS_LONG:
    case PANEL_DT_PPS:
        // An empty long packet is valid even with a null pointer. A length of 65535 passes and
        // 65536 does not, which also makes the later cast to 32 bits lossless.
        return (cmd->data != nullptr || cmd->len == 0) && cmd->len <= MAX_LONG_PACKET ? row_fault::none
                                                                                      : row_fault::length;
    default:
        return row_fault::type;
    }
}

// Converts milliseconds to nanoseconds in 64 bits: 120 ms becomes 120,000,000. A zero delay makes
// no sleep call at all.
void wait_after(const panel_cmd *cmd) {
    if (cmd->delay_ms != 0) {
        trusty_nanosleep(0, 0, cmd->delay_ms * NS_PER_MS);
    }
}

}  // namespace

// Sends one row without waiting afterwards; delay_ms is left to the caller, as both loops below do
// with wait_after.
int panel_send_cmd(struct tui_dsim_ctx *ctx, const struct panel_cmd *cmd) {
    if (check_row(cmd) != row_fault::none) {
        return -E_INVALID;
    }
    switch (cmd->type) {
    case PANEL_DT_DCS_SHORT:
    case PANEL_DT_COMPRESSION:
        return tui_dsim_write_data(ctx, cmd->type, cmd->data[0], 0);
    case PANEL_DT_DCS_PARAM:
        return tui_dsim_write_data(ctx, cmd->type, cmd->data[0], cmd->data[1]);
    default:
        // Long types pass the address of the bytes and their count, where the short types pass the
        // byte values themselves.
        return tui_dsim_write_data(ctx, cmd->type, reinterpret_cast<uintptr_t>(cmd->data),
                                   static_cast<uint32_t>(cmd->len));
    }
}

// Takes a raw revision and makes the mask itself. An unknown revision is logged, and rows whose
// mask overlaps the unknown mask are still sent.
int panel_write_cmd_table(struct tui_dsim_ctx *ctx, uint32_t rev, const struct panel_cmd *cmds, uint64_t count) {
    uint32_t mask = panel_rev_mask(rev);
    if (mask == PANEL_REV_MASK_UNKNOWN) {
        tui_log_error("unknown rev from panel (0x%x)\n", rev & 0xFF);
    }
    for (uint64_t i = 0; i < count; i++) {
        const panel_cmd *cmd = &cmds[i];
        // Skipped rows are neither checked nor waited for, but they still count in the row numbers
        // that the log shows.
        if ((cmd->rev_mask & mask) == 0) {
            continue;
        }
        // Checked here as well as in panel_send_cmd, so that the log can say whether length or
        // type was at fault.
        switch (check_row(cmd)) {
        case row_fault::length:
            tui_log_error("%d cmd length is invalid.\n", static_cast<int>(i));
            return -1;
        case row_fault::type:
            tui_log_error("%d cmd has unsupported type: %d\n", static_cast<int>(i), static_cast<int>(cmd->type));
            return -1;
        case row_fault::none:
            break;
        }
        // Only negative results are failures. Rows already sent are not undone, so the panel keeps
        // a partial sequence.
        if (panel_send_cmd(ctx, cmd) < 0) {
            tui_log_error("fail to write %d cmd.\n", static_cast<int>(i));
            return -1;
        }
        wait_after(cmd);
    }
    return 0;
}

// Expects a mask, not a revision as the table function does.
int panel_send_steps(struct tui_dsim_ctx *ctx, const struct panel_step *steps, size_t count, uint32_t rev_mask) {
    for (size_t i = 0; i < count; i++) {
        const panel_step *step = &steps[i];
        if ((step->cmd.rev_mask & rev_mask) == 0) {
            continue;
        }
        if (panel_send_cmd(ctx, &step->cmd) < 0) {
            tui_log_error("%s", step->fail_msg);
            // A step marked only_logged does not stop the sequence, and its delay is still
            // observed.
            if (!step->only_logged) {
                return -1;
            }
        }
        wait_after(&step->cmd);
    }
    return 0;
}
