/*
 * Programs the DMA and pre-processor registers of one display channel, with attribute bits
 * choosing which blocks and features are touched. Register bases go into a shared table first, and
 * the other calls look them up there by channel number. A channel is then initialised, given its
 * geometry and format, and given its plane addresses. Teardown masks the blocks and, on request,
 * resets them and polls until the reset bits clear. Where both DMA directions could apply, the
 * attribute bits decide, and the input side is tested first in the geometry, address and reset
 * steps.
 */
#include "dpp_reg.h"

#include "reg_io.h"

// Used through dma() and dpp() by every register access below, so a channel's entries must be
// filled by tui_dpp_regs_desc_init before its blocks are touched.
struct cal_regs_desc dpp_regs_desc[REGS_DPP_TYPE_MAX][MAX_DPP_CNT];

namespace {

constexpr uint32_t kPollsReset = 200;

// DMA block words.
constexpr uint32_t kDmaCtrl = 0x00;  // bit 8 IDMA reset, bit 24 ODMA reset
constexpr uint32_t kDmaMask = 0x04;
// Shared by several features: bit 0 block mode, bits 1 to 2 plane mode, bits 4 to 6 rotation, with
// further fields above. Change it through masked writes, or one feature wipes out another.
constexpr uint32_t kDmaFormat = 0x08;
constexpr uint32_t kIdmaReset = 1u << 8;
constexpr uint32_t kOdmaReset = 1u << 24;
constexpr uint32_t kMaskedBefore = 1u << 17;  // of kDmaMask: a frame left the channel masked
// DPP block words.
constexpr uint32_t kDppCtrl = 0x04;  // bit 0 reset
constexpr uint32_t kDppReset = 1;

// The channel number indexes dpp_regs_desc directly, so the public register functions call this
// before dma() or dpp(), neither of which checks its range.
bool valid_ch(const char *tag, uint32_t ch) {
    if (ch < MAX_DPP_CNT) {
        return true;
    }
    tui_log_error("%s(#%d) invalid channel(%d)\n", tag, ch, ch);
    return false;
}

void *dma(uint32_t ch) { return dpp_regs_desc[REGS_DMA][ch].regs; }

void *dpp(uint32_t ch) { return dpp_regs_desc[REGS_DPP][ch].regs; }

// The reset bits clear themselves when the reset has finished.
int idma_reg_wait_sw_reset_status(uint32_t ch) {
    if (reg_poll(dma(ch), kDmaCtrl, kIdmaReset, 0, kPollsReset)) {
        return 0;
    }
    tui_log_error("%s(#%d) [idma] timeout sw-reset\n", __func__, ch);
    return -1;
}

int odma_reg_wait_sw_reset_status(uint32_t ch) {
    if (reg_poll(dma(ch), kDmaCtrl, kOdmaReset, 0, kPollsReset)) {
        return 0;
    }
    tui_log_error("%s(#%d) [odma%d] timeout sw-reset\n", __func__, ch, ch);
    return -1;
}

int dpp_reg_wait_sw_reset_status(uint32_t ch) {
    if (reg_poll(dpp(ch), kDppCtrl, kDppReset, 0, kPollsReset)) {
        return 0;
    }
    tui_log_error("%s(#%d) [dpp%d] timeout sw-reset\n", __func__, ch, ch);
    return -1;
}

// Base configuration shared by the input and the output DMA.
void dma_reg_set_base_config(uint32_t ch, uint32_t irq_mask) {
    void *d = dma(ch);
    reg_set(d, kDmaMask, irq_mask);
    reg_set(d, kDmaMask, 1);
    reg_write(d, 0x130, 0x44444444);
    reg_write(d, 0x134, 0x44444444);
}

void dma_reg_set_format_defaults(uint32_t ch) {
    reg_set(dma(ch), kDmaFormat, 0xFF000000);
    reg_write_mask(dma(ch), kDmaFormat, 0x40u << 16, 0xFFu << 16);
}

}  // namespace

