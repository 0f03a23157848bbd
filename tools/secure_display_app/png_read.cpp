/*
 * Reads a PNG in two steps with libpng's simplified API: open checks the file and has libpng read
 * the header, then decode reads the pixels from the same stream. The stream and png_ stay alive in
 * between and are released by the destructor. Call open once per object, and decode only after it
 * succeeded.
 */
#include "png_read.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

PngFile::~PngFile() {
    png_image_free(&png_);
    if (file_ != nullptr)
        std::fclose(file_);
}

bool PngFile::fail(std::string *error, const std::string &why) const {
    *error = path_ + ": " + why;
    return false;
}

// libpng's reads stop short only at the end of the file; anything else it rejects is damage.
bool PngFile::libpng_failed(std::string *error) const {
    if (std::feof(file_))
        return fail(error, "truncated");
    return fail(error, std::string("damaged (libpng: ") + png_.message + ")");
}

bool PngFile::open(const std::string &path, std::string *error) {
    path_ = path;
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr)
        return fail(error, std::strerror(errno));
    struct stat st {};
    if (fstat(fileno(file_), &st) != 0)
        return fail(error, std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        return fail(error, "is a directory");
    png_byte signature[8];
    const size_t got = std::fread(signature, 1, sizeof signature, file_);
    if (got == 0)
        return fail(error, std::ferror(file_) ? std::strerror(errno) : "empty file");
    // Only the bytes that arrived are compared, so a 3-byte file that starts like a PNG is
    // reported as truncated, and one that does not as no PNG.
    if (png_sig_cmp(signature, 0, got) != 0)
        return fail(error, "not a PNG file");
    if (got < sizeof signature)
        return fail(error, "truncated");
    // libpng expects to read the signature itself, so the stream goes back to the start.
    std::rewind(file_);
    png_.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&png_, file_))
        return libpng_failed(error);
    return true;
}

bool PngFile::decode(std::vector<uint8_t> *pixels, std::string *error) {
    png_.format = PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE depends on the format set above: 1080 x 2340 in RGBA takes 10108800 bytes.
    pixels->assign(PNG_IMAGE_SIZE(png_), 0);
    if (!png_image_finish_read(&png_, nullptr, pixels->data(), 0, nullptr))
        return libpng_failed(error);
    return true;
}

bool read_png(const std::string &path, PngImage *image, std::string *error) {
    PngFile file;
    if (!file.open(path, error))
        return false;
    image->width = file.width();
    image->height = file.height();
    return file.decode(&image->pixels, error);
}
