// Bring-up and teardown of the DSIM context: its regions, the panel's link settings, the GPIO
// words borrowed from the normal world and given back.
#include "sq410/dsim_ctx.h"

#include "panels/panel_config.h"
#include "secure_dpu_drv_log.h"
#include "sq410/reg_io.h"

namespace {

const tui_mmio_region DSIM0_REGION = {0x32, 0x1C2C0000, 0x300};
const tui_mmio_region DSIM1_REGION = {0x33, 0x1C2D0000, 0x300};
const tui_mmio_region SYSREG_REGION = {0x34, 0x1C221000, 0x10};
const tui_mmio_region DPHY0_REGION = {0x35, 0x1C2E0100, 0x700};
const tui_mmio_region DPHY1_REGION = {0x36, 0x1C2E0900, 0x700};
// Ends where the DPHY0 region begins, and is mapped for either instance.
const tui_mmio_region DPHY_EXTRA_REGION = {0x37, 0x1C2E0000, 0x100};
const tui_mmio_region IO38_REGION = {0x38, 0x18063EB8, 0x10};
const tui_mmio_region RESET_GPIO_REGION = {0x3B, 0x180D0000, 0x1000};
const tui_mmio_region IO3C_REGION = {0x3C, 0x10840000, 0x4000};
const tui_mmio_region IO3D_REGION = {0x3D, 0x10C40000, 0x4000};
const tui_mmio_region IO3E_REGION = {0x3E, 0x11840000, 0x4000};

constexpr uint32_t IO3C_TE_CON = 0x0;
constexpr uint32_t IO3C_TE_DAT = 0x8;
constexpr uint32_t IO3D_SAVED = 0x2008;
constexpr uint32_t IO3E_SAVED = 0x2000;

// Each mapped field with its region for instance 0 and for any other, in the order of unmapping.
struct mapped_field {
    void *tui_dsim_ctx::*field;
    const tui_mmio_region *region0;
    const tui_mmio_region *region_other;
};

// tui_dsim_unmap_regs walks this table, so a region added to map_regions needs a row here too, or
// it stays mapped after teardown. The two region columns must agree with the choice made when
// mapping.
const mapped_field MAPPED_FIELDS[] = {
    {&tui_dsim_ctx::dsi_regs, &DSIM0_REGION, &DSIM1_REGION},
    {&tui_dsim_ctx::dphy_regs, &DPHY0_REGION, &DPHY1_REGION},
    {&tui_dsim_ctx::sysreg_regs, &SYSREG_REGION, &SYSREG_REGION},
    {&tui_dsim_ctx::dphy_extra_regs, &DPHY_EXTRA_REGION, &DPHY_EXTRA_REGION},
    {&tui_dsim_ctx::io38_regs, &IO38_REGION, &IO38_REGION},
    {&tui_dsim_ctx::reset_gpio_regs, &RESET_GPIO_REGION, &RESET_GPIO_REGION},
    {&tui_dsim_ctx::io3c_regs, &IO3C_REGION, &IO3C_REGION},
    {&tui_dsim_ctx::io3d_regs, &IO3D_REGION, &IO3D_REGION},
    {&tui_dsim_ctx::io3e_regs, &IO3E_REGION, &IO3E_REGION},
};

// Maps one region into its field; false (and the field null) on failure.
bool map_into(void *&field, const tui_mmio_region *region) {
    field = tui_map_regs(region);
    return field != nullptr;
}

// Stops at the first region that fails and leaves the earlier ones mapped for the caller to
// release. Fields not yet reached keep their old value, so they must be null on entry for that
// release to be right.
bool map_regions(tui_dsim_ctx *ctx) {
    uint32_t id = ctx->id;
    if (!map_into(ctx->dsi_regs, id == 0 ? &DSIM0_REGION : &DSIM1_REGION)) {
        return false;
    }
    // The first four regions are also entered in the DSIM register table, because the register
    // layer finds them by type and id rather than through the context.
    tui_dsim_regs_desc_init(ctx->dsi_regs, "dsi", DSIM_REGS_DSI, id);
    if (!map_into(ctx->sysreg_regs, &SYSREG_REGION)) {
        return false;
    }
    tui_dsim_regs_desc_init(ctx->sysreg_regs, "sys-regs", DSIM_REGS_SYS, id);
    if (!map_into(ctx->dphy_regs, id == 0 ? &DPHY0_REGION : &DPHY1_REGION)) {
        return false;
    }
    tui_dsim_regs_desc_init(ctx->dphy_regs, "dphy", DSIM_REGS_DPHY, id);
    if (!map_into(ctx->dphy_extra_regs, &DPHY_EXTRA_REGION)) {
        return false;
    }
    tui_dsim_regs_desc_init(ctx->dphy_extra_regs, "dphy-extra", DSIM_REGS_DPHY_EXTRA, id);
    // These five are reached through the context only, so they have no table entry. The chain
    // stops at the first failure.
    return map_into(ctx->io38_regs, &IO38_REGION) && map_into(ctx->reset_gpio_regs, &RESET_GPIO_REGION) &&
           map_into(ctx->io3c_regs, &IO3C_REGION) && map_into(ctx->io3d_regs, &IO3D_REGION) &&
           map_into(ctx->io3e_regs, &IO3E_REGION);
}

// Copies the panel's values into the context, so the register layer works from clks and lcd_info
// and not from the configuration. The values at the end are fixed or derived here, not taken from
// the panel.
void dsim_get_config(tui_dsim_ctx *ctx, const panel_config *cfg) {
    tui_dsim_clks &clks = ctx->clks;
    tui_dsim_lcd_info &lcd = ctx->lcd_info;
    clks.hs_clk = cfg->hs_clk;
    clks.esc_clk = cfg->esc_clk;
    clks.clk_reserved = cfg->clk_reserved;
    clks.word_clk = cfg->word_clk;
    lcd.mode = cfg->mode;
    lcd.data_lanes = cfg->data_lanes;
    lcd.cmd_values[0] = cfg->cmd_value;

    lcd.yres = cfg->yres;
    lcd.v_porch_a = cfg->v_porch_a;
    lcd.v_sync_width = cfg->v_sync_width;
    lcd.v_porch_b = cfg->v_porch_b;
    lcd.xres = cfg->xres;
    lcd.h_porch_a = cfg->h_porch_a;
    lcd.h_sync_width = cfg->h_sync_width;
    lcd.h_porch_b = cfg->h_porch_b;
    for (int i = 0; i < 3; i++) {
        lcd.timing_ext[i] = cfg->timing_ext[i];
    }

    lcd.pll_p = cfg->pll_p;
    lcd.pll_m = cfg->pll_m;
    lcd.pll_s = cfg->pll_s;
    lcd.pll_k = cfg->pll_k;
    for (int i = 0; i < 10; i++) {
        lcd.pll_ext[i] = cfg->pll_ext[i];
    }
    lcd.pll_ext_en = cfg->pll_ext_en;

    lcd.dsc_en = cfg->dsc_en;
    lcd.dsc_cnt = cfg->dsc_cnt;
    lcd.dsc_slice_num = cfg->dsc_slice_num;
    lcd.dsc_slice_h = cfg->dsc_slice_h;
    for (int i = 0; i < 20; i++) {
        lcd.dsc_ext[i] = cfg->dsc_ext[i];
    }

    lcd.video_reg90 = 0;
    lcd.cmd_sel = 0;
    // Rounded up so that the slices cover the whole line: 1080 pixels in 16 slices gives 1095 / 16
    // = 68. A slice count of zero gives width 0 and avoids dividing by it.
    lcd.dsc_slice_w = lcd.dsc_slice_num == 0 ? 0 : (lcd.xres + lcd.dsc_slice_num - 1) / lcd.dsc_slice_num;
    lcd.lcd_tail = 32;
    tui_log_info("%s: pmsk[%d %d %d %d %d %d]\n", "dsim_get_config", lcd.pll_p, lcd.pll_m, lcd.pll_s, lcd.pll_k,
                 lcd.pll_ext[0], lcd.pll_ext[1]);
}

}  // namespace

