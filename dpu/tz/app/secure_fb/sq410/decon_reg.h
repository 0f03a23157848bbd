// DECON register layer: one display controller programmed for one frame, with its output data
// path, SRAM allocation, DSC encoders, the window of the secure framebuffer, start and stop.
#pragma once

#include <stdint.h>

#include "cal_regs.h"
#include "secure_dpu_drv_log.h"

#define MAX_DECON_CNT 3
#define MAX_DECON_WIN 6
#define MAX_DSC_ENC 3

enum decon_regs_type {
    REGS_DECON = 0,         // the DECON block of one controller
    REGS_DECON_WIN = 2,     // windows, + 0x1000 per window
    REGS_DECON_SUB = 3,     // DSC encoders (+ 0x1000 each) and data-path selectors
    REGS_DECON_WINCON = 4,  // window controls, + 0x1000 per window
    REGS_DECON_TYPE_MAX = 5,
};

// The regions the frame step maps; "decon" holds the three controllers 0x1000 apart and their
// common word at 0x5000; the window controls of DECON 0 lie apart from the others'.
inline constexpr struct tui_mmio_region TUI_DECON_REGION = {0x28, 0x1C240000, 0x6000};
inline constexpr struct tui_mmio_region TUI_DECON_WIN_REGION = {0x29, 0x1C250000, 0x6000};
inline constexpr struct tui_mmio_region TUI_DECON_SUB_REGION = {0x2A, 0x1C260000, 0x10000};
inline constexpr struct tui_mmio_region TUI_DECON0_WINCON_REGION = {0x2B, 0x1C270000, 0x6000};
inline constexpr struct tui_mmio_region TUI_DECON_WINCON_REGION = {0x2C, 0x1C340000, 0x6000};

struct decon_mode {
    uint32_t op_mode;    // 1: trigger-driven command mode
    uint32_t dsi_mode;   // 1: the line width in DECON 0x220 is doubled
    uint32_t trig_mode;  // 1, or any other value: which DECON 0x30 bits the trigger uses
};

struct decon_config {
    uint32_t out_type;  // 1 DSIM 0, 2 DSIM 1, 3 both, 16 and 32 DisplayPort, 0x100 writeback
    uint32_t te_from;   // 1 or 2 select a TE source, anything else none
    uint32_t yres;
    uint32_t xres;
    struct decon_mode mode;
    // The DSC block, laid out as in the panel configuration.
    uint32_t dsc_en;  // low byte tested
    uint32_t dsc_cnt;
    uint32_t dsc_slice_num;
    uint32_t dsc_slice_w;
    uint32_t dsc_slice_h;
    // [0] initial decoder delay, [1] first-line BPG offset, then minimum QP, maximum QP and
    // BPG offset of six rate-control ranges; 0 keeps the default.
    int32_t dsc_ext[20];
};

struct win_config {
    uint32_t state;  // not read here
    uint32_t start;  // window word 0x0C
    uint32_t end;    // window word 0x10
    uint32_t colour;
    uint32_t word_1c;  // window word 0x1C
    uint32_t reserved[6];
    uint32_t ch;           // input channel of the window
    uint32_t plane_alpha;  // 0 to 255; above 255 selects the other factors and 0xFFFF
    uint32_t blend;        // 0, 1, or 2 for none
};

// Indexed by decon_regs_type and DECON id; filled by the frame step.
extern struct cal_regs_desc decon_regs_desc[REGS_DECON_TYPE_MAX][MAX_DECON_CNT];

void tui_decon_regs_desc_init(void *regs, const char *name, uint32_t type, uint32_t id);
int tui_decon_reg_init(uint32_t id, const struct decon_config *config);
void tui_decon_reg_set_interrupts(uint32_t id, uint32_t en);
void tui_decon_reg_set_window_control(uint32_t id, uint32_t win, const struct win_config *wc, uint32_t winmap);
void tui_decon_reg_set_win_enable(uint32_t id, uint32_t win, bool en);
int tui_decon_reg_start(uint32_t id, const struct decon_config *config);
int tui_decon_reg_wait_update_done_timeout(uint32_t id, uint64_t timeout_us);
void decon_reg_set_trigger(uint32_t id, const struct decon_mode *mode, uint32_t en);
int tui_decon_reg_stop(uint32_t id, const struct decon_config *config, uint32_t reset, uint32_t fps);
