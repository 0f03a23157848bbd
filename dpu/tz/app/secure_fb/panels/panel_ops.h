// What the panel drivers share: command rows written as constant data, the fixed steps of the
// code-driven panels, the reset step, brightness and display on/off.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "panels/panel_config.h"
#include "sq410/dsim_ctx.h"

#define PANEL_REV_ALL 0xFFFFFFFFu

// MIPI-DSI data types the panel commands use.
#define PANEL_DT_DCS_SHORT 0x05
#define PANEL_DT_COMPRESSION 0x07
#define PANEL_DT_DCS_PARAM 0x15
#define PANEL_DT_DCS_LONG 0x39
#define PANEL_DT_PPS 0x0A

// One constant array per distinct byte sequence, so a row can name its bytes in place.
template <uint8_t... B>
inline constexpr uint8_t panel_bytes[] = {B...};

// A DCS command without parameter (type 0x05).
template <uint8_t Cmd>
constexpr panel_cmd dcs_short(uint32_t delay_ms = 0, uint32_t rev_mask = PANEL_REV_ALL) {
    return {PANEL_DT_DCS_SHORT, panel_bytes<Cmd>, 1, delay_ms, rev_mask};
}

// A DCS command with one parameter (type 0x15).
template <uint8_t Cmd, uint8_t Param>
constexpr panel_cmd dcs_param(uint32_t delay_ms = 0, uint32_t rev_mask = PANEL_REV_ALL) {
    return {PANEL_DT_DCS_PARAM, panel_bytes<Cmd, Param>, 2, delay_ms, rev_mask};
}

// A DCS long write (type 0x39): command byte, then its parameters.
template <uint8_t... B>
constexpr panel_cmd dcs_long(uint32_t delay_ms = 0, uint32_t rev_mask = PANEL_REV_ALL) {
    return {PANEL_DT_DCS_LONG, panel_bytes<B...>, sizeof...(B), delay_ms, rev_mask};
}

// The compression mode command (type 0x07); 0x01 turns decompression on.
template <uint8_t Mode>
constexpr panel_cmd compression_mode(uint32_t rev_mask = PANEL_REV_ALL) {
    return {PANEL_DT_COMPRESSION, panel_bytes<Mode>, 1, 0, rev_mask};
}

// A picture parameter set (type 0x0A) of len bytes.
constexpr panel_cmd pps_cmd(const uint8_t *pps, uint64_t len, uint32_t rev_mask = PANEL_REV_ALL) {
    return {PANEL_DT_PPS, pps, len, 0, rev_mask};
}

// VESA DSC picture parameter sets of the panels; some panels take only the first 89 bytes.
#define PANEL_PPS_LEN 128
#define PANEL_PPS_SHORT_LEN 89
struct panel_pps {
    uint8_t bytes[PANEL_PPS_LEN];
};
extern const struct panel_pps pps_kl4ha2_1080x2340;
extern const struct panel_pps pps_kl4ha2_1440x3040;
extern const struct panel_pps pps_1440x3120;  // kl4ha3, kl4ha4
extern const struct panel_pps pps_1080x2400;  // the kl4fa3 family and kl4fa5
extern const struct panel_pps pps_rm5120;
extern const struct panel_pps pps_tq3310;

// Sends the packet of one row; the result of the DSI write, -22 for a row whose type is not a
// panel command type or whose bytes do not hold what its type sends.
int panel_send_cmd(struct tui_dsim_ctx *ctx, const struct panel_cmd *cmd);

// One fixed step of a code-driven panel: its packet (with the wait after it and the revisions
// it is sent for) and the message logged when it cannot be sent.
struct panel_step {
    struct panel_cmd cmd;
    const char *fail_msg;
    bool only_logged = false;  // a failure is logged and the sequence goes on
};

// Sends the steps whose revision mask shares a bit with rev_mask, in order; -1 after the
// message of the first step that fails.
int panel_send_steps(struct tui_dsim_ctx *ctx, const struct panel_step *steps, size_t count, uint32_t rev_mask);

template <size_t N>
int panel_send_steps(struct tui_dsim_ctx *ctx, const panel_step (&steps)[N], uint32_t rev_mask = PANEL_REV_ALL) {
    return panel_send_steps(ctx, steps, N, rev_mask);
}

// The GPIO word that holds a panel's reset line (bit 1).
enum panel_reset_line {
    PANEL_RESET_GPIO_3B,  // word 0x24 of region 0x3B (reset_gpio_regs)
    PANEL_RESET_IO3D,     // word 0x84 of region 0x3D (io3d_regs)
};

// Pulses the reset line unless it is already high; logged under name.
void panel_reset(struct tui_dsim_ctx *ctx, enum panel_reset_line line, const char *name);

// Set display brightness, display on and display off; fn names the panel operation in the
// failure line.
int panel_set_brightness(struct tui_dsim_ctx *ctx, int level, const char *fn);
int panel_display_on(struct tui_dsim_ctx *ctx, const char *fn);
int panel_display_off(struct tui_dsim_ctx *ctx, const char *fn);

// The reset line of a panel and the name its reset step logs; line unused without one.
struct panel_reset_step {
    bool present;
    enum panel_reset_line line;
    const char *name;
};

// Init of a code-driven panel: entry line, reset step, the steps for rev_mask, exit line; on a
// failure the step's message and fail_name's line, -1.
struct panel_code_init {
    const char *name;       // "%s +" and "%s -"
    const char *fail_name;  // "failed to do %s()"
    struct panel_reset_step reset;
    const struct panel_step *steps;
    size_t count;
};
int panel_run_code_init(struct tui_dsim_ctx *ctx, const struct panel_code_init *init, uint32_t rev_mask);

// Init of a table-driven panel (reset on region 0x3B): entry line, reset step, the table, exit
// line; -1 after fn's failure line when the table did not go through.
int panel_run_table_init(struct tui_dsim_ctx *ctx, const char *fn, const char *reset_name, uint32_t rev,
                         const struct panel_cmd *cmds, uint64_t count);

// enable or disable of a table-driven panel: the table, then fn's failure line when it did not
// go through.
int panel_run_table_op(struct tui_dsim_ctx *ctx, const char *fn, uint32_t rev, const struct panel_cmd *cmds,
                       uint64_t count);
