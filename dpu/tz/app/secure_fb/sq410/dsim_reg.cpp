// DSIM and D-PHY register programming. Every wait is a bounded poll on the sleep call: nothing
// here uses interrupts.
#include "sq410/dsim_reg.h"

#include <trusty/time.h>

#include "secure_dpu_drv_log.h"
#include "sq410/dphy_timing.h"
#include "sq410/reg_io.h"

// Brings a DSI link and its D-PHY up and down by register writes, one instance at a time. The
// register blocks of an instance are first recorded in this shared table, and each public
// operation looks up the four it needs and does nothing to the hardware when one is missing. The
// expected order is describe, init, start, then stop. Init resets the host, programs clocks,
// timing and PLL, powers the lanes and then sets the link configuration; stop undoes this in
// roughly reverse order. Most timeouts are only logged, so callers learn of a failure just from
// stop and from the HS clock switch.
struct cal_regs_desc tui_dsim_regs_desc[DSIM_REGS_TYPE_COUNT][DSIM_INSTANCE_COUNT];

namespace {

// DSIM registers.
constexpr uint32_t DSIM_SWRST = 0x04;
constexpr uint32_t DSIM_LINK_STATUS = 0x08;
constexpr uint32_t DSIM_DPHY_STATUS = 0x1C;
constexpr uint32_t DSIM_CLK_CTRL = 0x20;
constexpr uint32_t DSIM_DESKEW_CTRL = 0x24;
constexpr uint32_t DSIM_TIMEOUT = 0x28;
constexpr uint32_t DSIM_ESCMODE = 0x2C;
constexpr uint32_t DSIM_VRES = 0x30;
constexpr uint32_t DSIM_CMD_VALUE = 0x34;
constexpr uint32_t DSIM_LINE_WIDTH = 0x38;
constexpr uint32_t DSIM_RESOL = 0x3C;
constexpr uint32_t DSIM_HPORCH = 0x44;
constexpr uint32_t DSIM_SYNC = 0x48;
constexpr uint32_t DSIM_CONFIG = 0x4C;
constexpr uint32_t DSIM_INTSRC = 0x50;
constexpr uint32_t DSIM_INTMSK = 0x54;
constexpr uint32_t DSIM_FIFOCTRL = 0x64;
constexpr uint32_t DSIM_DSC_SLICE_NUM = 0x74;
constexpr uint32_t DSIM_DSC_SLICE_W01 = 0x78;
constexpr uint32_t DSIM_DSC_SLICE_W23 = 0x7C;
constexpr uint32_t DSIM_CMD_CONFIG = 0x80;
constexpr uint32_t DSIM_CMD_TE_CTRL0 = 0x84;
constexpr uint32_t DSIM_CMD_TE_CTRL1 = 0x88;
constexpr uint32_t DSIM_VIDEO_REG90 = 0x90;
constexpr uint32_t DSIM_VPORCH = 0x104;
constexpr uint32_t DSIM_VSYNC_DELAY = 0x108;
constexpr uint32_t DSIM_VT_HTIMING0 = 0x110;
constexpr uint32_t DSIM_VT_HTIMING1 = 0x114;
constexpr uint32_t DSIM_VERSION = 0x00;

// On this version set_config leaves bits 31 to 8 of DSIM_VIDEO_REG90 alone.
constexpr uint32_t DSIM_VERSION_NO_REG90 = 0x2050000;
constexpr uint32_t DSIM_INTMSK_BITS = 0x718CA000;
constexpr uint32_t DSIM_INT_PLL_STABLE = 0x80000000;

// D-PHY registers.
constexpr uint32_t DPHY_PLL_CON0 = 0x00;
constexpr uint32_t DPHY_PLL_CON1 = 0x04;
constexpr uint32_t DPHY_PLL_CON2 = 0x08;
constexpr uint32_t DPHY_PLL_CON3 = 0x0C;
constexpr uint32_t DPHY_PLL_CON4 = 0x10;
constexpr uint32_t DPHY_PLL_CON5 = 0x14;
constexpr uint32_t DPHY_PLL_CON6 = 0x18;
constexpr uint32_t DPHY_PLL_CON7 = 0x1C;
constexpr uint32_t DPHY_PLL_CON8 = 0x20;
constexpr uint32_t DPHY_PLL_STAT = 0x40;
constexpr uint32_t DPHY_CLANE = 0x200;   // clock lane block
constexpr uint32_t DPHY_DLANE0 = 0x300;  // first of four data-lane blocks, 0x100 apart
constexpr uint32_t DPHY_LANE_STEP = 0x100;
constexpr uint32_t DPHY_DATA_LANES = 4;
constexpr uint32_t DPHY_HIGH_RATE = 0x250;
// Compared with hs_clk, so in Mbps; a rate of exactly 1500 already counts as high.
constexpr uint32_t DPHY_HIGH_RATE_MIN = 1500;

// Lane block words (offsets inside the clock-lane and each data-lane block).
constexpr uint32_t LANE_CON0 = 0x00;
constexpr uint32_t LANE_TIMING0 = 0x30;
constexpr uint32_t LANE_TIMING1 = 0x34;
constexpr uint32_t LANE_TIMING2 = 0x38;
constexpr uint32_t LANE_TIMING3 = 0x3C;
constexpr uint32_t LANE_BIAS = 0x40;

constexpr uint32_t SYSREG_DPHY_CON = 0x08;

// 200 sleeps of 10 us give a wait of at least 2 ms before it fails. The limit holds for one wait,
// so a sequence of failing waits adds up.
constexpr uint32_t POLL_SLEEPS = 200;
constexpr uint64_t POLL_SLEEP_NS = 10000;

constexpr uint32_t bit(uint32_t n) { return 1u << n; }

void put_bit(volatile uint8_t *block, uint32_t off, uint32_t n, bool on) {
    reg_set_field(block, off, n, n, on ? 1 : 0);
}

// Read; while the bit does not read as wanted, sleep and read again, a bounded number of times.
bool wait_bit(volatile uint8_t *block, uint32_t off, uint32_t n, bool want) {
    // The register is read once more after the last sleep, so up to 201 reads go with 200 sleeps,
    // and a bit that changes during the final sleep still counts as success.
    for (uint32_t sleeps = 0;; sleeps++) {
        if (((reg_read(block, off) >> n) & 1) == (want ? 1u : 0u)) {
            return true;
        }
        if (sleeps == POLL_SLEEPS) {
            return false;
        }
        trusty_nanosleep(0, 0, POLL_SLEEP_NS);
    }
}

// The four mapped blocks of one instance, borrowed from the descriptor table. The helpers below
// use the pointers without checking them, so the struct must come from a get_blocks call that
// returned true.
struct dsim_blocks {
    volatile uint8_t *dsi;
    volatile uint8_t *dphy;
    volatile uint8_t *dphy_extra;
    volatile uint8_t *sys;
};

// Looks the blocks up as a chain: after the first missing one the rest become null without a
// lookup, so just one error line is logged. A non-null sys therefore proves that the other three
// are present too.
bool get_blocks(uint32_t id, const char *tag, dsim_blocks *b) {
    b->dsi = tui_dsim_regs(DSIM_REGS_DSI, id, tag);
    b->dphy = b->dsi ? tui_dsim_regs(DSIM_REGS_DPHY, id, tag) : nullptr;
    b->dphy_extra = b->dphy ? tui_dsim_regs(DSIM_REGS_DPHY_EXTRA, id, tag) : nullptr;
    b->sys = b->dphy_extra ? tui_dsim_regs(DSIM_REGS_SYS, id, tag) : nullptr;
    return b->sys != nullptr;
}

// Bit 0 stands for the clock lane and the bits above it for the data lanes: 4 data lanes give
// bit(5) - 1 = 0x1F. From 31 lanes on the shift would reach the width of the type, which is
// undefined, so the full mask is returned directly.
uint32_t lane_mask_of(uint32_t data_lanes) { return data_lanes >= 31 ? 0xFFFFFFFFu : bit(data_lanes + 1) - 1; }

// Sets the reset bit and polls until it reads 0 again. A timeout is logged and the caller carries
// on.
void sw_reset(const dsim_blocks &b, uint32_t id) {
    const char *tag = "tui_dsim_reg_sw_reset";
    reg_set(b.dsi, DSIM_SWRST, bit(0));
    if (!wait_bit(b.dsi, DSIM_SWRST, 0, false)) {
        tui_log_error("%s(#%d) %s is timeout.\n", tag, id, tag);
    }
}

// Bit 12 of DPHY_PLL_CON0 switches the PLL and bit 0 of DPHY_PLL_STAT shows its state. Since the
// result is only logged, code after this call cannot assume that the PLL has locked or stopped.
void enable_pll(const dsim_blocks &b, uint32_t id, bool on) {
    const char *tag = "tui_dsim_reg_enable_pll";
    bool settled;
    if (on) {
        reg_set(b.dphy, DPHY_PLL_CON0, bit(12));
        settled = wait_bit(b.dphy, DPHY_PLL_STAT, 0, true);
    } else {
        reg_clear(b.dphy, DPHY_PLL_CON0, bit(12));
        settled = (reg_read(b.dphy, DPHY_PLL_STAT) & bit(0)) == 0 || wait_bit(b.dphy, DPHY_PLL_STAT, 0, false);
    }
    if (!settled) {
        tui_log_error("%s(#%d) PHY %s failed[timeout]\n", tag, id, on ? "enable" : "disable");
    }
}

// The row of the smallest rate not below hs_clk; *found false (and the fastest row) above 2500.
dphy_timing find_timing(uint32_t hs_clk, bool *found) {
    // Walks from the last row to row 0. This relies on the table being sorted with the fastest
    // rate first, so the first row that is fast enough is also the closest one. Rows added out of
    // order would break the choice.
    for (uint32_t i = DPHY_TIMING_ROWS; i-- > 0;) {
        if (dphy_timing_table[i].bps >= hs_clk) {
            *found = true;
            return dphy_timing_table[i];
        }
    }
    *found = false;
    return dphy_timing_table[0];
}

// Fills t in every case, but returns 0 as the control value when the rate is above the table or
// the escape clock is outside the range of b_dphyctl. The caller programs the result either way.
// esc_clk must already hold the achieved clock, because it is the index into b_dphyctl.
uint32_t get_dphy_timing(uint32_t id, const tui_dsim_clks *clks, dphy_timing *t) {
    const char *tag = "tui_dsim_reg_get_dphy_timing";
    bool found;
    *t = find_timing(clks->hs_clk, &found);
    if (!found) {
        tui_log_error("%s(#%d) can't find proper dphy timing(%u Mhz)\n", tag, id, clks->hs_clk);
        return 0;
    }
    tui_log_debug("%s(#%d) bps(%u) clk_prepare(%u) clk_zero(%u) clk_post(%u)\n", tag, id, clks->hs_clk, t->clk_prepare,
                  t->clk_zero, t->clk_post);
    tui_log_debug("%s(#%d) clk_trail(%u) hs_prepare(%u) hs_zero(%u)\n", tag, id, t->clk_trail, t->hs_prepare,
                  t->hs_zero);
    tui_log_debug("%s(#%d) hs_trail(%u) lpx(%u) hs_exit(%u)\n", tag, id, t->hs_trail, t->lpx, t->hs_exit);
    if (clks->esc_clk < B_DPHYCTL_MIN_ESC_CLK || clks->esc_clk > B_DPHYCTL_MAX_ESC_CLK) {
        tui_log_error("%s(#%d) %u Mhz can't be used as escape clock\n", tag, id, clks->esc_clk);
        return 0;
    }
    uint32_t ctl = b_dphyctl[clks->esc_clk - B_DPHYCTL_MIN_ESC_CLK];
    tui_log_debug("%s(#%d) b_dphyctl(%u)\n", tag, id, ctl);
    return ctl;
}

// A requested escape clock of 0 or above the word clock cannot be divided down to: divider 1.
uint32_t escape_divider(uint32_t word_clk, uint32_t esc_clk) {
    if (esc_clk == 0 || esc_clk > word_clk) {
        return 1;
    }
    // Picks the smallest divider whose whole-MHz result does not exceed the request. For a word
    // clock of 93 and a request of 20, 93 / 4 = 23 is too fast, so the divider becomes 5 and gives
    // 18. One increment is enough, because word_clk is below (d + 1) * esc_clk.
    uint32_t d = word_clk / esc_clk;
    if (word_clk / d > esc_clk) {
        d++;
    }
    return d;
}

// Writes the same bias, lpx and hs_exit values to the clock lane and the data lanes, but takes
// prepare, zero and trail from the clk_ or hs_ fields as fits the lane. All four data-lane blocks
// are programmed, however many the panel uses.
void program_timing(const dsim_blocks &b, uint32_t hs_clk, const dphy_timing &t, uint32_t ctl) {
    bool high_rate = hs_clk >= DPHY_HIGH_RATE_MIN;
    // Bit 12 is set only below 1500 Mbps and DPHY_HIGH_RATE is 1 only from there on, so the two
    // must change together.
    uint32_t timing0 = (t.lpx & 0xFF) << 4 | (high_rate ? 0 : bit(12));
    reg_write(b.dphy, DPHY_CLANE + LANE_BIAS, ctl & 0x3FF);
    reg_write(b.dphy, DPHY_CLANE + LANE_TIMING0, timing0);
    reg_write(b.dphy, DPHY_HIGH_RATE, high_rate ? 1 : 0);
    reg_write(b.dphy, DPHY_CLANE + LANE_TIMING1, (t.clk_prepare & 0xFF) | (t.clk_zero & 0xFF) << 8);
    reg_write(b.dphy, DPHY_CLANE + LANE_TIMING2, (t.clk_trail & 0xFF) | (t.hs_exit & 0xFF) << 8);
    reg_write(b.dphy, DPHY_CLANE + LANE_TIMING3, t.clk_post & 0xFF);
    for (uint32_t k = 0; k < DPHY_DATA_LANES; k++) {
        uint32_t lane = DPHY_DLANE0 + DPHY_LANE_STEP * k;
        reg_write(b.dphy, lane + LANE_BIAS, ctl & 0x3FF);
        reg_write(b.dphy, lane + LANE_TIMING0, timing0);
        reg_write(b.dphy, lane + LANE_TIMING1, (t.hs_prepare & 0xFF) | (t.hs_zero & 0xFF) << 8);
        reg_write(b.dphy, lane + LANE_TIMING2, (t.hs_trail & 0xFF) | (t.hs_exit & 0xFF) << 8);
        reg_write(b.dphy, lane + LANE_TIMING3, 0x30);
    }
}

// Must run after set_clocks has written its base values to these registers, as those full writes
// would wipe the fields set here. The entries of pll_ext are not used in register order.
void program_pll_ext(const dsim_blocks &b, const tui_dsim_lcd_info *lcd) {
    const uint32_t *e = lcd->pll_ext;
    reg_write(b.dphy, DPHY_PLL_CON3, (e[0] & 0xFF) | (e[1] & 0x3F) << 8);
    reg_set_field(b.dphy, DPHY_PLL_CON5, 1, 0, e[2] & 3);
    reg_set_field(b.dphy, DPHY_PLL_CON5, 5, 4, e[3] & 3);
    reg_set_field(b.dphy, DPHY_PLL_CON4, 4, 0, e[5] & 0x1F);
    put_bit(b.dphy, DPHY_PLL_CON4, 8, e[4] != 0);
    put_bit(b.dphy, DPHY_PLL_CON4, 10, e[7] != 0);
    reg_set_field(b.dphy, DPHY_PLL_CON4, 15, 12, e[9] & 0xF);
    // Either of the two entries being non-zero sets both bits; their values are not used further.
    reg_set_field(b.dphy, DPHY_PLL_CON2, 13, 12, (e[6] != 0 || e[8] != 0) ? 3 : 0);
    // Bit 11 is set last, once the fields it goes with are in place.
    reg_set(b.dphy, DPHY_PLL_CON4, bit(11));
}

void set_clocks(const dsim_blocks &b, uint32_t id, const tui_dsim_lcd_info *lcd, tui_dsim_clks *clks) {
    const char *tag = "tui_dsim_reg_set_clocks";
    // With a PLL that is already locked nothing is programmed and clks stays as the caller passed
    // it: word_clk is not filled in and esc_clk is still the requested value. New clock settings
    // take effect only after the PLL has been stopped.
    if (reg_read(b.dphy, DPHY_PLL_STAT) & bit(0)) {
        tui_log_info("%s(#%d) DPHY PLL is already stable\n", tag, id);
        return;
    }
    // Integer division rounds down: 1500 Mbps gives 93 MHz. set_video_timing rounds to the nearest
    // instead and gets 94.
    clks->word_clk = clks->hs_clk / 16;
    tui_log_debug("%s(#%d) word clock is %u MHz\n", tag, id, clks->word_clk);
    tui_log_debug("%s(#%d) requested escape clock %u MHz\n", tag, id, clks->esc_clk);
    uint32_t d = escape_divider(clks->word_clk, clks->esc_clk);
    // Replaces the request by the clock really reached, before get_dphy_timing uses it to choose
    // the control value.
    clks->esc_clk = clks->word_clk / d;
    tui_log_debug("%s(#%d) escape clock divider is 0x%x\n", tag, id, d);
    tui_log_debug("%s(#%d) escape clock is %u MHz\n", tag, id, clks->esc_clk);

    reg_write(b.dphy_extra, 0x00, 0x10);
    reg_write(b.dphy_extra, 0x04, 0x110);
    reg_write(b.dphy_extra, 0x08, 0x3223);
    reg_write(b.dphy_extra, 0x0C, 0);
    reg_write(b.dphy_extra, 0x10, 0);
    reg_write(b.dphy, DPHY_PLL_CON0, 0);
    reg_write(b.dphy, DPHY_PLL_CON1, 0);
    reg_write(b.dphy, DPHY_PLL_CON2, 0);
    reg_write(b.dphy, DPHY_PLL_CON3, 0);
    reg_write(b.dphy, DPHY_PLL_CON4, 0);
    reg_write(b.dphy, DPHY_PLL_CON5, 0x500);
    reg_write(b.dphy, DPHY_PLL_CON6, 0x8E);
    reg_write(b.dphy, DPHY_PLL_CON7, 0x1450);
    reg_write(b.dphy, DPHY_PLL_CON8, 0xA28);
    reg_set_field(b.dsi, DSIM_CLK_CTRL, 7, 0, d);
    reg_set(b.dsi, DSIM_CLK_CTRL, bit(16));

    dphy_timing t;
    uint32_t ctl = get_dphy_timing(id, clks, &t);
    program_timing(b, clks->hs_clk, t, ctl);
    if (lcd->pll_ext_en & 0xFF) {
        program_pll_ext(b, lcd);
    }

    // The first word of each lane block is the one enable_lane_phy writes later, so the lanes stay
    // off here until the PLL has been started.
    reg_write(b.dphy, DPHY_CLANE + 0x00, 0);
    reg_write(b.dphy, DPHY_CLANE + 0x04, 0x1450);
    reg_write(b.dphy, DPHY_CLANE + 0x08, 0x7033);
    reg_write(b.dphy, DPHY_CLANE + 0x0C, 0);
    for (uint32_t k = 0; k < DPHY_DATA_LANES; k++) {
        uint32_t lane = DPHY_DLANE0 + DPHY_LANE_STEP * k;
        reg_write(b.dphy, lane + 0x00, 0);
        reg_write(b.dphy, lane + 0x04, 0x1450);
        reg_write(b.dphy, lane + 0x08, 0x7033);
        reg_write(b.dphy, lane + 0x0C, 0);
        reg_write(b.dphy, lane + 0x10, 0);
        reg_write(b.dphy, lane + 0x14, 0);
    }

    // The dividers go in after the base values and the optional extension. P, S and M are written
    // as fields so that the other bits survive, such as bits 13 and 12 of DPHY_PLL_CON2 set by
    // program_pll_ext.
    reg_write(b.dphy, DPHY_PLL_CON1, lcd->pll_k & 0xFFFF);
    reg_set_field(b.dphy, DPHY_PLL_CON0, 5, 0, lcd->pll_p & 0x3F);
    reg_set_field(b.dphy, DPHY_PLL_CON0, 10, 8, lcd->pll_s & 7);
    reg_set_field(b.dphy, DPHY_PLL_CON2, 9, 0, lcd->pll_m & 0x3FF);
    reg_set_field(b.dphy, DPHY_PLL_CON6, 11, 8, 3);
    // Replaces the base value written above. 500 is a multiple of 4, so the mask changes nothing
    // while the product fits in 16 bits: P = 3 gives 1500.
    reg_write(b.dphy, DPHY_PLL_CON7, (lcd->pll_p * 500) & 0xFFFC);
    reg_write(b.dsi, DSIM_INTSRC, DSIM_INT_PLL_STABLE);
    enable_pll(b, id, true);
}

// Programs the slice count and the slice widths, then reads them back for the debug log. Each
// width register holds two slices, the lower-numbered one in the low half, and all slices share
// one width.
void set_size_of_slice(const dsim_blocks &b, uint32_t id, const tui_dsim_lcd_info *lcd) {
    const char *tag = "tui_dsim_reg_set_size_of_slice";
    // Clear only for video mode with at most one slice.
    bool slice_bit = lcd->mode != 0 || lcd->dsc_slice_num > 1;
    reg_write(b.dsi, DSIM_DSC_SLICE_NUM, lcd->dsc_slice_num | (slice_bit ? bit(3) : 0));
    uint32_t w = lcd->dsc_slice_w;
    switch (lcd->dsc_slice_num) {
    case 1:
        reg_write(b.dsi, DSIM_DSC_SLICE_W01, w);
        break;
    case 2:
        reg_write(b.dsi, DSIM_DSC_SLICE_W01, w | w << 16);
        break;
    case 4:
        reg_write(b.dsi, DSIM_DSC_SLICE_W01, w | w << 16);
        reg_write(b.dsi, DSIM_DSC_SLICE_W23, w | w << 16);
        break;
    // Other counts, such as 3, are only logged: the count register has been written by then, while
    // the width registers keep what they held.
    default:
        tui_log_error("%s(#%d) not supported slice mode dsc(%d), slice(%d)\n", tag, id, lcd->dsc_cnt,
                      lcd->dsc_slice_num);
        break;
    }
    tui_log_debug("%s(#%d) number of DSC slice(%d)\n", tag, id, reg_read(b.dsi, DSIM_DSC_SLICE_NUM) & 7);
    uint32_t w01 = reg_read(b.dsi, DSIM_DSC_SLICE_W01);
    uint32_t w23 = reg_read(b.dsi, DSIM_DSC_SLICE_W23);
    tui_log_debug("%s(#%d) slice0 w(%d) slice1 w(%d) slice2 w(%d) slice3(%d)\n", "tui_dsim_reg_print_size_of_slice", id,
                  w01 & 0x1FFF, (w01 >> 16) & 0x1FFF, w23 & 0x1FFF, (w23 >> 16) & 0x1FFF);
}

// Converts the horizontal timing from pixels to word-clock cycles for a 60 Hz frame. With DSC the
// active part counts as a third of xres, while sync and porches stay as they are.
void set_video_timing(const dsim_blocks &b, const tui_dsim_lcd_info *lcd, const tui_dsim_clks *clks, bool dsc) {
    uint32_t wv = dsc ? lcd->xres / 3 : lcd->xres;
    uint32_t htotal = lcd->h_sync_width + wv + lcd->h_porch_b + lcd->h_porch_a;
    uint32_t vtotal = lcd->yres + lcd->v_porch_a + lcd->v_sync_width + lcd->v_porch_b;
    // Pixels per second at 60 frames, plus half a million so that p1 is the pixel clock in MHz
    // rounded to nearest. p2 is half of that clock and does the same rounding inside conv. A total
    // of 1180 x 2450 gives p1 = 173 and p2 = 86; at 1500 Mbps wc is 94, so 1080 active pixels
    // become (94 * 1080 + 86) / 173 = 587 cycles.
    uint32_t p = htotal * vtotal * 60 + 500000;
    uint32_t p1 = p / 1000000;
    uint32_t p2 = p / 2000000;
    uint32_t wc = (clks->hs_clk + 8) / 16;
    // A frame too small to take a microsecond per line converts to 0 rather than divide by 0.
    auto conv = [&](uint32_t x) { return p1 == 0 ? 0 : (wc * x + p2) / p1; };
    reg_write(b.dsi, DSIM_VT_HTIMING0, conv(wv) | conv(lcd->h_sync_width) << 16);
    reg_write(b.dsi, DSIM_VT_HTIMING1, conv(lcd->h_porch_b) | conv(lcd->h_porch_a) << 16);
}

// Sets up the link for the panel's mode once clocks and lanes are running. Mode 0 is video; any
// other mode takes the non-video branches, but the steps guarded by mode == 1 are skipped for
// values above 1.
void set_config(const dsim_blocks &b, uint32_t id, const tui_dsim_lcd_info *lcd, const tui_dsim_clks *clks) {
    const char *tag = "tui_dsim_reg_set_config";
    bool video = lcd->mode == 0;
    bool dsc = (lcd->dsc_en & 0xFF) != 0;
    if (video) {
        reg_clear(b.dsi, DSIM_CLK_CTRL, bit(24));
    } else {
        // switch_hs_clock tests this bit later to decide whether it has to wait for the clock
        // lane.
        reg_set(b.dsi, DSIM_CLK_CTRL, bit(25));
    }
    reg_clear(b.dsi, DSIM_DESKEW_CTRL, bit(15));
    reg_write(b.dsi, DSIM_TIMEOUT, 0xFFFFFF);
    reg_clear(b.dsi, DSIM_ESCMODE, bit(7));
    reg_set_field(b.dsi, DSIM_ESCMODE, 31, 21, 0xA);
    if (lcd->mode == 1) {
        // An index outside 0 to 4 falls back to the first value, which keeps the read inside
        // cmd_values.
        uint32_t sel = (lcd->cmd_sel >= 0 && lcd->cmd_sel < 5) ? static_cast<uint32_t>(lcd->cmd_sel) : 0;
        reg_write(b.dsi, DSIM_CMD_VALUE, lcd->cmd_values[sel]);
    }

    uint32_t w = lcd->xres;
    if (dsc) {
        // A third of the slice width, rounded up, then rounded up again to a multiple of 4, times
        // the number of slices. A width of 536 gives 179, then 180, so two slices make a line of
        // 360.
        w = (((lcd->dsc_slice_w + 2) / 3 + 3) & ~3u) * lcd->dsc_slice_num;
    }
    reg_write(b.dsi, DSIM_LINE_WIDTH, w);
    reg_write(b.dsi, DSIM_RESOL, (w & 0x1FFF) | (lcd->yres & 0x1FFF) << 16);
    if (video) {
        reg_write(b.dsi, DSIM_VPORCH, lcd->v_porch_b | lcd->v_porch_a << 16);
        reg_write(b.dsi, DSIM_VSYNC_DELAY, 0x40002);
        reg_write(b.dsi, DSIM_HPORCH, lcd->h_porch_a | lcd->h_porch_b << 16);
        reg_write(b.dsi, DSIM_SYNC, lcd->h_sync_width | lcd->v_sync_width << 16);
    }
    if (lcd->mode == 1 && dsc) {
        reg_write(b.dsi, DSIM_VRES, lcd->yres);
    } else {
        // Spreads the pixels of the frame over lines of w: without DSC this is just yres, while
        // 1080 x 2400 with w = 360 gives 7200. The line width is 0 when xres or the slice count is
        // 0, hence the guard against dividing by it.
        reg_write(b.dsi, DSIM_VRES, w == 0 ? 0 : (lcd->yres * lcd->xres) / w);
    }
    // One field write covers bits 5 to 16: the lane count minus one in bits 5 and 6, bit 7 set,
    // bits 10 to 14 set and the rest cleared. Four lanes give 0x3E7 before the shift. The lane
    // enables in bits 0 to 4, set by init, are not part of the field.
    reg_set_field(b.dsi, DSIM_CONFIG, 16, 5, ((lcd->data_lanes - 1) & 3) | bit(2) | 0x1F << 5);
    reg_set(b.dsi, DSIM_FIFOCTRL, bit(0));

    if (!video) {
        reg_clear(b.dsi, DSIM_CONFIG, bit(18));
        tui_log_debug("%s(#%d) %s: command mode set\n", tag, id, tag);
    } else {
        // Bit 18 marks video mode in the register itself; stop reads it back to know whether it
        // must wait for the link to go idle.
        reg_set(b.dsi, DSIM_CONFIG, bit(18));
        set_video_timing(b, lcd, clks, dsc);
        tui_log_debug("%s(#%d) %s: video mode set\n", tag, id, tag);
    }
    // Written for both outcomes, so an init without DSC also switches off what an earlier one
    // switched on.
    put_bit(b.dsi, DSIM_CONFIG, 19, dsc);

    if (lcd->mode == 1) {
        reg_clear(b.dsi, DSIM_FIFOCTRL, bit(0));
    } else if (video) {
        reg_clear(b.dsi, DSIM_CONFIG, bit(20));
        reg_clear(b.dsi, DSIM_CONFIG, bit(21));
        reg_set(b.dsi, DSIM_CONFIG, bit(22));
        reg_clear(b.dsi, DSIM_CONFIG, bit(23));
        reg_set(b.dsi, DSIM_CONFIG, bit(26));
        reg_clear(b.dsi, DSIM_CONFIG, bit(27));
        reg_clear(b.dsi, DSIM_CLK_CTRL, bit(24));
    }

    if (dsc) {
        tui_log_debug("%s(#%d) %s: dsc configuration is set\n", tag, id, tag);
        set_size_of_slice(b, id, lcd);
    }

    if (video) {
        reg_set_field(b.dsi, DSIM_CMD_CONFIG, 5, 0, 0x20);
        reg_clear(b.dsi, DSIM_CMD_CONFIG, bit(8));
        reg_clear(b.dsi, DSIM_CMD_CONFIG, bit(16));
        if (reg_read(b.dsi, DSIM_VERSION) != DSIM_VERSION_NO_REG90) {
            reg_set_field(b.dsi, DSIM_VIDEO_REG90, 31, 8, lcd->video_reg90);
        }
        reg_set_field(b.dsi, DSIM_VIDEO_REG90, 2, 1, 1);
    } else {
        reg_clear(b.dsi, DSIM_CMD_CONFIG, bit(16));
        if (lcd->mode == 1) {
            // Both values are cut to whole numbers: an xres of 1080 gives 64. The next register
            // packs two products of the rate, 14812 in the high half and 16875 in the low half at
            // 1500 Mbps. The low one fits its 16 bits up to 5825 Mbps.
            reg_write(b.dsi, DSIM_CMD_TE_CTRL0, lcd->xres * 6 / 100);
            reg_write(b.dsi, DSIM_CMD_TE_CTRL1, ((clks->hs_clk * 158) / 16) << 16 | (clks->hs_clk * 180) / 16);
        }
    }
}

// Requests HS on the clock lane through bit 20, or takes the request back, and confirms it in
// DSIM_DPHY_STATUS: bit 10 for on, bit 8 for off. Returns 0, or -110 on a timeout, in which case
// the new request stays in the register. Switching off waits in command mode too.
int switch_hs_clock(const dsim_blocks &b, uint32_t id, bool on) {
    uint32_t clk = reg_read(b.dsi, DSIM_CLK_CTRL);
    if (on) {
        reg_write(b.dsi, DSIM_CLK_CTRL, clk | bit(20));
        // Command mode: the clock lane goes to HS only when a packet needs it.
        if (clk & bit(25)) {
            return 0;
        }
        if (!wait_bit(b.dsi, DSIM_DPHY_STATUS, 10, true)) {
            tui_log_error("%s(#%d) DSI Master is not HS state.\n", "tui_dsim_reg_wait_hs_clk_ready", id);
            return -110;
        }
        return 0;
    }
    reg_write(b.dsi, DSIM_CLK_CTRL, clk & ~bit(20));
    if (!wait_bit(b.dsi, DSIM_DPHY_STATUS, 8, true)) {
        tui_log_error("%s(#%d) DSI Master clock isn't disabled.\n", "tui_dsim_reg_wait_hs_clk_disable", id);
        return -110;
    }
    return 0;
}

// Switches the clock lane, whatever bit 0 of the mask says, and as many data lanes as the mask has
// bits above it. Only their number counts, not their position: 0x15 has two such bits and so
// reaches data lanes 0 and 1. The blocks are all written before the first wait, and failures are
// counted and logged but not returned.
void enable_lane_phy(const dsim_blocks &b, uint32_t id, uint32_t lane_mask, bool enable) {
    uint32_t v = enable ? 0xFFFFFFFFu : 0;
    // The D-PHY has four data-lane blocks; a wider mask reaches no further.
    uint32_t lanes = static_cast<uint32_t>(__builtin_popcount(lane_mask & ~1u));
    lanes = lanes > DPHY_DATA_LANES ? DPHY_DATA_LANES : lanes;
    reg_write(b.dphy, DPHY_CLANE + LANE_CON0, v);
    for (uint32_t k = 0; k < lanes; k++) {
        reg_write(b.dphy, DPHY_DLANE0 + DPHY_LANE_STEP * k + LANE_CON0, v);
    }
    int failures = 0;
    if (!wait_bit(b.dphy, DPHY_CLANE + LANE_CON0, 1, enable)) {
        tui_log_error("%s(#%d) PHY clock lane is not ready[timeout]\n", "tui_dsim_reg_wait_phy_ready_clane", id);
        failures++;
    }
    for (uint32_t k = 0; k < lanes; k++) {
        if (!wait_bit(b.dphy, DPHY_DLANE0 + DPHY_LANE_STEP * k + LANE_CON0, 1, enable)) {
            tui_log_error("%s(#%d) PHY clock lane is not ready[timeout]\n", "tui_dsim_reg_wait_phy_ready_dlane", id);
            failures++;
        }
    }
    if (failures != 0) {
        tui_log_error("%s(#%d) Error to enable PHY lane(err=%d)\n", "tui_dsim_reg_enable_lane_phy", id, failures);
    }
}

}  // namespace

