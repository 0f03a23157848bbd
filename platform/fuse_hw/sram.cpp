/*
 * Serves a memory block that starts at physical address base_. The 32-bit accesses turn an address
 * into an offset and build words from single bytes, so they need no alignment; outside the block,
 * reads give 0 and writes are dropped.
 */
#include "fuse_hw/sram.h"

namespace fuse_hw {

uint32_t Sram::read32(uint64_t phys) {
    if (phys < base_ || phys - base_ > bytes_.size() - 4)
        return 0;
    return word(static_cast<uint32_t>(phys - base_));
}

void Sram::write32(uint64_t phys, uint32_t value) {
    if (phys < base_ || phys - base_ > bytes_.size() - 4)
        return;
    set_word(static_cast<uint32_t>(phys - base_), value);
}

void Sram::set_byte(uint32_t offset, uint8_t value) {
    if (offset < bytes_.size())
        bytes_[offset] = value;
}

void Sram::set_word(uint32_t offset, uint32_t value) {
    // Lowest byte first: 0x11223344 at offset 8 puts 0x44 at 8 and 0x11 at 11.
    for (uint32_t i = 0; i < 4; ++i)
        set_byte(offset + i, static_cast<uint8_t>(value >> (8 * i)));
}

uint8_t Sram::byte(uint32_t offset) const { return offset < bytes_.size() ? bytes_[offset] : 0; }

uint32_t Sram::word(uint32_t offset) const {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(byte(offset + i)) << (8 * i);
    return v;
}

}  // namespace fuse_hw
