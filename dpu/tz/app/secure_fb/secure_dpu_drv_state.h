// The display driver's global state, shared by its bring-up and its frame step (and read by
// their tests): the displays from the configuration flags, what the probe and the power lock
// found, and the contexts of the display controller and the input channels.
#pragma once

#include <stdint.h>

#include "panels/panel_config.h"
#include "sq410/decon_reg.h"
#include "sq410/dpp_reg.h"
#include "sq410/dsim_ctx.h"

#define TUI_MAX_DISPLAY 2

struct tui_panel_info_t {
    uint32_t panel_type;  // index into panel_config_table
    uint32_t panel_id;    // 24 bits, as read from the panel
    uint8_t probed;
    uint8_t power_on;
};

struct tui_dpu_config_t {
    uint32_t decon_id;
    uint32_t dsim_id;
    uint32_t te_gpio;
    uint32_t channel;
    uint32_t window;
    uint32_t te_from;
    uint32_t out_type;  // 1 DSI host 0, 2 the other
    uint32_t width;
    uint32_t height;
};

struct tui_decon_ctx_t {
    uint8_t initialized;
    uint32_t id;
    // Mapped bases of the "decon", "decon_win", "decon_sub" and "decon_wincon" regions.
    void *regs_decon;
    void *regs_win;
    void *regs_sub;
    void *regs_wincon;
    struct decon_config decon_config;
    struct win_config win_config;
};

struct tui_dpp_ctx_t {
    uint8_t initialized;
    uint32_t id;
    uint64_t attr;
    // Channel k's blocks; channel 0's are the mapped bases of the two regions.
    void *dpp_regs[MAX_DPP_CNT];
    void *dma_regs[MAX_DPP_CNT];
    struct dpp_params dpp_params;
};

extern uint32_t num_display;
extern struct tui_panel_info_t tui_panel_info[TUI_MAX_DISPLAY];
extern struct tui_dpu_config_t tui_dpu_global_config[TUI_MAX_DISPLAY];
extern uint32_t cur_display;
extern struct tui_decon_ctx_t decon_ctx;
extern struct tui_dpp_ctx_t dpp_ctx;
// One DSI link context, used for either display in turn.
extern struct tui_dsim_ctx tui_dsim_ctx;

void tui_decon_deinit(void);
// 0 when the current display's channel has fetched its frame, -1 after 2000 polls.
int tui_dpu_wait_frame_done(void);
