// 32-bit register access at a byte offset into a mapped block, for the register layers.
#pragma once

#include <mmio.h>
#include <stdint.h>

inline uint32_t reg_read(volatile void *block, uint32_t offset) {
    return mmio_read_32(static_cast<volatile uint8_t *>(block) + offset);
}

inline void reg_write(volatile void *block, uint32_t offset, uint32_t value) {
    mmio_write_32(static_cast<volatile uint8_t *>(block) + offset, value);
}

inline void reg_set_bits(volatile void *block, uint32_t offset, uint32_t mask) {
    reg_write(block, offset, reg_read(block, offset) | mask);
}

inline void reg_clear_bits(volatile void *block, uint32_t offset, uint32_t mask) {
    reg_write(block, offset, reg_read(block, offset) & ~mask);
}

// Bits hi:lo := value; the other bits are kept.
inline void reg_set_field(volatile void *block, uint32_t offset, uint32_t hi, uint32_t lo, uint32_t value) {
    uint32_t width = hi - lo + 1;
    uint32_t mask = (width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1) << lo;
    reg_write(block, offset, (reg_read(block, offset) & ~mask) | ((value << lo) & mask));
}
