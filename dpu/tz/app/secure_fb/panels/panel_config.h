// The panels the secure display drives: their link, timing and PLL records, the ids they answer
// with, their revisions, and the command row the panel command tables are made of.
#pragma once

#include <stdint.h>

struct tui_dsim_ctx;

// Index into panel_config_table.
enum tui_dpu_panel_type_e {
    TUI_PANEL_NONE = 0,  // the kl4ha2 record: brings the link up to read an unknown panel's id
    TUI_PANEL_VT2940 = 1,
    TUI_PANEL_KL4HA2 = 2,
    TUI_PANEL_KL4HA2_B = 3,
    TUI_PANEL_KL4HA3 = 4,
    TUI_PANEL_KL4HA3_B = 5,
    TUI_PANEL_KL4HA4 = 6,
    TUI_PANEL_KL4FA3 = 7,
    TUI_PANEL_KL4FA3_ZB7 = 8,
    TUI_PANEL_KL4FA3_QV5 = 9,
    TUI_PANEL_KL4FA3_JX5 = 10,
    TUI_PANEL_KL4FA5 = 11,
    TUI_PANEL_KLFE01 = 12,
    TUI_PANEL_RM5120 = 13,
    TUI_PANEL_TQ3310 = 14,
    TUI_PANEL_TYPE_COUNT = 15,
};

struct panel_config {
    uint32_t fps;
    uint32_t mode;  // 0 video, 1 command
    uint32_t data_lanes;
    uint32_t cmd_value;
    uint32_t hs_clk;   // Mbps per lane
    uint32_t esc_clk;  // MHz, requested
    uint32_t clk_reserved;
    uint32_t word_clk;
    uint32_t dsc_en;  // low byte tested
    uint32_t dsc_cnt;
    uint32_t dsc_slice_num;
    uint32_t dsc_slice_w;  // users compute ceil(xres / dsc_slice_num)
    uint32_t dsc_slice_h;
    // 0 keeps the encoder default: [0] initial decoder delay, [1] first-line BPG offset, then
    // minimum QP, maximum QP and BPG offset of rate-control ranges 9 to 14, six each.
    int32_t dsc_ext[20];
    uint32_t yres;
    uint32_t v_porch_a;
    uint32_t v_sync_width;
    uint32_t v_porch_b;
    uint32_t xres;
    uint32_t h_porch_a;
    uint32_t h_sync_width;
    uint32_t h_porch_b;
    uint32_t timing_ext[3];
    uint32_t pll_p;
    uint32_t pll_m;
    uint32_t pll_s;
    uint32_t pll_k;  // low 16 bits
    uint32_t pll_ext[10];
    uint32_t pll_ext_en;  // low byte non-zero: program pll_ext
    uint32_t max_brightness;
    // Each returns 0 or -1; set_brightness sends the low 16 bits of its level.
    int (*init)(struct tui_dsim_ctx *ctx);
    int (*enable)(struct tui_dsim_ctx *ctx);
    int (*disable)(struct tui_dsim_ctx *ctx);
    int (*set_brightness)(struct tui_dsim_ctx *ctx, int level);
};

extern const struct panel_config *const panel_config_table[TUI_PANEL_TYPE_COUNT];

struct panel_id_entry {
    uint32_t id;  // byte 0 | byte 1 << 8 | byte 2 << 16 of the panel's answer to DCS read 0x04
    uint32_t panel_type;
};

#define PANEL_ID_TABLE_COUNT 93
extern const struct panel_id_entry panel_id_table[PANEL_ID_TABLE_COUNT];

// The type of the first panel_id_table record with this id; false when none has it.
bool panel_lookup_type(uint32_t id, uint32_t *panel_type);

// Revision of a panel from its id: the standard rule and the vt2940 rule.
uint32_t panel_get_rev(uint32_t id);
uint32_t vt2940_get_rev(uint32_t id);

#define PANEL_REV_MASK_UNKNOWN 0x80000000u
// Mask bit of the revision in the low byte of rev; PANEL_REV_MASK_UNKNOWN for one not listed.
uint32_t panel_rev_mask(uint32_t rev);

// One row of a panel command table.
struct panel_cmd {
    uint32_t type;        // 0x05, 0x07, 0x15, 0x39 or 0x0A
    const uint8_t *data;  // command byte first, then its parameters
    uint64_t len;
    uint32_t delay_ms;  // wait after the row was sent
    uint32_t rev_mask;  // sent when it shares a bit with the panel's revision mask
};