void tui_dpp_regs_desc_init(void *regs, const char *name, uint32_t type, uint32_t ch) {
    if (type >= REGS_DPP_TYPE_MAX || ch >= MAX_DPP_CNT) {
        tui_log_error("%s(#%d) type(%d): id(%d)\n", __func__, ch, type, ch);
        return;
    }
    dpp_regs_desc[type][ch].name = name;
    dpp_regs_desc[type][ch].regs = regs;
    tui_log_debug("%s(#%d) name(%s) type(%d) regs(%p)\n", __func__, ch, name, type, regs);
}

// The attribute blocks are independent, so a channel with both input DMA and DPP gets both set up.
// A reset timeout is logged and setup carries on, since there is no return value to report it
// with.
void tui_dpp_reg_init(uint32_t ch, uint64_t attr) {
    if (!valid_ch(__func__, ch)) {
        return;
    }
    void *d = dma(ch);
    if (attr & DPP_ATTR_IDMA) {
        // Reset is done only when this bit reads as set; it is among the bits that
        // tui_dpp_reg_deinit sets in both of its DMA branches.
        if (reg_read(d, kDmaMask) & kMaskedBefore) {
            reg_set(d, kDmaCtrl, kIdmaReset);
            idma_reg_wait_sw_reset_status(ch);
        }
        dma_reg_set_base_config(ch, 0xFF6);
        reg_clear(d, 0x140, 1u << 31);
        // With the line above this clears all 32 bits of word 0x140. The output branch below
        // clears the low 31 only and leaves bit 31 as it was.
        reg_clear(d, 0x140, 0x7FFFFFFF);
        dma_reg_set_format_defaults(ch);
        reg_write_mask(d, kDmaCtrl, 0x40u << 24, 0xFFu << 24);
    }
    if (attr & DPP_ATTR_DPP) {
        void *p = dpp(ch);
        reg_set(p, kDppCtrl, kDppReset);
        reg_set(p, 0x14, 3);
        reg_set(p, 0x10, 1);
        reg_write_mask(p, 0x20, 1, 3);
    }
    if (attr & DPP_ATTR_ODMA) {
        if (reg_read(d, kDmaMask) & kMaskedBefore) {
            reg_set(d, kDmaCtrl, kOdmaReset);
            odma_reg_wait_sw_reset_status(ch);
        }
        dma_reg_set_base_config(ch, 0x2036);
        reg_clear(d, 0x140, 0x7FFFFFFF);
        dma_reg_set_format_defaults(ch);
    }
}

