// Register access of the display register layers: plain 32-bit accesses at an offset from a
// mapped block, and counted polls that sleep 10 us between reads.
#pragma once

#include <stdint.h>

#include <mmio.h>
#include <trusty/time.h>

static inline volatile void *reg_addr(volatile void *block, uint32_t offset) {
    return static_cast<volatile uint8_t *>(block) + offset;
}

static inline uint32_t reg_read(volatile void *block, uint32_t offset) { return mmio_read_32(reg_addr(block, offset)); }

static inline void reg_write(volatile void *block, uint32_t offset, uint32_t value) {
    mmio_write_32(reg_addr(block, offset), value);
}

// The bits of mask take their value from value; the others keep what the register reads.
static inline void reg_write_mask(volatile void *block, uint32_t offset, uint32_t value, uint32_t mask) {
    reg_write(block, offset, (reg_read(block, offset) & ~mask) | (value & mask));
}

static inline void reg_set(volatile void *block, uint32_t offset, uint32_t bits) {
    reg_write_mask(block, offset, ~0u, bits);
}

static inline void reg_clear(volatile void *block, uint32_t offset, uint32_t bits) {
    reg_write_mask(block, offset, 0, bits);
}

// Bits hi:lo := value; the other bits are kept.
static inline void reg_set_field(volatile void *block, uint32_t offset, uint32_t hi, uint32_t lo, uint32_t value) {
    uint32_t width = hi - lo + 1;
    uint32_t mask = (width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1) << lo;
    reg_write_mask(block, offset, value << lo, mask);
}

// Reads until (word & mask) == want, sleeping 10 us between reads, at most max_sleeps times:
// a budget of 0 is a single read. True when the condition was met.
static inline bool reg_poll(volatile void *block, uint32_t offset, uint32_t mask, uint32_t want, uint64_t max_sleeps) {
    for (uint64_t sleeps = 0;; ++sleeps) {
        if ((reg_read(block, offset) & mask) == want) {
            return true;
        }
        if (sleeps == max_sleeps) {
            return false;
        }
        trusty_nanosleep(0, 0, 10000);
    }
}
