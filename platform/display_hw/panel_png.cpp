// The frame a panel shows, as a PNG. The file named is always whole: the old one until the new
// one is complete and on disk, then the new one, even when the program is stopped meanwhile.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "display_hw/panel_frame.h"

namespace display_hw {
namespace {

// The temporary file being written, for the stop handler: it may run on any thread, so the name
// is complete before `armed` says so.
char temp_name[4096];
std::atomic<bool> armed{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int kStops[] = {SIGTERM, SIGINT, SIGHUP};

void on_stop(int sig) {
    if (armed.load())
        unlink(temp_name);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// The stop handlers, installed while a save runs; the previous ones come back after it.
class StopHandlers {
public:
    StopHandlers() {
        struct sigaction sa {};
        sa.sa_handler = on_stop;
        sigemptyset(&sa.sa_mask);
        for (size_t i = 0; i < std::size(kStops); ++i)
            sigaction(kStops[i], &sa, &previous_[i]);
    }
    ~StopHandlers() {
        for (size_t i = 0; i < std::size(kStops); ++i)
            sigaction(kStops[i], &previous_[i], nullptr);
    }
    StopHandlers(const StopHandlers &) = delete;
    StopHandlers &operator=(const StopHandlers &) = delete;

private:
    struct sigaction previous_[std::size(kStops)];
};

// The temporary file, removed unless it was renamed into place.
class TempFile {
public:
    // A new file beside path; false with errno set when none can be made.
    bool create(const std::string &path) {
        for (unsigned attempt = 0; attempt < 100; ++attempt) {
            const std::string name = path + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
            if (name.size() >= sizeof temp_name) {
                errno = ENAMETOOLONG;
                return false;
            }
            std::memcpy(temp_name, name.c_str(), name.size() + 1);
            armed.store(true);
            const int fd = ::open(temp_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                file_ = fdopen(fd, "wb");
                if (file_ != nullptr)
                    return true;
                const int why = errno;
                ::close(fd);
                remove();
                errno = why;
                return false;
            }
            const int why = errno;
            armed.store(false);
            if (why != EEXIST) {  // a name another run of this pid left behind: the next one
                errno = why;
                return false;
            }
        }
        errno = EEXIST;
        return false;
    }
    ~TempFile() {
        if (file_ != nullptr)
            std::fclose(file_);
        if (armed.load())
            remove();
    }
    TempFile() = default;
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    std::FILE *file() const { return file_; }
    // Flushed, on disk and closed: 0, or the errno of the step that failed.
    int finish() {
        int why = 0;
        if (std::fflush(file_) != 0 || fsync(fileno(file_)) != 0)
            why = errno;
        if (std::fclose(file_) != 0 && why == 0)
            why = errno;
        file_ = nullptr;
        return why;
    }
    // 0, or rename's errno; once renamed the file is no longer temporary.
    int rename_to(const std::string &path) {
        if (std::rename(temp_name, path.c_str()) != 0)
            return errno;
        armed.store(false);
        return 0;
    }

private:
    void remove() {
        unlink(temp_name);
        armed.store(false);
    }

    std::FILE *file_ = nullptr;
};

// What libpng's write ran into: its own message, or the reason a write failed.
struct Writer {
    std::FILE *file;
    std::string failure;
};

void on_error(png_structp png, png_const_charp message) {
    auto *w = static_cast<Writer *>(png_get_error_ptr(png));
    if (w->failure.empty())
        w->failure = message;
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void write_data(png_structp png, png_bytep data, size_t size) {
    auto *w = static_cast<Writer *>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, size, w->file) != size) {
        w->failure = std::strerror(errno);
        png_error(png, "write failed");
    }
}

void flush_data(png_structp) {}

// libpng's calls, which may jump back here on an error, in a frame that holds no C++ object, so
// that the jump skips no destructor and clobbers nothing.
bool write_rows(png_structp png, png_infop info, Writer *w, uint32_t width, uint32_t height, const uint8_t *pixels) {
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_set_write_fn(png, w, write_data, flush_data);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_filler(png, 0, PNG_FILLER_AFTER);  // each row holds 4 bytes per pixel, the 4th dropped
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(png, pixels + size_t{y} * width * 4);
    png_write_end(png, nullptr);
    return true;
}

// The PNG into w's file; false with w.failure set.
bool encode(Writer &w, uint32_t width, uint32_t height, const std::vector<uint8_t> &pixels) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, on_error, on_warning);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        w.failure = "out of memory";
        return false;
    }
    const bool ok = write_rows(png, info, &w, width, height, pixels.data());
    png_destroy_write_struct(&png, &info);
    return ok;
}

}  // namespace

bool write_png(const std::string &path, Size size, const std::vector<uint8_t> &pixels, std::string *error) {
    const auto fail = [&](const std::string &why) {
        if (error != nullptr)
            *error = path + ": " + why;
        return false;
    };
    if (size.w == 0 || size.h == 0 || pixels.size() != size_t{size.w} * size.h * 4)
        return fail("no picture");
    StopHandlers stops;
    TempFile temp;
    if (!temp.create(path))
        return fail(std::strerror(errno));
    Writer w{temp.file(), {}};
    if (!encode(w, size.w, size.h, pixels))
        return fail(w.failure);
    if (const int why = temp.finish(); why != 0)
        return fail(std::strerror(why));
    if (const int why = temp.rename_to(path); why != 0)
        return fail(std::strerror(why));
    return true;
}

}  // namespace display_hw
