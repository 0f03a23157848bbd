// The DSIM context: one DSI link brought up for a panel, from tui_dsim_init to tui_dsim_deinit.
#pragma once

#include <stdint.h>

#include "sq410/dsim_reg.h"

struct panel_config;

struct tui_dsim_ctx {
    uint8_t initialized;
    uint32_t id;  // DSIM instance, 0 or 1
    uint32_t te_gpio;
    uint32_t panel_id;  // 24 bits; 0 while the panel is being probed
    // Mapped regions; null when not mapped.
    void *io38_regs;        // control word, bit 0 set while the link is up
    void *reset_gpio_regs;  // panel reset line of some panels
    void *io3c_regs;        // TE pin function
    void *io3d_regs;        // word 0x84: panel reset line of the other panels
    void *io3e_regs;
    void *dsi_regs;
    void *sysreg_regs;
    void *dphy_regs;
    void *dphy_extra_regs;
    struct tui_dsim_clks clks;
    struct tui_dsim_lcd_info lcd_info;
    uint32_t saved_io3d_2008;
    uint32_t saved_io3e_2000;
};

// 0 when the link is up (or already was), 1 when a region could not be mapped.
int tui_dsim_init(struct tui_dsim_ctx *ctx, uint32_t id, uint32_t te_gpio, uint32_t panel_id,
                  const struct panel_config *config);
void tui_dsim_deinit(struct tui_dsim_ctx *ctx);
void tui_dsim_unmap_regs(struct tui_dsim_ctx *ctx);
