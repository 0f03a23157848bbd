/*
 * Models a block with one control word per channel: writing its reset bit starts a timed reset,
 * reads show the bit until that ends, and other registers return what was stored.
 */
#include "display_hw/dpp_model.h"

namespace display_hw {

void DppModel::set_faults(uint32_t ch, Faults faults) {
    std::lock_guard g(lock_);
    resets_.at(ch).hold(faults.reset_stuck);
}

void DppModel::on_write(uint32_t offset, uint32_t value) {
    const uint32_t ch = offset / kStride;
    if (offset % kStride != kCtrl || ch >= kChannels) {
        reg(offset) = value;
        return;
    }
    if (value & kReset) {
        resets_[ch].set(now_ns());
    }
    // The reset bit lives only in its timer.
    reg(offset) = value & ~kReset;
}

uint32_t DppModel::on_read(uint32_t offset) {
    const uint32_t ch = offset / kStride;
    if (offset % kStride != kCtrl || ch >= kChannels) {
        return stored(offset);
    }
    return stored(offset) | (resets_[ch].is_set(now_ns()) ? kReset : 0);
}

}  // namespace display_hw
