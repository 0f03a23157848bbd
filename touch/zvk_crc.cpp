// Checksums of framing version 2: the header CRC-6 and the packet CRC-16, from constant tables.
#include <array>

#include "zvk_core.h"

namespace {

// The CRC-6 (x^6 + x + 1, MSB first) lives in bits 7-2 of an 8-bit register.
constexpr uint8_t CRC6_POLY_IN_REGISTER = 0x0C;
// Six one bits, 0x3F, moved up by two to match the register layout.
constexpr uint8_t CRC6_INIT_REGISTER = 0xFC;

constexpr uint8_t crc6_step(uint8_t reg) {
    return static_cast<uint8_t>((reg << 1) ^ ((reg & 0x80) ? CRC6_POLY_IN_REGISTER : 0));
}

// Entry i is the effect of four steps on a register whose high nibble is i, so a byte costs two
// lookups instead of eight steps.
constexpr std::array<uint16_t, 16> CRC6_TABLE = [] {
    std::array<uint16_t, 16> table{};
    for (unsigned i = 0; i < 16; ++i) {
        uint8_t reg = static_cast<uint8_t>(i << 4);
        for (int k = 0; k < 4; ++k)
            reg = crc6_step(reg);
        // The index in the high byte is dropped by the cast in crc6_nibble. For i = 1 the register
        // goes 0x10, 0x20, 0x40, 0x80, 0x0C, and the entry is 0x010C.
        table[i] = static_cast<uint16_t>((i << 8) | reg);
    }
    return table;
}();

// Entry i is the remainder after shifting i through the top byte; entry 1 is 0x1021.
constexpr std::array<uint16_t, 256> CRC16_TABLE = [] {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int k = 0; k < 8; ++k)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        table[i] = crc;
    }
    return table;
}();

uint8_t crc6_nibble(uint8_t reg) { return static_cast<uint8_t>(CRC6_TABLE[reg >> 4] ^ (reg << 4)); }

uint8_t crc6_byte(uint8_t reg, uint8_t byte) {
    reg ^= byte;
    reg = crc6_nibble(reg);
    return crc6_nibble(reg);
}

uint8_t crc6_first_three(const uint8_t *header) {
    uint8_t reg = CRC6_INIT_REGISTER;
    for (int i = 0; i < 3; ++i)
        reg = crc6_byte(reg, header[i]);
    return reg;
}

}  // namespace

uint8_t orva_zvk2_crc6(const uint8_t *header) {
    uint8_t reg = crc6_first_three(header);
    // Bits 7 and 6 of byte 3 are covered too.
    reg ^= header[3] & 0xC0;
    // Two single steps take in just those two bits, giving 24 + 2 = 26.
    reg = crc6_step(crc6_step(reg));
    return static_cast<uint8_t>(reg >> 2);
}

// The CRC has no final inversion, so running it over its own value leaves 0.
bool orva_zvk2_header_valid(const uint8_t *header) {
    return (crc6_byte(crc6_first_three(header), header[3]) >> 2) == 0;
}

// Empty input yields 0xFFFF.
uint16_t orva_zvk2_crc16(const uint8_t *data, uint32_t len) {
    uint16_t crc = 0xFFFF;
    for (uint32_t i = 0; i < len; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ CRC16_TABLE[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}
