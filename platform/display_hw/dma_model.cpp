/*
 * Simulates the DMA channels that feed the display windows. Whoever starts a frame records through
 * fetch the span of time in which a channel reads, and the busy bit follows from that span and the
 * clock. Writes that reset or mask a channel during the span cut it short and report a torn frame.
 * Resets finish lazily: register accesses and status queries call finish_resets first, which
 * clears a channel's words once its time has passed.
 */
#include "display_hw/dma_model.h"

namespace display_hw {

void DmaModel::set_faults(uint32_t ch, Faults faults) {
    std::lock_guard g(lock_);
    Channel &c = channels_.at(ch);
    c.idma_reset.hold(faults.reset_stuck);
    c.odma_reset.hold(faults.reset_stuck);
    c.busy_stuck = faults.busy_stuck;
}

void DmaModel::set_torn_hook(TornHook hook) {
    std::lock_guard g(lock_);
    torn_hook_ = std::move(hook);
}

void DmaModel::fetch(uint32_t ch, const Fetch &fetch) {
    std::lock_guard g(lock_);
    channels_.at(ch).fetch = fetch;
}

bool DmaModel::fetching(uint32_t ch, uint64_t now) const {
    const Fetch &f = channels_[ch].fetch;
    // The end is exclusive, so setting end_ns to now ends the fetch at once.
    return now >= f.start_ns && now < f.end_ns;
}

void DmaModel::check_teardown(uint32_t ch, uint32_t offset, uint32_t value, uint64_t now) {
    const uint32_t old = stored(offset);
    // The bits that stop a fetch depend on the word: either reset in word 0, the mask in word 4,
    // and none elsewhere.
    const uint32_t stops = offset % kStride == 0 ? kIdmaReset | kOdmaReset : offset % kStride == 0x04 ? kMasked : 0;
    // Only bits going from 0 to 1 matter, so writing the mask again to a masked channel tears
    // nothing. The reset bits are never stored, so each reset request counts as new.
    if ((value & ~old & stops) == 0 || !fetching(ch, now)) {
        return;
    }
    Fetch &f = channels_[ch].fetch;
    f.end_ns = now;  // the rest of the frame is never read
    if (torn_hook_) {
        // Called once the span is closed, so a second stopping write in the same frame reports
        // nothing more.
        torn_hook_(ch, f, now);
    }
}

bool DmaModel::busy(uint32_t ch) {
    std::lock_guard g(lock_);
    return (status(ch) & kBusy) != 0;
}

bool DmaModel::ready(uint32_t ch) {
    std::lock_guard g(lock_);
    if (ch >= kChannels) {
        return false;
    }
    // status must run before the mask word is read: it completes a reset that is due, which also
    // clears the enable bit.
    const uint32_t bits = status(ch);
    const uint32_t mask = stored(kStride * ch + 0x04);
    return (bits & (kIdmaReset | kOdmaReset)) == 0 && (mask & kEnabled) != 0 && (mask & kMasked) == 0;
}

DmaModel::Setup DmaModel::setup(uint32_t ch) {
    std::lock_guard g(lock_);
    if (ch >= kChannels) {
        return {};
    }
    // Without this a channel whose reset has already run out would still show its old settings.
    finish_resets(ch, now_ns());
    const uint32_t at = kStride * ch;
    Setup s;
    s.src = pos_of(stored(at + 0x14));
    s.full = size_of(stored(at + 0x10));
    s.size = size_of(stored(at + 0x18));
    for (uint32_t i = 0; i < s.addr.size(); ++i) {
        s.addr[i] = stored(at + 0x40 + 4 * i);
    }
    // A word of 0x312 gives rotation 1, format 3 and planes 1.
    s.rotation = (stored(at + 0x08) >> 4) & 7;
    s.format = (stored(at + 0x08) >> 8) & 0x3F;
    s.planes = (stored(at + 0x08) >> 1) & 3;
    return s;
}

// A reset that has run its course leaves every word of the channel at zero.
void DmaModel::finish_resets(uint32_t ch, uint64_t now) {
    Channel &c = channels_[ch];
    bool done = false;
    for (TimedBit *reset : {&c.idma_reset, &c.odma_reset}) {
        if (auto t = reset->clears_at(); t && now >= *t) {
            reset->clear();
            done = true;
        }
    }
    if (done) {
        // Either reset clears the whole channel when it ends, so words written while one is in
        // progress are lost.
        clear_words(kStride * ch, kStride);
    }
}

uint32_t DmaModel::status(uint32_t ch) {
    Channel &c = channels_[ch];
    const uint64_t now = now_ns();
    finish_resets(ch, now);
    uint32_t bits = 0;
    if (c.busy_stuck || fetching(ch, now)) {
        bits |= kBusy;
    }
    if (c.idma_reset.is_set(now)) {
        bits |= kIdmaReset;
    }
    if (c.odma_reset.is_set(now)) {
        bits |= kOdmaReset;
    }
    return bits;
}

void DmaModel::on_write(uint32_t offset, uint32_t value) {
    const uint32_t ch = offset / kStride;
    if (ch < kChannels) {
        // A reset that is due must clear the words before the new value is stored, or the next
        // access would wipe that value. The teardown check comes next because it compares against
        // the old word.
        finish_resets(ch, now_ns());
        check_teardown(ch, offset, value, now_ns());
    }
    if (offset % kStride != 0 || ch >= kChannels) {
        reg(offset) = value;
        return;
    }
    // Writing 0 to a reset bit does not cancel a reset in progress.
    Channel &c = channels_[ch];
    if (value & kIdmaReset) {
        c.idma_reset.set(now_ns());
    }
    if (value & kOdmaReset) {
        c.odma_reset.set(now_ns());
    }
    // These three bits depend on time, so they are left out of the stored word and on_read adds
    // them afresh.
    reg(offset) = value & ~(kBusy | kIdmaReset | kOdmaReset);
}

uint32_t DmaModel::on_read(uint32_t offset) {
    const uint32_t ch = offset / kStride;
    if (ch < kChannels) {
        // Needed for all the words of a channel, not just the first, since each reads as zero
        // after a reset.
        finish_resets(ch, now_ns());
    }
    if (offset % kStride != 0 || ch >= kChannels) {
        return stored(offset);
    }
    return stored(offset) | status(ch);
}

}  // namespace display_hw
