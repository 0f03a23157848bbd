// The timing rows between the characterised rates are interpolated linearly, each rate class
// (from 1500 Mbps up, and below) on its own, so every characterised row stands as measured.
#include "sq410/dphy_timing.h"

namespace {

// The rate itself is column 0, so interpolation starts at column 1; column() and from_columns()
// must list the fields in the same order as the struct.
constexpr uint32_t kColumns = 10;

// Characterised rows, highest rate first.
constexpr dphy_timing kMeasured[] = {
    {2500, 12, 43, 11, 11, 11, 20, 10, 9, 17}, {2000, 9, 34, 8, 9, 9, 15, 8, 7, 13},
    {1510, 7, 25, 6, 7, 7, 11, 6, 5, 10},      {1500, 7, 24, 6, 7, 7, 10, 6, 5, 10},
    {1490, 59, 25, 6, 77, 59, 10, 70, 44, 9},  {1350, 54, 22, 5, 72, 53, 9, 65, 40, 8},
    {1000, 39, 16, 3, 60, 40, 6, 53, 29, 5},   {650, 25, 9, 2, 48, 26, 3, 41, 19, 3},
    {600, 23, 8, 1, 46, 25, 2, 39, 17, 3},     {500, 19, 6, 1, 43, 21, 1, 36, 14, 2},
    {400, 15, 5, 0, 39, 17, 0, 33, 11, 1},
};

// The rows on either side of this limit use different scales, for example clk_prepare 7 at 1500
// and 59 at 1490, so a value blended across them would suit neither class.
constexpr uint32_t kHighClassMin = 1500;

constexpr uint32_t column(const dphy_timing &r, uint32_t c) {
    const uint32_t v[kColumns] = {r.bps,        r.clk_prepare, r.clk_zero, r.clk_post, r.clk_trail,
                                  r.hs_prepare, r.hs_zero,     r.hs_trail, r.lpx,      r.hs_exit};
    return v[c];
}

constexpr dphy_timing from_columns(const uint32_t (&v)[kColumns]) {
    return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]};
}

// Rounded to the nearest count, halves up.
constexpr dphy_timing interpolate(const dphy_timing &hi, const dphy_timing &lo, uint32_t bps) {
    uint32_t span = hi.bps - lo.bps;
    uint32_t v[kColumns] = {bps};
    for (uint32_t c = 1; c < kColumns; c++) {
        // For 1800 Mbps between 2000 and 1510, clk_zero is 25 * 200 + 34 * 290 = 14860 over a span
        // of 490, which gives 30.
        uint32_t weighted = column(lo, c) * (hi.bps - bps) + column(hi, c) * (bps - lo.bps);
        v[c] = (2 * weighted + span) / (2 * span);
    }
    return from_columns(v);
}

// A rate that is itself a measured row, such as 2000, fits two pairs, but the far row then has
// weight zero, so either pair returns the row unchanged. Rates strictly between 1490 and 1500 get
// an all-zero row; the table's steps of 10 do not land there.
constexpr dphy_timing row_for(uint32_t bps) {
    constexpr uint32_t n = sizeof(kMeasured) / sizeof(kMeasured[0]);
    for (uint32_t i = 0; i + 1 < n; i++) {
        const dphy_timing &hi = kMeasured[i];
        const dphy_timing &lo = kMeasured[i + 1];
        bool same_class = (hi.bps >= kHighClassMin) == (lo.bps >= kHighClassMin);
        if (same_class && bps <= hi.bps && bps >= lo.bps) {
            return interpolate(hi, lo, bps);
        }
    }
    return {};
}

constexpr std::array<dphy_timing, DPHY_TIMING_ROWS> build_table() {
    std::array<dphy_timing, DPHY_TIMING_ROWS> t{};
    for (uint32_t i = 0; i < DPHY_TIMING_ROWS; i++) {
        // Row i holds 2500 - 10 * i, so the last one, i = 210, is 400.
        t[i] = row_for(2500 - 10 * i);
    }
    return t;
}

}  // namespace

constexpr std::array<dphy_timing, DPHY_TIMING_ROWS> dphy_timing_table = build_table();

// Indexed by escape clock minus 7; each entry is 25 times the clock, so 20 MHz is entry 13 with
// 500.
const uint32_t b_dphyctl[B_DPHYCTL_MAX_ESC_CLK - B_DPHYCTL_MIN_ESC_CLK + 1] = {
    175, 200, 225, 250, 275, 300, 325, 350, 375, 400, 425, 450, 475, 500,
};