// Regions come first, then the settings, the pins, and last the link itself; each step uses what
// the ones before it set up. A context that is already up returns 0 with the new arguments
// ignored, even if they name another instance or panel.
int tui_dsim_init(struct tui_dsim_ctx *ctx, uint32_t id, uint32_t te_gpio, uint32_t panel_id,
                  const struct panel_config *config) {
    if (ctx->initialized) {
        tui_log_warning("%s initialized\n", "tui_dsim_init");
        return 0;
    }
    ctx->id = id;
    ctx->te_gpio = te_gpio;
    ctx->panel_id = panel_id;
    if (!map_regions(ctx)) {
        // Undoes a partial mapping; initialized is still 0, so the call can be tried again.
        tui_dsim_unmap_regs(ctx);
        return 1;
    }
    dsim_get_config(ctx, config);

    reg_write(ctx->io38_regs, 0, reg_read(ctx->io38_regs, 0) | 1);
    // The word is saved before bits 2 and 3 are cleared, as teardown writes this copy back whole.
    // The next pair does the same for bits 20 and 21.
    ctx->saved_io3d_2008 = reg_read(ctx->io3d_regs, IO3D_SAVED);
    reg_write(ctx->io3d_regs, IO3D_SAVED, ctx->saved_io3d_2008 & ~0xCu);
    ctx->saved_io3e_2000 = reg_read(ctx->io3e_regs, IO3E_SAVED);
    reg_write(ctx->io3e_regs, IO3E_SAVED, ctx->saved_io3e_2000 & ~(3u << 20));
    // The TE GPIO number comes from the configuration flags: the shift is taken modulo 32.
    uint32_t p = (4 * te_gpio + 12) % 32;
    // The shift is a multiple of 4, so the mask is one whole nibble: GPIO 3 gives shift 24 and
    // mask 0x0F000000, while GPIO 5 wraps round to shift 0 and mask 0xF.
    uint32_t field = 0xFu << p;
    // Puts 1 in the chosen nibble here and 0xF in the same nibble of the other word, leaving the
    // neighbouring nibbles alone.
    reg_write(ctx->io3c_regs, IO3C_TE_DAT, (reg_read(ctx->io3c_regs, IO3C_TE_DAT) & ~field) | (1u << p));
    reg_write(ctx->io3c_regs, IO3C_TE_CON, reg_read(ctx->io3c_regs, IO3C_TE_CON) | field);

    tui_dsim_reg_init(id, &ctx->lcd_info, &ctx->clks);
    tui_dsim_reg_start(id);
    // Set last, since packet transfers and teardown take this flag to mean that the regions are
    // mapped and the link has been started.
    ctx->initialized = 1;
    return 0;
}

