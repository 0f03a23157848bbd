/*
 * Keeps a register block's words in a map keyed by byte offset from its physical base, and
 * attaches itself to the simulator for that address range while it lives. read32 and write32 turn
 * the address into an offset and go through on_read and on_write under the lock; word and set_word
 * reach the storage directly and leave no trace.
 */
#include "display_hw/reg_block.h"

#include "display_hw/trace.h"

namespace display_hw {

RegBlock::RegBlock(uint64_t phys_base, uint64_t size) : base_(phys_base), size_(size) {
    trusty_sim::attach_model(phys_base, size, this);
    // Writes beside the blocks, in their pages, belong in the trace too.
    trusty_sim::set_unmodelled_write_observer(trace_write);
}

RegBlock::~RegBlock() { trusty_sim::detach_model(this); }

uint32_t RegBlock::read32(uint64_t phys) {
    std::lock_guard g(lock_);
    return on_read(static_cast<uint32_t>(phys - base_));
}

void RegBlock::write32(uint64_t phys, uint32_t value) {
    trace_write(phys, value);
    std::lock_guard g(lock_);
    on_write(static_cast<uint32_t>(phys - base_), value);
}

uint32_t RegBlock::word(uint32_t offset) const {
    std::lock_guard g(lock_);
    return stored(offset);
}

void RegBlock::set_word(uint32_t offset, uint32_t value) {
    std::lock_guard g(lock_);
    words_[offset] = value;
}

void RegBlock::on_write(uint32_t offset, uint32_t value) { words_[offset] = value; }

uint32_t RegBlock::on_read(uint32_t offset) { return stored(offset); }

void RegBlock::clear_words(uint32_t first, uint32_t size) {
    // Erases offsets from first up to, not including, first + size; they read as 0 again. Takes no
    // lock itself.
    words_.erase(words_.lower_bound(first), words_.lower_bound(first + size));
}

uint32_t RegBlock::stored(uint32_t offset) const {
    auto it = words_.find(offset);
    return it == words_.end() ? 0 : it->second;
}

}  // namespace display_hw
