/*
 * Paints the picture as filled rectangles in a packed RGBA array, where later ones cover earlier
 * ones, so the background comes first. turned_back only moves pixels, which keeps their values
 * exact.
 */
#include "test_pattern.h"

#include <algorithm>
#include <cstring>

namespace {

struct Rect {
    uint32_t x0, y0, x1, y1;  // [x0, x1) x [y0, y1)
};

void paint(std::vector<uint8_t> &pixels, uint32_t width, Rect r, uint32_t rgb) {
    for (uint32_t y = r.y0; y < r.y1; ++y) {
        for (uint32_t x = r.x0; x < r.x1; ++x) {
            uint8_t *p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(rgb >> 16);
            p[1] = static_cast<uint8_t>(rgb >> 8);
            p[2] = static_cast<uint8_t>(rgb);
            p[3] = 0xFF;
        }
    }
}

}  // namespace

std::vector<uint8_t> test_pattern(uint32_t width, uint32_t height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    paint(pixels, width, {0, 0, width, height}, 0x102050);
    // 1080 x 2340 gives squares of 135. The lower bound of 1 keeps them visible in tiny pictures,
    // and the limits below keep width - cx from wrapping when width is 0.
    const uint32_t m = std::max(1u, std::min(width, height) / 8);  // corner square side
    const uint32_t cx = std::min(m, width), cy = std::min(m, height);
    paint(pixels, width, {0, 0, cx, cy}, 0xE02020);
    paint(pixels, width, {width - cx, 0, width, cy}, 0x20C020);
    paint(pixels, width, {0, height - cy, cx, height}, 0x2040F0);
    paint(pixels, width, {width - cx, height - cy, width, height}, 0xF0E020);
    // The F: a stem, a full top bar and a shorter middle bar, in a box of half the picture.
    const uint32_t fw = width / 2, fh = height / 2, x = width / 4, y = height / 4;
    const uint32_t t = std::max(1u, std::min(fw, fh) / 5);  // stroke
    paint(pixels, width, {x, y, x + t, y + fh}, 0xFFFFFF);
    paint(pixels, width, {x, y, x + fw, y + t}, 0xFFFFFF);
    paint(pixels, width, {x, y + fh / 2 - t / 2, x + fw * 2 / 3, y + fh / 2 - t / 2 + t}, 0xFFFFFF);
    return pixels;
}

std::vector<uint8_t> turned_back(const std::vector<uint8_t> &upright, uint32_t width, uint32_t height) {
    // upright is `height` pixels wide and `width` lines high.
    std::vector<uint8_t> out(upright.size());
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const size_t from = (static_cast<size_t>(x) * height + (height - 1 - y)) * 4;
            std::memcpy(&out[(static_cast<size_t>(y) * width + x) * 4], &upright[from], 4);
        }
    }
    return out;
}
