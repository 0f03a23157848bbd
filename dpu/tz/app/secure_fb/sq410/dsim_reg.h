// Register programming of the MIPI-DSI host (DSIM) and its D-PHY: software reset, escape clock,
// D-PHY timing and PLL, lanes, link configuration with DSC slices, start and stop.
#pragma once

#include <stdint.h>

#include "sq410/cal_regs.h"

enum dsim_regs_type {
    DSIM_REGS_DSI = 0,
    DSIM_REGS_DPHY = 1,
    DSIM_REGS_DPHY_EXTRA = 2,
    DSIM_REGS_SYS = 3,
    DSIM_REGS_TYPE_COUNT = 4,
};

#define DSIM_INSTANCE_COUNT 2

struct tui_dsim_clks {
    uint32_t hs_clk;   // lane rate, Mbps
    uint32_t esc_clk;  // MHz: requested, replaced by the one achieved
    uint32_t clk_reserved;
    uint32_t word_clk;  // MHz
};

struct tui_dsim_lcd_info {
    uint32_t yres;
    uint32_t v_porch_a;
    uint32_t v_sync_width;
    uint32_t v_porch_b;
    uint32_t xres;
    uint32_t h_porch_a;
    uint32_t h_sync_width;
    uint32_t h_porch_b;
    uint32_t timing_ext[3];
    uint32_t mode;  // 0 video, 1 command
    uint32_t pll_p;
    uint32_t pll_m;
    uint32_t pll_s;
    uint32_t pll_k;
    uint32_t pll_ext[10];
    uint32_t pll_ext_en;
    uint32_t data_lanes;
    uint32_t video_reg90;
    uint32_t dsc_en;
    uint32_t dsc_cnt;
    uint32_t dsc_slice_num;
    uint32_t dsc_slice_w;
    uint32_t dsc_slice_h;
    int32_t dsc_ext[20];
    int32_t cmd_sel;  // index into cmd_values
    uint32_t cmd_values[5];
    uint32_t lcd_tail;
};

// Indexed by dsim_regs_type, then instance id; filled by tui_dsim_regs_desc_init, never cleared.
extern struct cal_regs_desc tui_dsim_regs_desc[DSIM_REGS_TYPE_COUNT][DSIM_INSTANCE_COUNT];

void tui_dsim_regs_desc_init(void *regs, const char *name, uint32_t type, uint32_t id);
// The mapped block of a descriptor, or null (with the descriptor error line under tag) for a
// type or instance outside the table or a block never described.
volatile uint8_t *tui_dsim_regs(uint32_t type, uint32_t id, const char *tag);

void tui_dsim_reg_init(uint32_t id, struct tui_dsim_lcd_info *lcd, struct tui_dsim_clks *clks);
void tui_dsim_reg_start(uint32_t id);
int tui_dsim_reg_stop(uint32_t id, uint32_t lane_mask);
int tui_dsim_reg_switch_hs_clock(uint32_t id, bool on);
void tui_dsim_reg_enable_lane_phy(uint32_t id, uint32_t lane_mask, bool enable);
