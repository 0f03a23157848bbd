// The panel records and the table of them by panel type.
#include "panels/panel_config.h"

#include "panels/panel_drivers.h"

namespace {

// Builds the constant panel records at compile time and lists them by panel type. A row of
// link_values and a set of operations go through record(), which adds the values common to the
// panels; a few records then set extra PLL or DSC fields on the result. Users pick a record
// through panel_config_table and call its function pointers with their context. Rows are filled by
// position and every field is a uint32_t, so two swapped numbers still compile: check a new row
// against the field order here.
struct link_values {
    uint32_t xres, yres, hs_clk, cmd_value;
    uint32_t dsc_en, dsc_cnt, dsc_slice_num, dsc_slice_h;
    uint32_t v_porch_a, v_sync_width, v_porch_b;
    uint32_t h_porch_a, h_sync_width, h_porch_b;
    uint32_t pll_p, pll_m, pll_s, pll_k;
    uint32_t max_brightness;
};

// Also filled by position. The first three pointers have the same type, so the compiler does not
// notice an enable and disable given in the wrong order.
struct operations {
    int (*init)(struct tui_dsim_ctx *ctx);
    int (*enable)(struct tui_dsim_ctx *ctx);
    int (*disable)(struct tui_dsim_ctx *ctx);
    int (*set_brightness)(struct tui_dsim_ctx *ctx, int level);
};

// Every shipped panel: 60 Hz command mode over four lanes, 20 MHz escape clock.
constexpr panel_config record(const link_values &v, const operations &ops) {
    // Value initialisation zeroes what is not assigned below, and those zeros carry meaning:
    // dsc_ext keeps the encoder defaults, pll_ext_en leaves pll_ext unprogrammed, and dsc_slice_w
    // is left for users to compute, for example 1080 / 2 = 540.
    panel_config c{};
    c.fps = 60;
    c.mode = 1;
    c.data_lanes = 4;
    c.esc_clk = 20;
    c.xres = v.xres;
    c.yres = v.yres;
    c.hs_clk = v.hs_clk;
    c.cmd_value = v.cmd_value;
    c.dsc_en = v.dsc_en;
    c.dsc_cnt = v.dsc_cnt;
    c.dsc_slice_num = v.dsc_slice_num;
    c.dsc_slice_h = v.dsc_slice_h;
    c.v_porch_a = v.v_porch_a;
    c.v_sync_width = v.v_sync_width;
    c.v_porch_b = v.v_porch_b;
    c.h_porch_a = v.h_porch_a;
    c.h_sync_width = v.h_sync_width;
    c.h_porch_b = v.h_porch_b;
    c.pll_p = v.pll_p;
    c.pll_m = v.pll_m;
    c.pll_s = v.pll_s;
    c.pll_k = v.pll_k;
    c.max_brightness = v.max_brightness;
    c.init = ops.init;
    c.enable = ops.enable;
    c.disable = ops.disable;
    c.set_brightness = ops.set_brightness;
    return c;
}

// In each record with DSC on, the slice height divides yres exactly; here 2340 / 65 gives 36 rows
// of slices. Keep that when changing either number.
constexpr link_values kl4ha2_a_link = {1080, 2340, 650, 3119, 1, 2,   2, 65,    12,  4,
                                       26,   32,   12,  26,   2, 212, 3, 38571, 1023};
constexpr link_values kl4ha2_b_link = {1440, 3040, 898, 2877, 1, 2, 2, 40, 8, 1, 15, 2, 2, 2, 2, 138, 2, 10082, 1023};
constexpr link_values vt2940_link = {1440, 3120, 1346, 7945, 1, 2, 2, 30, 12, 4, 14, 80, 24, 36, 2, 219, 2, 4949, 2047};
// Differs from kl4ha4_link only in cmd_value, 9259 against 7945; vt2940_link differs from
// kl4ha4_link only in its slice height, 30 against 52.
constexpr link_values kl4ha3_link = {1440, 3120, 1346, 9259, 1, 2, 2, 52, 12, 4, 14, 80, 24, 36, 2, 219, 2, 4949, 2047};
constexpr link_values kl4ha4_link = {1440, 3120, 1346, 7945, 1, 2, 2, 52, 12, 4, 14, 80, 24, 36, 2, 219, 2, 4949, 2047};
constexpr link_values kl4fa3_link = {1080, 2400, 1120, 7591, 1, 2,   2, 48,    12,  4,
                                     26,   32,   12,   26,   2, 182, 2, 19115, 2047};
constexpr link_values kl4fa3_zb7_link = {1080, 2400, 600, 2553, 1, 2,   2, 48,    12,  4,
                                         26,   32,   12,  26,   2, 195, 3, 20480, 2047};
// kl4fa3_qv5, kl4fa3_jx5 and kl4fa5 share every value and differ in their operations.
constexpr link_values kl4fa3_qv5_link = {1080, 2400, 1102, 7416, 1, 2,   2, 48,    12,  4,
                                         26,   32,   12,   26,   2, 179, 2, 23723, 2047};
// The one panel without DSC. Its slice count is 0, so code that divides by dsc_slice_num has to
// test dsc_en first.
constexpr link_values klfe01_link = {1080, 2340, 1054, 715, 0, 0, 0, 0, 8, 1, 8, 32, 32, 98, 2, 172, 2, 36011, 1023};
constexpr link_values rm5120_link = {1080, 2100, 730, 455, 1, 2, 2, 50, 24, 6, 20, 21, 1, 18, 2, 238, 3, 41301, 2047};
constexpr link_values tq3310_link = {1848, 2208, 1280, 703, 1, 2, 2, 32, 7, 7, 28, 0, 0, 0, 2, 208, 2, 21845, 2047};

// The kl4ha2 records share everything but init. The init pointer receives only the context and
// cannot be told which record is in use, so each record brings its own entry point.
constexpr operations kl4ha2_ops(int (*init)(struct tui_dsim_ctx *)) {
    return {init, kl4ha2_lcd_enable_ombrix, kl4ha2_lcd_disble_ombrix, kl4ha2_lcd_set_brightness};
}

constexpr panel_config kl4ha2_a = [] {
    panel_config c = record(kl4ha2_a_link, kl4ha2_ops(kl4ha2_a_lcd_init));
    // With pll_ext left at zero, this has the zeros programmed instead of the words being skipped.
    c.pll_ext_en = 1;
    return c;
}();

constexpr panel_config kl4ha2_b = [] {
    panel_config c = record(kl4ha2_b_link, kl4ha2_ops(kl4ha2_b_lcd_init));
    // Only the first two words are non-zero; the other eight are programmed as zeros.
    c.pll_ext[0] = 13;
    c.pll_ext[1] = 3;
    c.pll_ext_en = 1;
    return c;
}();

constexpr panel_config vt2940 = [] {
    panel_config c = record(
        vt2940_link, {vt2940_lcd_init, vt2940_lcd_enable_ombrix, vt2940_lcd_disable_ombrix, vt2940_lcd_set_brightness});
    // Read by the dsc_ext layout: decoder delay 646, first-line offset 13, then six minimum QPs,
    // six maximum QPs and six BPG offsets. Range 9 thus gets QP 4 to 10 with offset -10, and range
    // 14 gets QP 12 to 13 with offset -12. A zero would mean the default, so an override of
    // exactly 0 cannot be expressed.
    const int32_t ext[20] = {646, 13, 4, 5, 5, 5, 8, 12, 10, 10, 11, 11, 12, 13, -10, -10, -10, -12, -12, -12};
    for (int i = 0; i < 20; i++) {
        c.dsc_ext[i] = ext[i];
    }
    return c;
}();

constexpr panel_config kl4ha3 = record(
    kl4ha3_link, {kl4ha3_lcd_init, kl4ha3_lcd_enable_ombrix, kl4ha3_lcd_disble_ombrix, kl4ha3_lcd_set_brightness});
constexpr panel_config kl4ha4 = record(
    kl4ha4_link, {kl4ha4_lcd_init, kl4ha4_lcd_enable_ombrix, kl4ha4_lcd_disable_ombrix, kl4ha4_lcd_set_brightness});
constexpr panel_config kl4fa3 = record(
    kl4fa3_link, {kl4fa3_lcd_init, kl4fa3_lcd_enable_ombrix, kl4fa3_lcd_disble_ombrix, kl4fa3_lcd_set_brightness});
constexpr panel_config kl4fa3_zb7 =
    record(kl4fa3_zb7_link, {kl4fa3_zb7_lcd_init, kl4fa3_zb7_lcd_enable_ombrix, kl4fa3_zb7_lcd_disble_ombrix,
                             kl4fa3_zb7_lcd_set_brightness});
constexpr panel_config kl4fa3_qv5 =
    record(kl4fa3_qv5_link, {kl4fa3_qv5_lcd_init, kl4fa3_qv5_lcd_enable_ombrix, kl4fa3_qv5_lcd_disable_ombrix,
                             kl4fa3_qv5_lcd_set_brightness});
constexpr panel_config kl4fa3_jx5 =
    record(kl4fa3_qv5_link, {kl4fa3_jx5_lcd_init, kl4fa3_jx5_lcd_enable_ombrix, kl4fa3_jx5_lcd_disable_ombrix,
                             kl4fa3_jx5_lcd_set_brightness});
constexpr panel_config kl4fa5 = record(
    kl4fa3_qv5_link, {kl4fa5_lcd_init, kl4fa5_lcd_enable_ombrix, kl4fa5_lcd_disable_ombrix, kl4fa5_lcd_set_brightness});
constexpr panel_config klfe01 = record(
    klfe01_link, {klfe01_lcd_init, klfe01_lcd_enable_ombrix, klfe01_lcd_disble_ombrix, klfe01_lcd_set_brightness});
constexpr panel_config rm5120 = record(
    rm5120_link, {rm5120_lcd_init, rm5120_lcd_enable_ombrix, rm5120_lcd_disble_ombrix, rm5120_lcd_set_brightness});
constexpr panel_config tq3310 = record(
    tq3310_link, {tq3310_lcd_init, tq3310_lcd_enable_ombrix, tq3310_lcd_disble_ombrix, tq3310_lcd_set_brightness});

}  // namespace