// Stores both pointers as they are, so the name and the mapping must outlive their use here. A
// second call for the same slot replaces the first, and a null regs makes the slot count as not
// described.
void tui_dsim_regs_desc_init(void *regs, const char *name, uint32_t type, uint32_t id) {
    const char *tag = "tui_dsim_regs_desc_init";
    if (type >= DSIM_REGS_TYPE_COUNT || id >= DSIM_INSTANCE_COUNT) {
        tui_log_error("%s(#%d) type(%d): id(%d)\n", tag, id, type, id);
        return;
    }
    tui_dsim_regs_desc[type][id] = {name, regs};
    tui_log_debug("%s(#%d) name(%s) type(%d) regs(%p)\n", tag, id, name, type, regs);
}

volatile uint8_t *tui_dsim_regs(uint32_t type, uint32_t id, const char *tag) {
    if (type >= DSIM_REGS_TYPE_COUNT || id >= DSIM_INSTANCE_COUNT || tui_dsim_regs_desc[type][id].regs == nullptr) {
        tui_log_error("%s(#%d) type(%d): id(%d)\n", tag, id, type, id);
        return nullptr;
    }
    return static_cast<volatile uint8_t *>(tui_dsim_regs_desc[type][id].regs);
}

// Nothing is written unless all four blocks are known, which also limits id to the instances in
// the table. lcd is only read, whereas clks is updated with the clocks achieved. There is no
// result: timeouts on the way show up only in the log.
void tui_dsim_reg_init(uint32_t id, struct tui_dsim_lcd_info *lcd, struct tui_dsim_clks *clks) {
    dsim_blocks b;
    if (!get_blocks(id, "tui_dsim_reg_init", &b)) {
        return;
    }
    uint32_t lanes = lane_mask_of(lcd->data_lanes);

    const char *sel_tag = "dpu_sysreg_select_dphy_rst_control";
    reg_clear(b.sys, SYSREG_DPHY_CON, bit(id + 4));
    tui_log_debug("%s(#%d) %s: phy_con_sel val=0x%x", sel_tag, id, sel_tag, reg_read(b.sys, SYSREG_DPHY_CON));

    // Bit 26 stays low through the reset and the clock and lane setup, and is raised again once
    // the lanes have been enabled.
    reg_clear(b.dsi, DSIM_CLK_CTRL, bit(26));
    sw_reset(b, id);
    reg_set(b.dsi, DSIM_CONFIG, (lanes | 1) & 0x1F);
    // Here the data lanes sit in bits 8 to 11 and the extra bit in 12, so the mask loses its
    // clock-lane bit first: two lanes give 0x13.
    reg_set_field(b.dsi, DSIM_CLK_CTRL, 12, 8, bit(4) | ((lanes >> 1) & 0xF));
    reg_set(b.dsi, DSIM_CLK_CTRL, bit(17));
    // Held low while PLL and lanes are programmed, then set again below. Stop clears the same bit
    // before it switches the lanes off.
    reg_clear(b.sys, SYSREG_DPHY_CON, bit(id));

    set_clocks(b, id, lcd, clks);
    enable_lane_phy(b, id, lanes | 1, true);

    reg_set(b.sys, SYSREG_DPHY_CON, bit(id));
    reg_set(b.dsi, DSIM_CLK_CTRL, bit(26));
    reg_set(b.dsi, DSIM_FIFOCTRL, bit(1));
    set_config(b, id, lcd, clks);
}

