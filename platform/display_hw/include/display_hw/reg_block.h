// A block of 32-bit device registers at one physical base, as the display models build on it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "trusty_sim/hw_model.h"

namespace display_hw {

// Words read back what was last written unless the model says otherwise. A model reacts to
// writes in on_write and computes time-dependent status in on_read, against the virtual clock,
// so a bit that "clears a few microseconds later" reads set until the clock has moved on.
// The block attaches itself at construction and detaches at destruction.
class RegBlock : public trusty_sim::RegisterModel {
public:
    RegBlock(uint64_t phys_base, uint64_t size);
    ~RegBlock() override;
    RegBlock(const RegBlock &) = delete;
    RegBlock &operator=(const RegBlock &) = delete;

    uint32_t read32(uint64_t phys) final;
    void write32(uint64_t phys, uint32_t value) final;

    // Test view: the stored word at an offset from the base, and presetting it as the hardware
    // would have left it.
    uint32_t word(uint32_t offset) const;
    void set_word(uint32_t offset, uint32_t value);

    uint64_t base() const { return base_; }
    uint64_t size() const { return size_; }

protected:
    // Both run with the block's lock held. The defaults store and return the word.
    virtual void on_write(uint32_t offset, uint32_t value);
    virtual uint32_t on_read(uint32_t offset);

    uint32_t &reg(uint32_t offset) { return words_[offset]; }
    uint32_t stored(uint32_t offset) const;
    // Every word from first up to first + size back to zero, as a block reset leaves them.
    void clear_words(uint32_t first, uint32_t size);

    // Virtual time, the clock trusty_nanosleep advances.
    static uint64_t now_ns() { return trusty_sim::now_ns(); }

    mutable std::recursive_mutex lock_;

private:
    uint64_t base_;
    uint64_t size_;
    std::map<uint32_t, uint32_t> words_;
};

}  // namespace display_hw
