// Sizes and positions as the display blocks pack them: two 16-bit values in one register word,
// the first (width or x) in bits 15:0.
#pragma once

#include <cstdint>

namespace display_hw {

struct Size {
    uint32_t w = 0;
    uint32_t h = 0;
    bool operator==(const Size &) const = default;
};

struct Pos {
    uint32_t x = 0;
    uint32_t y = 0;
    bool operator==(const Pos &) const = default;
};

inline Size size_of(uint32_t word) { return {word & 0xFFFF, word >> 16}; }
inline Pos pos_of(uint32_t word) { return {word & 0xFFFF, word >> 16}; }

}  // namespace display_hw