// Covers more than block mode: source geometry, rotation, plane layout and the extra DMA control
// fields are all set here. It reads and writes the channel's existing format word, so it belongs
// after tui_dpp_reg_init, which sets that word's defaults.
void idma_reg_set_block_mode(uint32_t ch, const struct dpp_params *p, uint64_t attr) {
    if (!valid_ch(__func__, ch)) {
        return;
    }
    void *d = dma(ch);
    const bool idma = (attr & DPP_ATTR_IDMA) != 0;
    const bool odma = (attr & DPP_ATTR_ODMA) != 0;
    const bool has_dpp = (attr & DPP_ATTR_DPP) != 0;

    if (idma || odma) {
        // Pairs are packed with the first value in the low 16 bits and the second in the high 16,
        // so a size of 1080 by 2400 becomes 0x09600438. Nothing masks the first value, which must
        // therefore stay below 65536.
        reg_write(d, 0x14, p->src_x | p->src_y << 16);
        reg_write(d, 0x10, p->src_full_w | p->src_full_h << 16);
        reg_write(d, 0x18, p->src_w | p->src_h << 16);
        if (has_dpp) {
            // The DPP sees the image after the input DMA has turned it: with rot 4, a 1080 by 2400
            // source is given to it as 2400 wide and 1080 high. Output channels are not swapped.
            const bool swap = idma && p->rot >= 4;
            reg_write(dpp(ch), 0x3C, swap ? p->src_h | p->src_w << 16 : p->src_w | p->src_h << 16);
        }
        if (idma && (attr & DPP_ATTR_DPP_OUT_SIZE)) {
            reg_write(dpp(ch), 0x200, p->dst_w | p->dst_h << 16);
        }
    }
    if (attr & DPP_ATTR_ROT) {
        reg_write_mask(d, kDmaFormat, (p->rot & 7) << 4, 7u << 4);
    }
    if (attr & DPP_ATTR_BLOCK) {
        if (p->blk_en != 0) {
            reg_write(d, 0x20, p->blk_x | p->blk_y << 16);
            reg_write(d, 0x24, p->blk_w | p->blk_h << 16);
            reg_set(d, kDmaFormat, 1);
            tui_log_debug("%s(#%d) block x(%d) y(%d) w(%d) h(%d)\n", __func__, ch, p->blk_x, p->blk_y, p->blk_w,
                          p->blk_h);
        } else {
            // Only the enable bit is dropped; the block position and size words keep their
            // previous contents.
            reg_clear(d, kDmaFormat, 1);
        }
    }
    // The input field is bits 8 to 13 and the output field bits 11 to 16 of the same word. They
    // overlap, so only one of these branches may run.
    if (idma) {
        reg_write_mask(d, kDmaFormat, 1u << 8, 0x3Fu << 8);
        if (has_dpp) {
            reg_set(dpp(ch), 0x38, 1u << 7);
            reg_clear(dpp(ch), 0x38, 7);
        }
    } else if (odma) {
        reg_clear(d, kDmaFormat, 0x3Fu << 11);
    }
    if (attr & (DPP_ATTR_DMA_FORMAT | DPP_ATTR_DMA_EXT)) {
        // Any plane mode other than 1 or 2 is treated as 0, the single-address layout; the flag in
        // word 0x70 is set for both multi-plane modes.
        const uint32_t field = p->plane_mode == 2 ? 2 : p->plane_mode == 1 ? 1 : 0;
        const uint32_t flag = field != 0 ? 1 : 0;
        reg_write_mask(d, kDmaFormat, field << 1, 3u << 1);
        reg_write_mask(d, 0x70, flag, 1);
        // Bit 0 belongs to the flag just written, so the low 31 bits of dma_ctrl go one place
        // higher: 3 is stored as 6.
        reg_write_mask(d, 0x70, static_cast<uint32_t>(p->dma_ctrl & 0x7FFFFFFF) << 1, ~1u);
    }
    if (attr & DPP_ATTR_DMA_EXT) {
        // Repeats a 4-bit value in both nibbles: 0x3 becomes 0x330, then 0x33 after the shift, and
        // lands in bits 4 to 11.
        const uint32_t ext = (((p->dma_ext << 8) | (p->dma_ext << 4)) >> 4) & 0xFF;
        reg_write_mask(d, 0x64, ext << 4, 0xFFu << 4);
    }
    reg_set(d, 0x100, 1);
    // Runs whatever the attributes are. The factor is even, so the product never has bit 0, which
    // the line above has just set; dma_ctrl 1 gives 0x66.
    reg_write_mask(d, 0x100, static_cast<uint32_t>(p->dma_ctrl) * 0x66u, ~1u);
}

