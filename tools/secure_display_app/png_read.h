// Reading a PNG as 4-byte pixels (R, G, B, alpha), the layout the panel's PNG writer takes.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct PngImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // width x height x 4, line by line
};

// One PNG file, read once from its start to its end, so that a pipe or FIFO does as well as a
// file: open reads its header only, so that a caller can refuse its size before decode allocates
// the pixels. A failure sets *error to the file's name and the reason.
class PngFile {
public:
    PngFile() = default;
    PngFile(const PngFile &) = delete;
    PngFile &operator=(const PngFile &) = delete;
    ~PngFile();

    bool open(const std::string &path, std::string *error);
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    // The whole picture, converted to 8-bit RGBA.
    bool decode(std::vector<uint8_t> *pixels, std::string *error);

    // For libpng's callbacks.
    std::FILE *file() const { return file_; }
    void set_failure(const char *message) { message_ = message; }

private:
    bool fail(std::string *error, const std::string &why) const;
    bool libpng_failed(std::string *error) const;

    std::string path_;
    std::FILE *file_ = nullptr;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::string message_;  // libpng's last error
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

// Any PNG libpng reads; false with *error set when it cannot be read.
bool read_png(const std::string &path, PngImage *image, std::string *error);
