/*
 * Holds the fuse bits in memory and, when a file backs them, writes each newly set bit through to
 * it. open_file either stores a blank array in an empty file or loads all 4096 bytes, and after
 * that bit() and word() read memory only. program() is the one way to change a bit, and it has no
 * way to clear one.
 */
#include "fuse_hw/fuse_array.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fuse_hw {

namespace {

std::string describe(const std::string &what, const std::string &path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// pwrite may store less than asked, so the loop moves on by what was written. An interrupted call
// is repeated; a result of 0 counts as failure, which keeps the loop from spinning.
bool write_all(int fd, const uint8_t *data, size_t len, off_t at) {
    while (len > 0) {
        ssize_t n = pwrite(fd, data, len, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

}  // namespace

std::unique_ptr<FuseArray> FuseArray::open_file(const std::string &path, std::string *error) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = describe("cannot open fuse array file", path);
        return nullptr;
    }
    auto array = std::unique_ptr<FuseArray>(new FuseArray());
    // From here the array owns the descriptor, so every early return below closes it through the
    // destructor.
    array->fd_ = fd;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        *error = describe("cannot stat fuse array file", path);
        return nullptr;
    }
    if (st.st_size == 0) {
        if (!write_all(fd, array->bytes_.data(), kBytes, 0)) {
            *error = describe("cannot initialise fuse array file", path);
            return nullptr;
        }
        return array;
    }
    if (st.st_size != static_cast<off_t>(kBytes)) {
        *error =
            "fuse array file " + path + " is " + std::to_string(st.st_size) + " bytes, not " + std::to_string(kBytes);
        return nullptr;
    }
    size_t got = 0;
    while (got < kBytes) {
        ssize_t n = pread(fd, array->bytes_.data() + got, kBytes - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = describe("cannot read fuse array file", path);
            return nullptr;
        }
        got += static_cast<size_t>(n);
    }
    return array;
}

FuseArray::~FuseArray() {
    if (fd_ >= 0)
        ::close(fd_);
}

// A bit outside the array reads as 0. Bit 7233, for example, is bit 1 of byte 904.
bool FuseArray::bit(uint32_t b) const { return b < kBits && (bytes_[b / 8] >> (b % 8)) & 1u; }

uint32_t FuseArray::word(uint32_t w) const {
    if (w >= kBits / 32)
        return 0;
    uint32_t v = 0;
    // The lowest byte goes into the lowest bits on any host, which keeps word() in step with
    // bit(): bit 7232 is bit 0 of word 226.
    for (uint32_t i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(bytes_[4 * w + i]) << (8 * i);
    return v;
}

bool FuseArray::program(uint32_t b) {
    if (b >= kBits)
        return false;
    uint8_t updated = static_cast<uint8_t>(bytes_[b / 8] | (1u << (b % 8)));
    // Programming a bit that is already set succeeds without touching the file.
    if (updated == bytes_[b / 8])
        return true;
    if (fd_ >= 0 && !write_all(fd_, &updated, 1, static_cast<off_t>(b / 8)))
        return false;
    bytes_[b / 8] = updated;
    return true;
}

}  // namespace fuse_hw
