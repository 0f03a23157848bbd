/*
 * Turns format and blend register words into a PixelLayout and a WindowBlend, then uses both to
 * put a window's pixels over a destination that already holds what lies below. Words outside the
 * model are refused during decoding, so the per-pixel code needs no error path. Windows stack by
 * composing them one after another, from the bottom up, into the same destination.
 */
#include "display_hw/window_compose.h"

#include <algorithm>
#include <cstring>

namespace display_hw {
namespace {

constexpr uint32_t kCopy = 1;
constexpr uint32_t kUserFactors = 0xD;
constexpr size_t kPixel = 4;

// Has to accept the same codes that factor() computes: a code accepted here without a case there
// would silently count as 0.
bool factor_modelled(uint8_t code) {
    switch (code) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x3:
    case 0x6:
    case 0xA:
    case 0xB:
        return true;
    default:
        return false;
    }
}

// Product of two fractions of 255, rounded to the nearest: 128 and 64 give (8192 + 127) / 255 =
// 32.
uint32_t mul255(uint32_t a, uint32_t b) { return (a * b + 127) / 255; }

// The factor as a fraction of 255.
uint32_t factor(uint8_t code, uint32_t pixel_alpha, uint32_t plane_alpha) {
    switch (code) {
    case 0x1:
        return 255;
    case 0x2:
        return pixel_alpha;
    case 0x3:
        return 255 - pixel_alpha;
    case 0x6:
        return plane_alpha;
    case 0xA:
        return mul255(pixel_alpha, plane_alpha);
    case 0xB:
        return 255 - mul255(pixel_alpha, plane_alpha);
    // Code 0x0 lands here; window_blend has already refused the codes that have no meaning in this
    // model.
    default:
        return 0;
    }
}

// The two factors may add up to more than 255, so the sum is clamped: 200 over 200 with both
// factors 255 gives 400 and is stored as 255.
uint8_t blend(uint32_t src, uint32_t src_factor, uint32_t dst, uint32_t dst_factor) {
    return static_cast<uint8_t>(std::min<uint32_t>(255, (src * src_factor + dst * dst_factor + 127) / 255));
}

}  // namespace

std::optional<PixelLayout> dma_pixel_layout(uint32_t format) {
    if (format > 7) {
        return std::nullopt;
    }
    // The word's components from its top byte down, stored little-endian.
    static constexpr PixelLayout kOrders[] = {
        {2, 1, 0, 3, true},  // A R G B
        {0, 1, 2, 3, true},  // A B G R
        {3, 2, 1, 0, true},  // R G B A
        {1, 2, 3, 0, true},  // B G R A
    };
    // The low two bits choose the component order and bit 2 drops the alpha: format 5 has the
    // order of format 1 but is opaque.
    PixelLayout l = kOrders[format & 3];
    l.alpha = format < 4;
    return l;
}

std::optional<WindowBlend> window_blend(uint32_t blend_word, uint32_t factors_word) {
    WindowBlend b;
    // The cast keeps bits 23:16 only, so 0xBF40 in the upper half gives a plane alpha of 0x40.
    b.plane_alpha = static_cast<uint8_t>(blend_word >> 16);
    const uint32_t function = (blend_word >> 8) & 0xF;
    // Returns before the factors word is looked at, so a copy is accepted whatever that word
    // holds.
    if (function == kCopy) {
        return b;
    }
    if (function != kUserFactors) {
        return std::nullopt;
    }
    b.copy = false;
    b.colour_dst = factors_word & 0xF;
    b.colour_src = (factors_word >> 8) & 0xF;
    b.alpha_dst = (factors_word >> 16) & 0xF;
    b.alpha_src = (factors_word >> 24) & 0xF;
    for (uint8_t code : {b.colour_dst, b.colour_src, b.alpha_dst, b.alpha_src}) {
        if (!factor_modelled(code)) {
            return std::nullopt;
        }
    }
    return b;
}

void compose_window(const uint8_t *src, size_t src_stride, PixelLayout layout, const WindowBlend &blend_of, Size size,
                    uint8_t *dst, size_t dst_stride) {
    const PixelLayout as_is;
    // When the source bytes already are R, G, B, A and replace the destination, whole rows can be
    // copied. A format without alpha cannot take this path because its fourth byte must become
    // 0xFF.
    const bool plain = blend_of.copy && layout.alpha && layout.r == as_is.r && layout.g == as_is.g &&
                       layout.b == as_is.b && layout.a == as_is.a;
    for (uint32_t y = 0; y < size.h; ++y) {
        const uint8_t *in = src + y * src_stride;
        uint8_t *out = dst + y * dst_stride;
        if (plain) {
            // Copies the pixels only, leaving any stride padding in the destination as it was. The
            // two buffers must not overlap.
            std::memcpy(out, in, size.w * kPixel);
            continue;
        }
        for (uint32_t x = 0; x < size.w; ++x, in += kPixel, out += kPixel) {
            const uint8_t rgb[3] = {in[layout.r], in[layout.g], in[layout.b]};
            // The 0xFF also goes into the blend factors, so an opaque format blends as fully
            // covering.
            const uint32_t alpha = layout.alpha ? in[layout.a] : 0xFF;
            if (blend_of.copy) {
                std::copy(rgb, rgb + 3, out);
                out[3] = static_cast<uint8_t>(alpha);
                continue;
            }
            // Factors depend on the window's alphas, never on the destination's. With pixel alpha
            // 128, plane alpha 64 and codes 6 and 0xB they are 64 and 255 - 32 = 223, so red 16
            // over 240 gives (1024 + 53520 + 127) / 255 = 214.
            const uint32_t cs = factor(blend_of.colour_src, alpha, blend_of.plane_alpha);
            const uint32_t cd = factor(blend_of.colour_dst, alpha, blend_of.plane_alpha);
            for (int c = 0; c < 3; ++c) {
                out[c] = blend(rgb[c], cs, out[c], cd);
            }
            out[3] = blend(alpha, factor(blend_of.alpha_src, alpha, blend_of.plane_alpha), out[3],
                           factor(blend_of.alpha_dst, alpha, blend_of.plane_alpha));
        }
    }
}

}  // namespace display_hw
