// The turn goes through the source in bands of 16 lines. A band fills one 64-byte cache line of
// every result line, 4 x 4 pixels at a time: four source lines in, four result lines out. The 16
// source lines are fetched ahead, since the prefetcher does not follow that many streams. Where
// the CPU has streaming stores, the result goes straight to memory; a plain store would first
// read each result line into the cache only to overwrite all of it.
#include "secure_fb_rotate.h"

#include <stddef.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t kBand = 16;
constexpr uint32_t kLinePixels = 16;  // one cache line
constexpr uint32_t kFetchAhead = 32;  // pixels

typedef uint32_t pixels4 __attribute__((vector_size(16)));

pixels4 load4(const uint32_t *p) {
    pixels4 v;
    memcpy(&v, p, sizeof(v));
    return v;
}

void store4(uint32_t *p, pixels4 v) {
#if defined(__SSE2__)
    if ((reinterpret_cast<uintptr_t>(p) & 15) == 0) {
        _mm_stream_si128(reinterpret_cast<__m128i *>(p), reinterpret_cast<__m128i>(v));
        return;
    }
#endif
    memcpy(p, &v, sizeof(v));
}

// Source pixels x..x+3 of lines y..y+3 to result lines x..x+3, columns h-4-y..h-1-y.
void turn_4x4(const uint32_t *src, uint32_t *dst, uint32_t w, uint32_t h, uint32_t x, uint32_t y) {
    const uint32_t *in = src + static_cast<size_t>(y) * w + x;
    pixels4 a = load4(in);
    pixels4 b = load4(in + w);
    pixels4 c = load4(in + 2 * static_cast<size_t>(w));
    pixels4 d = load4(in + 3 * static_cast<size_t>(w));
    // Result line j is {d[j], c[j], b[j], a[j]}.
    pixels4 dc_low = __builtin_shufflevector(d, c, 0, 4, 1, 5);
    pixels4 dc_high = __builtin_shufflevector(d, c, 2, 6, 3, 7);
    pixels4 ba_low = __builtin_shufflevector(b, a, 0, 4, 1, 5);
    pixels4 ba_high = __builtin_shufflevector(b, a, 2, 6, 3, 7);
    uint32_t *out = dst + static_cast<size_t>(x) * h + (h - 4 - y);
    store4(out, __builtin_shufflevector(dc_low, ba_low, 0, 1, 4, 5));
    store4(out + h, __builtin_shufflevector(dc_low, ba_low, 2, 3, 6, 7));
    store4(out + 2 * static_cast<size_t>(h), __builtin_shufflevector(dc_high, ba_high, 0, 1, 4, 5));
    store4(out + 3 * static_cast<size_t>(h), __builtin_shufflevector(dc_high, ba_high, 2, 3, 6, 7));
}

// Pixel by pixel, for the edges that do not fill a whole band or a whole 4 x 4 block.
void turn_pixels(const uint32_t *src, uint32_t *dst, uint32_t w, uint32_t h, uint32_t x0, uint32_t x1, uint32_t y0,
                 uint32_t y1) {
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
            dst[static_cast<size_t>(x) * h + (h - 1 - y)] = src[static_cast<size_t>(y) * w + x];
        }
    }
}

}  // namespace

void secure_fb_rotate_90(const uint32_t *src, uint32_t *dst, uint32_t w, uint32_t h) {
    uint32_t whole_w = w / 4 * 4;
    uint32_t whole_h = h / kBand * kBand;
    for (uint32_t y0 = 0; y0 < whole_h; y0 += kBand) {
        for (uint32_t x = 0; x < whole_w; x += 4) {
            if (x % kLinePixels == 0 && x + kFetchAhead < w) {
                for (uint32_t y = y0; y < y0 + kBand; ++y) {
                    __builtin_prefetch(src + static_cast<size_t>(y) * w + x + kFetchAhead);
                }
            }
            for (uint32_t y = y0; y < y0 + kBand; y += 4) {
                turn_4x4(src, dst, w, h, x, y);
            }
        }
    }
    turn_pixels(src, dst, w, h, whole_w, w, 0, whole_h);
    turn_pixels(src, dst, w, h, 0, w, whole_h, h);
#if defined(__SSE2__)
    _mm_sfence();  // the streamed lines are in memory before the caller reads them back
#endif
}
