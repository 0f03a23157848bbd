// What reaches the picture of one window: its pixels as the DMA unpacks their format, put over
// what lies below as the window's blend words say.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "display_hw/window_compose.h"

namespace {

using display_hw::compose_window;
using display_hw::dma_pixel_layout;
using display_hw::window_blend;
using Pixel = std::array<uint8_t, 4>;

constexpr uint32_t kCopy = 1u << 8;
// Leaves bits 23:16 zero, so the plane alpha is 0 unless a case ORs one in.
constexpr uint32_t kFactors = 0xDu << 8;
// From the low byte up, the bytes hold the codes for the colour below, the window's colour, the
// alpha below and the window's alpha.
constexpr uint32_t kPremultiplied = 0x060B060B;  // window by the plane alpha, below by one minus both alphas
constexpr uint32_t kCoverage = 0x0A0B0A0B;       // window by both alphas, below by one minus them
// Four different bytes, so a layout that swaps two components changes the result.
constexpr Pixel kInMemory{0x10, 0x20, 0x30, 0x80};
constexpr Pixel kBlack{0, 0, 0, 0};
constexpr Pixel kBelow{0xF0, 0xE0, 0xD0, 0xFF};

struct ComposeCase {
    const char *what;
    uint32_t format;   // DMA 0x08 bits 13:8
    uint32_t blend;    // window word 0x04
    uint32_t factors;  // window word 0x08
    // Destination pixel before composing; the blend reads it as well as overwriting it.
    Pixel below;
    Pixel shown;
};

// Each case composes a single pixel. In the coverage case the pixel alpha 0x80 and plane alpha
// 0xFF multiply to 128, so red is (16 * 128 + 127) / 255 = 8 and alpha is (128 * 128 + 127) / 255
// = 64, which is 0x40; the black below adds nothing.
TEST(WindowCompose, PixelReachesThePictureAsItsFormatAndBlendWordsSay) {
    const ComposeCase cases[] = {
        {"ABGR8888: R G B A in memory", 1, kCopy, 0, kBelow, {0x10, 0x20, 0x30, 0x80}},
        {"ARGB8888: B G R A", 0, kCopy, 0, kBlack, {0x30, 0x20, 0x10, 0x80}},
        {"RGBA8888: A B G R", 2, kCopy, 0, kBlack, {0x80, 0x30, 0x20, 0x10}},
        {"BGRA8888: A R G B", 3, kCopy, 0, kBlack, {0x20, 0x30, 0x80, 0x10}},
        {"XBGR8888: opaque", 5, kCopy, 0, kBlack, {0x10, 0x20, 0x30, 0xFF}},
        {"copy ignores the factors", 1, kCopy, 0xFFFFFFFF, kBelow, {0x10, 0x20, 0x30, 0x80}},
        {"plane alpha 0: the background shows", 1, kFactors, kPremultiplied, kBlack, kBlack},
        {"plane alpha 0: the window below shows", 1, kFactors, kPremultiplied, kBelow, kBelow},
        {"premultiplied, plane alpha 0x40",
         1,
         0x40u << 16 | kFactors,
         kPremultiplied,
         kBelow,
         {0xD6, 0xCC, 0xC2, 0xFF}},
        {"plane alpha in bits 23:16 only",
         1,
         0xBF40u << 16 | kFactors,
         kPremultiplied,
         kBelow,
         {0xD6, 0xCC, 0xC2, 0xFF}},
        {"coverage, plane alpha 0xFF", 1, 0xFFu << 16 | kFactors, kCoverage, kBlack, {0x08, 0x10, 0x18, 0x40}},
        {"pixel alpha and one minus it, format without alpha",
         5,
         kFactors,
         0x02030203,
         kBelow,
         {0x10, 0x20, 0x30, 0xFF}},
    };
    for (const ComposeCase &c : cases) {
        SCOPED_TRACE(c.what);
        const auto layout = dma_pixel_layout(c.format);
        const auto blend = window_blend(c.blend, c.factors);
        // Both results are optionals that are dereferenced below, so a refused word has to end the
        // test here.
        ASSERT_TRUE(layout && blend);
        Pixel out = c.below;
        compose_window(kInMemory.data(), 4, *layout, *blend, {1, 1}, out.data(), 4);
        EXPECT_EQ(out, c.shown);
    }
}

// Each loop varies one input and keeps the rest acceptable, so a refusal can only come from the
// value under test.
TEST(WindowCompose, FormatsAndBlendWordsOutsideTheModelAreRefused) {
    for (uint32_t format : {8u, 0x10u, 0x3Fu}) {
        EXPECT_FALSE(dma_pixel_layout(format)) << format;
    }
    // The factors are valid here, which leaves the function in bits 11:8 as the reason; only 1 and
    // 0xD are accepted.
    for (uint32_t function : {0u, 2u, 0xCu, 0xEu}) {
        EXPECT_FALSE(window_blend(function << 8, kPremultiplied)) << function;
    }
    // Each word puts one unmodelled code (0xF, 4, 7, 5) in a different field. The other three
    // fields are 0, a modelled code, so all four fields are shown to be checked.
    for (uint32_t factors : {0x0000000Fu, 0x00000400u, 0x00070000u, 0x05000000u}) {
        EXPECT_FALSE(window_blend(kFactors, factors)) << factors;
    }
}

}  // namespace