// The link is stopped and the borrowed words are restored while their regions are still mapped;
// unmapping first would leave these writes with null addresses. On a context that is not up it
// only logs a warning, so a repeated call does no harm.
void tui_dsim_deinit(struct tui_dsim_ctx *ctx) {
    if (!ctx->initialized) {
        tui_log_warning("%s not initialized\n", "tui_dsim_deinit");
        return;
    }
    tui_dsim_reg_stop(ctx->id, 0x1F);
    reg_write(ctx->io3d_regs, IO3D_SAVED, ctx->saved_io3d_2008);
    reg_write(ctx->io3e_regs, IO3E_SAVED, ctx->saved_io3e_2000);
    reg_write(ctx->io38_regs, 0, reg_read(ctx->io38_regs, 0) & ~1u);
    tui_dsim_unmap_regs(ctx);
    ctx->initialized = 0;
}

// Works on a partly mapped context and can be repeated, because null fields are skipped and
// released ones become null. ctx->id must still be the value used for mapping, as it selects which
// region is released.
void tui_dsim_unmap_regs(struct tui_dsim_ctx *ctx) {
    for (const mapped_field &f : MAPPED_FIELDS) {
        void *&addr = ctx->*f.field;
        if (addr != nullptr) {
            tui_unmap_regs(ctx->id == 0 ? f.region0 : f.region_other, addr);
            addr = nullptr;
        }
    }
}
