// Small helpers shared by the fuzz targets: the input read as a stream, an input that has to be
// a file, and the check that stops a run when a target finds a broken invariant.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// The input front to back; once it is used up every read gives zeros.
class Stream {
public:
    Stream(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    size_t left() const { return size_ - at_; }
    uint8_t byte() { return empty() ? 0 : data_[at_++]; }
    uint16_t u16() {
        const uint16_t low = byte();
        return static_cast<uint16_t>(low | byte() << 8);
    }
    uint64_t u64() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= uint64_t{byte()} << (8 * i);
        return v;
    }
    // Up to n bytes; fewer when the input ends first.
    std::vector<uint8_t> bytes(size_t n) {
        if (n > left())
            n = left();
        std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
        at_ += n;
        return out;
    }
    std::vector<uint8_t> rest() { return bytes(left()); }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// The bytes as a file of their own (in memory), for a product that opens a path.
class InputFile {
public:
    InputFile(const uint8_t *data, size_t size) {
        fd_ = memfd_create("fuzz-input", 0);
        if (fd_ < 0 || write(fd_, data, size) != static_cast<ssize_t>(size))
            abort();
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~InputFile() { close(fd_); }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    const char *path() const { return path_.c_str(); }

private:
    int fd_ = -1;
    std::string path_;
};

// A broken invariant is a finding like a crash: report it and abort, so libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond);                               \
            abort();                                                                                                   \
        }                                                                                                              \
    } while (0)

}  // namespace fuzz
