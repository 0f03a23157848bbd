// Reading a PNG as 4-byte pixels (R, G, B, alpha), the layout the panel's PNG writer takes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PngImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // width x height x 4, line by line
};

// Any PNG libpng reads, converted to 8-bit RGBA; false with *error set when it cannot be read.
bool read_png(const std::string &path, PngImage *image, std::string *error);
