#include <png.h>

#include <cstdio>
#include <memory>

#include "display_hw/panel_frame.h"

namespace display_hw {

bool write_png(const std::string &path, Size size, const std::vector<uint8_t> &pixels) {
    if (size.w == 0 || size.h == 0 || pixels.size() != static_cast<size_t>(size.w) * size.h * 4) {
        return false;
    }
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng reports its errors by a long jump; no C++ object is made between here and there.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, size.w, size.h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_filler(png, 0, PNG_FILLER_AFTER);  // each row holds 4 bytes per pixel, the 4th dropped
    for (uint32_t y = 0; y < size.h; ++y) {
        png_write_row(png, pixels.data() + static_cast<size_t>(y) * size.w * 4);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file.release()) == 0;
}

}  // namespace display_hw
