// The controller's checksums of framing version 2, computed bit by bit.
#include "zvk_sim/v2_controller.h"

namespace zvk_sim::v2_wire {
namespace {

// Builds and checks the four-byte header and computes the 16-bit checksum of a byte run. header
// fills the first 26 bits and ORs crc6 into the low six bits of the last byte; header_valid runs
// the same register over all 32 bits, which ends at zero when the checksum matches.
uint8_t crc6_bits(const uint8_t *data, unsigned bits) {
    uint8_t crc = 0x3F;
    for (unsigned i = 0; i < bits; ++i) {
        const unsigned in = (data[i / 8] >> (7 - i % 8)) & 1u;
        const unsigned top = (crc >> 5) & 1u;
        crc = static_cast<uint8_t>((crc << 1) & 0x3F);
        if (in ^ top)
            crc ^= 0x03;
    }
    return crc;
}

}  // namespace

uint8_t crc6(const uint8_t *header) { return crc6_bits(header, 26); }

bool header_valid(const uint8_t *header) { return crc6_bits(header, 32) == 0; }

uint16_t crc16(const uint8_t *data, size_t len) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < len; ++i) {
        crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
        for (int k = 0; k < 8; ++k)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::array<uint8_t, 4> header(uint8_t code, uint16_t length, bool seq_bit) {
    std::array<uint8_t, 4> h{code, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8),
                             static_cast<uint8_t>(seq_bit ? 0x40 : 0x00)};
    // seq_bit sits in bit 6, above the checksum, so crc6 covers it and the OR leaves it intact.
    h[3] |= crc6(h.data());
    return h;
}

}  // namespace zvk_sim::v2_wire
