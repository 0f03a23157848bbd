// Host side of the simulated device: hardware models keyed by physical address, and the
// virtual clock that trusty_nanosleep advances.
#pragma once

#include <cstdint>

namespace trusty_sim {

class RegisterModel {
public:
    virtual ~RegisterModel() = default;
    // phys is the absolute physical address of the 32-bit register accessed.
    virtual uint32_t read32(uint64_t phys) = 0;
    virtual void write32(uint64_t phys, uint32_t value) = 0;
};

// The model answers every access in [phys_base, phys_base + size). Ranges of models do not overlap.
void attach_model(uint64_t phys_base, uint64_t size, RegisterModel *model);
void detach_model(RegisterModel *model);

// Virtual time in nanoseconds; only trusty_nanosleep moves it.
uint64_t now_ns();

}  // namespace trusty_sim
