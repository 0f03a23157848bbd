// Plain memory behind an I/O window: the application processor's SRAM, whose first page is the
// boot ROM's data record. Accesses are 32-bit little-endian words; tests set bytes directly.
#pragma once

#include <cstdint>
#include <vector>

#include "trusty_sim/hw_model.h"

namespace fuse_hw {

class Sram : public trusty_sim::RegisterModel {
public:
    Sram(uint64_t phys_base, uint32_t size) : base_(phys_base), bytes_(size, 0) {}

    uint32_t read32(uint64_t phys) override;
    void write32(uint64_t phys, uint32_t value) override;

    void set_byte(uint32_t offset, uint8_t value);
    void set_word(uint32_t offset, uint32_t value);
    uint8_t byte(uint32_t offset) const;
    uint32_t word(uint32_t offset) const;

private:
    uint64_t base_;
    std::vector<uint8_t> bytes_;
};

}  // namespace fuse_hw
