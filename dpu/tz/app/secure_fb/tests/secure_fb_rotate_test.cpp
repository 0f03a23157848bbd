// The quarter turn against its definition, on sizes around the band and block edges (where the
// stores to the result are aligned and where they are not).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "secure_fb_rotate.h"

namespace {

TEST(SecureFbRotate, EveryPixelLandsAtLineXColumnHMinus1MinusY) {
    const struct {
        uint32_t w, h;
    } sizes[] = {{1, 1}, {3, 2}, {2, 3}, {1, 130}, {130, 1}, {8, 18}, {12, 35}, {63, 65}, {64, 64}, {129, 70}};
    for (const auto &s : sizes) {
        std::vector<uint32_t> src(size_t{s.w} * s.h);
        for (size_t i = 0; i < src.size(); ++i) {
            src[i] = static_cast<uint32_t>(i * 2654435761u);
        }
        std::vector<uint32_t> dst(src.size(), 0);
        secure_fb_rotate_90(src.data(), dst.data(), s.w, s.h);
        std::vector<uint32_t> expected(src.size());
        for (uint32_t y = 0; y < s.h; ++y) {
            for (uint32_t x = 0; x < s.w; ++x) {
                expected[size_t{x} * s.h + (s.h - 1 - y)] = src[size_t{y} * s.w + x];
            }
        }
        EXPECT_EQ(dst, expected) << s.w << " x " << s.h;
    }
}

}  // namespace
