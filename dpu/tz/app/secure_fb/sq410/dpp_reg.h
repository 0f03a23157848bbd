// DPP and DMA register layer: one of the six display input channels (its DMA block with the
// input and output DMA, and its pre-processor) set up for the secure frame and masked after it.
#pragma once

#include <stdint.h>

#include "cal_regs.h"
#include "secure_dpu_drv_log.h"

#define MAX_DPP_CNT 6

enum dpp_regs_type {
    REGS_DMA = 0,
    REGS_DPP = 1,
    REGS_DPP_TYPE_MAX = 2,
};

// The regions the frame step maps; channel ch lies at + 0x1000 x ch in both.
inline constexpr struct tui_mmio_region TUI_DMA_REGION = {0x14, 0x1C0B0000, 0x6000};
inline constexpr struct tui_mmio_region TUI_DPP_REGION = {0x1E, 0x1C0D0000, 0x6000};

// Channel attribute bits.
#define DPP_ATTR_DMA_FORMAT (1ull << 0)
#define DPP_ATTR_BLOCK (1ull << 1)
#define DPP_ATTR_ROT ((1ull << 2) | (1ull << 3))  // either bit
#define DPP_ATTR_DPP_OUT_SIZE (1ull << 5)
#define DPP_ATTR_DMA_EXT (1ull << 10)  // also implies the format bits
#define DPP_ATTR_IDMA (1ull << 16)
#define DPP_ATTR_ODMA (1ull << 17)
#define DPP_ATTR_DPP (1ull << 18)

struct dpp_params {
    uint32_t src_x;
    uint32_t src_y;
    uint32_t src_w;
    uint32_t src_h;
    uint32_t src_full_w;
    uint32_t src_full_h;
    uint32_t dst_x;
    uint32_t dst_y;
    uint32_t dst_w;
    uint32_t dst_h;
    uint32_t dst_full_w;
    uint32_t dst_full_h;
    uint32_t blk_x;
    uint32_t blk_y;
    uint32_t blk_w;
    uint32_t blk_h;
    uint32_t rot;  // 0 to 7; 4 and above swap width and height for the DPP
    uint32_t reserved0[3];
    uint32_t stride[4];  // Y low, Y high, C low, C high; 16 bits each
    uint8_t reserved1;
    uint8_t blk_en;
    uint64_t addr[4];  // plane addresses
    uint32_t reserved2;
    uint32_t h_ratio;  // 1 << 20 is 1.0
    uint32_t v_ratio;
    uint32_t reserved3[3];
    uint64_t dma_ctrl;
    uint32_t plane_mode;  // 0 one address, 1 two planes at one address, 2 four addresses
    uint32_t dma_ext;
};

// Indexed by dpp_regs_type and channel; filled by the frame step.
extern struct cal_regs_desc dpp_regs_desc[REGS_DPP_TYPE_MAX][MAX_DPP_CNT];

void tui_dpp_regs_desc_init(void *regs, const char *name, uint32_t type, uint32_t ch);
void tui_dpp_reg_init(uint32_t ch, uint64_t attr);
void idma_reg_set_block_mode(uint32_t ch, const struct dpp_params *p, uint64_t attr);
void tui_dma_reg_set_base_addr(uint32_t ch, const struct dpp_params *p, uint64_t attr);
int tui_dpp_reg_deinit(uint32_t ch, uint32_t reset, uint64_t attr);
