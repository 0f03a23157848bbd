#include "png_read.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kSignatureSize = 8;

// libpng reports an error by a long jump out of its call; the message stays with the file, and
// nothing reaches standard error.
void on_error(png_structp png, png_const_charp message) {
    static_cast<PngFile *>(png_get_error_ptr(png))->set_failure(message);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_data(png_structp png, png_bytep out, size_t size) {
    auto *file = static_cast<PngFile *>(png_get_io_ptr(png));
    if (std::fread(out, 1, size, file->file()) != size)
        png_error(png, std::ferror(file->file()) ? std::strerror(errno) : "end of file");
}

// libpng's calls that may jump back here on an error sit in frames of their own that hold no C++
// object, so that the jump skips no destructor and clobbers nothing.
bool read_header(png_structp png, png_infop info, void *file) {
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_set_read_fn(png, file, read_data);
    png_set_sig_bytes(png, kSignatureSize);  // read already: the file is read once, in order
    png_read_info(png, info);
    return true;
}

bool read_rows(png_structp png, png_infop info, png_bytep *rows, size_t line) {
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != line)
        png_error(png, "unexpected row size");
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

PngFile::~PngFile() {
    png_destroy_read_struct(&png_, &info_, nullptr);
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
    return fail(error, "damaged (libpng: " + message_ + ")");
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
    png_byte signature[kSignatureSize];
    const size_t got = std::fread(signature, 1, sizeof signature, file_);
    if (got == 0)
        return fail(error, std::ferror(file_) ? std::strerror(errno) : "empty file");
    if (png_sig_cmp(signature, 0, got) != 0)
        return fail(error, "not a PNG file");
    if (got < sizeof signature)
        return fail(error, "truncated");
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, on_error, on_warning);
    info_ = png_ == nullptr ? nullptr : png_create_info_struct(png_);
    if (info_ == nullptr)
        return fail(error, "out of memory");
    if (!read_header(png_, info_, this))
        return libpng_failed(error);
    width_ = png_get_image_width(png_, info_);
    height_ = png_get_image_height(png_, info_);
    return true;
}

bool PngFile::decode(std::vector<uint8_t> *pixels, std::string *error) {
    // Every colour type and depth to 8-bit RGBA.
    png_set_expand(png_);
    png_set_strip_16(png_);
    png_set_gray_to_rgb(png_);
    png_set_add_alpha(png_, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png_);
    const size_t line = size_t{width_} * 4;
    pixels->assign(line * height_, 0);
    std::vector<png_bytep> rows(height_);
    for (uint32_t y = 0; y < height_; ++y)
        rows[y] = pixels->data() + line * y;
    return read_rows(png_, info_, rows.data(), line) || libpng_failed(error);
}

bool read_png(const std::string &path, PngImage *image, std::string *error) {
    PngFile file;
    if (!file.open(path, error))
        return false;
    image->width = file.width();
    image->height = file.height();
    return file.decode(&image->pixels, error);
}
