// Register descriptor of one mapped block, shared by the DECON, DSIM and DPP register layers.
#pragma once

struct cal_regs_desc {
    const char *name;  // constant block name, e.g. "dsi"
    void *regs;        // mapped address of the block's physical base
};