// Expects an earlier init, since the wait for HS depends on the mode bit set there. A failed
// switch is logged inside the helper and the interrupt registers are written all the same.
void tui_dsim_reg_start(uint32_t id) {
    dsim_blocks b;
    if (!get_blocks(id, "tui_dsim_reg_start", &b)) {
        return;
    }
    switch_hs_clock(b, id, true);
    reg_set(b.dsi, DSIM_INTMSK, DSIM_INTMSK_BITS);
    reg_write(b.dsi, DSIM_INTSRC, 0xFFFFFFFF);
}

// Returns -22 when a block is missing and -110 when a video link did not become idle. Even then
// the clock, lanes and PLL are shut down, and only the final reset is left out. Failures of those
// later steps are logged and do not change the result.
int tui_dsim_reg_stop(uint32_t id, uint32_t lane_mask) {
    const char *tag = "tui_dsim_reg_stop";
    dsim_blocks b;
    if (!get_blocks(id, tag, &b)) {
        return -22;
    }
    int result = 0;
    // Only a link configured for video is waited for; in command mode the shutdown starts at once.
    if (reg_read(b.dsi, DSIM_CONFIG) & bit(18)) {
        if (!wait_bit(b.dsi, DSIM_LINK_STATUS, 24, false)) {
            tui_log_error("%s(#%d) dsim%d wait timeout idle status\n", "tui_dsim_reg_wait_idle_status", id, id);
            tui_log_error("%s(#%d) DSIM status is not IDLE!\n", tag, id);
            result = -110;
        }
    }
    reg_write(b.dsi, DSIM_INTSRC, 0xFFFFFFFF);
    reg_set(b.dsi, DSIM_INTMSK, DSIM_INTMSK_BITS);
    if (switch_hs_clock(b, id, false) < 0) {
        tui_log_error("%s(#%d) CLK lane doesn't be switched to LP mode\n", tag, id);
    }
    reg_clear(b.dsi, DSIM_CLK_CTRL, bit(26));
    reg_clear(b.sys, SYSREG_DPHY_CON, bit(id));
    enable_lane_phy(b, id, lane_mask, false);
    reg_set_field(b.dsi, DSIM_CLK_CTRL, 12, 8, 0);
    reg_clear(b.dsi, DSIM_CLK_CTRL, bit(16));
    reg_set_field(b.dsi, DSIM_CLK_CTRL, 7, 0, 0xFF);
    // The PLL goes last among the clocks, after the lanes that run from it. It has to be off
    // before the next init, because set_clocks skips its programming while the PLL reads as
    // stable.
    enable_pll(b, id, false);
    // A link that is still busy is not reset under the panel's feet.
    if (result == 0) {
        sw_reset(b, id);
    }
    return result;
}

// Adds only the block lookup to the helper of the same purpose: -22 for a missing block, otherwise
// 0 or -110.
int tui_dsim_reg_switch_hs_clock(uint32_t id, bool on) {
    dsim_blocks b;
    if (!get_blocks(id, "tui_dsim_reg_switch_hs_clock", &b)) {
        return -22;
    }
    return switch_hs_clock(b, id, on);
}

// A missing block or a lane that does not follow is reported in the log alone, so the caller
// cannot tell from the call whether the lanes changed.
void tui_dsim_reg_enable_lane_phy(uint32_t id, uint32_t lane_mask, bool enable) {
    dsim_blocks b;
    if (!get_blocks(id, "tui_dsim_reg_enable_lane_phy", &b)) {
        return;
    }
    enable_lane_phy(b, id, lane_mask, enable);
}