// Entries are placed by position and must follow the enum order. The fixed size rejects a surplus
// entry, but a missing one would leave a null pointer at the end. Two records serve two types
// each: kl4ha2_a and kl4ha3. An index must be below TUI_PANEL_TYPE_COUNT.
const struct panel_config *const panel_config_table[TUI_PANEL_TYPE_COUNT] = {
    &kl4ha2_a,    // TUI_PANEL_NONE
    &vt2940,      // TUI_PANEL_VT2940
    &kl4ha2_a,    // TUI_PANEL_KL4HA2
    &kl4ha2_b,    // TUI_PANEL_KL4HA2_B
    &kl4ha3,      // TUI_PANEL_KL4HA3
    &kl4ha3,      // TUI_PANEL_KL4HA3_B
    &kl4ha4,      // TUI_PANEL_KL4HA4
    &kl4fa3,      // TUI_PANEL_KL4FA3
    &kl4fa3_zb7,  // TUI_PANEL_KL4FA3_ZB7
    &kl4fa3_qv5,  // TUI_PANEL_KL4FA3_QV5
    &kl4fa3_jx5,  // TUI_PANEL_KL4FA3_JX5
    &kl4fa5,      // TUI_PANEL_KL4FA5
    &klfe01,      // TUI_PANEL_KLFE01
    &rm5120,      // TUI_PANEL_RM5120
    &tq3310,      // TUI_PANEL_TQ3310
};
