// D-PHY lane timing by lane rate, and the escape-clock control word by escape clock.
#pragma once

#include <stdint.h>

#include <array>

// Counts for the 8-bit D-PHY timing fields. Below 1500 Mbps clk_prepare, clk_trail, hs_prepare,
// hs_trail and lpx are on a larger scale; the rate class goes to the D-PHY with them.
struct dphy_timing {
    uint32_t bps;
    uint32_t clk_prepare;
    uint32_t clk_zero;
    uint32_t clk_post;
    uint32_t clk_trail;
    uint32_t hs_prepare;
    uint32_t hs_zero;
    uint32_t hs_trail;
    uint32_t lpx;
    uint32_t hs_exit;
};

#define DPHY_TIMING_ROWS 211
// From 2500 Mbps in the first row down to 400 in the last, in steps of 10.
extern const std::array<dphy_timing, DPHY_TIMING_ROWS> dphy_timing_table;

#define B_DPHYCTL_MIN_ESC_CLK 7
#define B_DPHYCTL_MAX_ESC_CLK 20
// For escape clocks 7 to 20 MHz.
extern const uint32_t b_dphyctl[B_DPHYCTL_MAX_ESC_CLK - B_DPHYCTL_MIN_ESC_CLK + 1];
