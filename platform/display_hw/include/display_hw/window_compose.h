// How a window's pixels reach the picture: the DMA unpacks them from memory as its pixel format
// says, and the blender puts them over what lies below as the window's blend words say.
#pragma once

#include <cstdint>
#include <optional>

#include "display_hw/geometry.h"

namespace display_hw {

// Where a format keeps each component of a 4-byte pixel in memory; without alpha the pixel is
// opaque whatever its fourth byte holds.
struct PixelLayout {
    uint8_t r = 0, g = 1, b = 2, a = 3;
    bool alpha = true;
};

// The DMA's 32-bit RGB formats (DMA 0x08 bits 13:8), named for the word from its top byte
// down: 0 ARGB8888, 1 ABGR8888, 2 RGBA8888, 3 BGRA8888, 4 to 7 the same with X in place of A.
// None for the other formats, which the model does not unpack.
std::optional<PixelLayout> dma_pixel_layout(uint32_t format);

// The blender of one window (window word 0x04: plane alpha in bits 23:16, blend function in
// bits 11:8; word 0x08: the factors, one nibble each). Function 1 copies the window over what
// lies below; function 0xD takes the factors of word 0x08: bits 11:8 multiply the window's
// colour and bits 3:0 the colour below, bits 27:24 and 19:16 the same for alpha. Factor codes:
// 0 zero, 1 one, 2 the pixel's alpha, 3 one minus it, 6 the plane alpha, 0xA the pixel's alpha
// times the plane alpha, 0xB one minus that.
struct WindowBlend {
    bool copy = true;
    uint8_t plane_alpha = 0xFF;
    uint8_t colour_src = 1, colour_dst = 0, alpha_src = 1, alpha_dst = 0;
};

// None for a function or factor the model does not blend with.
std::optional<WindowBlend> window_blend(uint32_t blend_word, uint32_t factors_word);

// Puts size.w x size.h pixels of src (src_stride bytes a line, in layout) over dst (dst_stride
// bytes a line, 4 bytes a pixel: R, G, B, alpha).
void compose_window(const uint8_t *src, size_t src_stride, PixelLayout layout, const WindowBlend &blend, Size size,
                    uint8_t *dst, size_t dst_stride);

}  // namespace display_hw
