// The built-in test picture: a white letter F in the middle and a coloured square in each
// corner (red top left, green top right, blue bottom left, yellow bottom right) on dark blue,
// so that a person sees at once whether it is upright, turned or mirrored.
#pragma once

#include <cstdint>
#include <vector>

// width x height pixels of 4 bytes (R, G, B, 0xFF), upright.
std::vector<uint8_t> test_pattern(uint32_t width, uint32_t height);

// The picture a width x height buffer must hold so that, once turned a quarter clockwise (pixel
// (x, y) to line x, column height - 1 - y), it shows `upright`: a height x width picture.
std::vector<uint8_t> turned_back(const std::vector<uint8_t> &upright, uint32_t width, uint32_t height);
