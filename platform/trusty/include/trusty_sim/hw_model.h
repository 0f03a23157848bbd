// Host side of the simulated device: hardware models keyed by physical address, and the
// virtual clock that trusty_nanosleep advances.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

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

// A write into a mapped I/O page that no model answers. The device drops it; a test fails on
// it unless the page's owner declared the address as one it ignores.
struct BusFault {
    uint64_t phys = 0;
    uint32_t value = 0;
    bool operator==(const BusFault &) const = default;
};
std::ostream &operator<<(std::ostream &out, const BusFault &fault);

// The owner of a page declares that writes to [phys_base, phys_base + size), where no model
// answers, are ones its device ignores; the declaration goes with detach_model(owner).
void ignore_writes(uint64_t phys_base, uint64_t size, RegisterModel *owner);
// Bus faults since the last reset(), oldest first.
std::vector<BusFault> bus_faults();
// Sees every write that no model answers, declared ignored or not (a hardware trace); null
// for none. Kept across reset().
void set_unmodelled_write_observer(void (*observer)(uint64_t phys, uint32_t value));

// Virtual time in nanoseconds; only trusty_nanosleep moves it.
uint64_t now_ns();

}  // namespace trusty_sim
