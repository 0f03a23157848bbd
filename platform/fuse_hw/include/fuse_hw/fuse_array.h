// The one-time-programmable fuse array of the simulated SoC: 32768 bits that only ever go from
// 0 to 1, kept in memory or in a file of 4096 bytes (bit b is bit b % 8 of byte b / 8).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace fuse_hw {

class FuseArray {
public:
    static constexpr uint32_t kBits = 32768;
    static constexpr uint32_t kBytes = kBits / 8;

    // A fresh part: every bit 0, nothing stored.
    FuseArray() = default;
    // Backed by the file at path: a missing or empty file becomes a fresh part; a file of another
    // size is refused. nullptr (with a reason in *error) when the file cannot be used.
    static std::unique_ptr<FuseArray> open_file(const std::string &path, std::string *error);
    ~FuseArray();
    FuseArray(const FuseArray &) = delete;
    FuseArray &operator=(const FuseArray &) = delete;

    bool bit(uint32_t b) const;
    // Word w holds bits 32w to 32w + 31, bit 32w in its bit 0.
    uint32_t word(uint32_t w) const;
    // Sets bit b, storing it in the file before it counts as set. False when b is outside the
    // array or the file refused the write (the bit then stays as it was).
    bool program(uint32_t b);

private:
    std::array<uint8_t, kBytes> bytes_{};
    int fd_ = -1;
};

}  // namespace fuse_hw