void tui_dma_reg_set_base_addr(uint32_t ch, const struct dpp_params *p, uint64_t attr) {
    if (!valid_ch(__func__, ch)) {
        return;
    }
    void *d = dma(ch);
    const bool four = p->plane_mode == 2;
    if (attr & DPP_ATTR_IDMA) {
        reg_write(d, 0x40, static_cast<uint32_t>(p->addr[0]));
        // In mode 1 both planes start from one address, so addr[1] is ignored and addr[0] is
        // written twice.
        reg_write(d, 0x44, static_cast<uint32_t>(p->plane_mode == 1 ? p->addr[0] : p->addr[1]));
        if (four) {
            reg_write(d, 0x48, static_cast<uint32_t>(p->addr[2]));
            reg_write(d, 0x4C, static_cast<uint32_t>(p->addr[3]));
        }
    } else if (attr & DPP_ATTR_ODMA) {
        reg_write(d, 0x40, static_cast<uint32_t>(p->addr[0]));
        // The output DMA orders its words differently from the input DMA: addr[1] goes to 0x48 and
        // addr[2] to 0x44, the reverse of the branch above.
        reg_write(d, 0x48, static_cast<uint32_t>(p->addr[1]));
        if (four) {
            reg_write(d, 0x44, static_cast<uint32_t>(p->addr[2]));
            reg_write(d, 0x4C, static_cast<uint32_t>(p->addr[3]));
        }
    }
    if (four && (attr & (DPP_ATTR_IDMA | DPP_ATTR_ODMA))) {
        // Only four-address layouts use strides. Each is cut to 16 bits so that it cannot spill
        // into its neighbour; 0x440 twice gives 0x04400440.
        reg_write(d, 0x54, (p->stride[0] & 0xFFFF) | (p->stride[1] & 0xFFFF) << 16);
        reg_write(d, 0x58, (p->stride[2] & 0xFFFF) | (p->stride[3] & 0xFFFF) << 16);
    }
    tui_log_debug("%s(#%d) base addr 1p(0x%lx) 2p(0x%lx) 3p(0x%lx) 4p(0x%lx)\n", __func__, ch,
                  static_cast<unsigned long>(p->addr[0]), static_cast<unsigned long>(p->addr[1]),
                  static_cast<unsigned long>(p->addr[2]), static_cast<unsigned long>(p->addr[3]));
    if (four) {
        tui_log_debug("%s(#%d) [stride] y(0x%x 0x%x) c(0x%x 0x%x)\n", __func__, ch, p->stride[0], p->stride[1],
                      p->stride[2], p->stride[3]);
    }
}

// Masking is done in any case; the reset follows only if bit 0 of reset is set, and the other bits
// are ignored. Returns 0, or -1 for a bad channel or a reset that did not finish.
int tui_dpp_reg_deinit(uint32_t ch, uint32_t reset, uint64_t attr) {
    if (!valid_ch(__func__, ch)) {
        return -1;
    }
    void *d = dma(ch);
    const bool idma = (attr & DPP_ATTR_IDMA) != 0;
    const bool odma = (attr & DPP_ATTR_ODMA) != 0;
    const bool has_dpp = (attr & DPP_ATTR_DPP) != 0;
    if (idma) {
        reg_set(d, kDmaMask, 0x7FB0000);
        reg_set(d, kDmaMask, 0xFF6);
    }
    if (has_dpp) {
        reg_set(dpp(ch), 0x18, 3);
        reg_set(dpp(ch), 0x14, 3);
    }
    if (odma) {
        reg_set(d, kDmaMask, 0x101B0000);
        reg_set(d, kDmaMask, 0x2036);
    }
    if ((reset & 1) == 0) {
        return 0;
    }
    if (idma && !has_dpp) {
        reg_set(d, kDmaCtrl, kIdmaReset);
        return idma_reg_wait_sw_reset_status(ch);
    }
    if (idma || odma) {
        // The channel's DMA and its pre-processor are reset together.
        reg_set(d, kDmaCtrl, idma ? kIdmaReset : kOdmaReset);
        // Both resets are started before either is polled. If the DMA times out, its error is
        // returned and the DPP's status is not checked.
        reg_set(dpp(ch), kDppCtrl, kDppReset);
        int ret = idma ? idma_reg_wait_sw_reset_status(ch) : odma_reg_wait_sw_reset_status(ch);
        if (ret != 0) {
            return ret;
        }
        return dpp_reg_wait_sw_reset_status(ch);
    }
    tui_log_error("%s(#%d) not support attribute(0x%lx)\n", __func__, ch, static_cast<unsigned long>(attr));
    return 0;
}
