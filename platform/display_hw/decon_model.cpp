/*
 * Simulates the display controllers as state machines driven by time behind a register block.
 * Register accesses and the queries that depend on time first call advance, which applies the
 * resets, run changes and frame events due by then, in time order. Control and trigger writes set
 * the times of later events, and a frame start takes over the windows whose update was requested.
 * What happens is reported through hooks. The public calls that change or advance controller state
 * hold lock_, while the internal steps take no lock themselves.
 */
#include "display_hw/decon_model.h"

#include <algorithm>
#include <limits>

namespace display_hw {
namespace {

constexpr uint32_t kCtrl = 0x20;  // bits 1:0 enable, 4 run status, 28 reset
constexpr uint32_t kTrigger = 0x30;
constexpr uint32_t kUpdate = 0x50;
constexpr uint32_t kPath = 0x200;
constexpr uint32_t kSramA = 0x210;  // entries 0 to 7; 0x214 entries 8 to 12
constexpr uint32_t kSramB = 0x218;  // the same for the second table, 0x21C
constexpr uint32_t kSramEntries = 13;
constexpr uint32_t kImage = 0x220;
constexpr uint32_t kOut = 0x290;
// Interrupt enables: 0x60 bit 0 the controller's line, bits 12 and 13 frame start and frame
// done (bit 4 and word 0x64 the extra sources, of which the model raises none). The pending words
// take a bit for each event whatever the enables and clear where written with ones; software
// clears them after the reset.
constexpr uint32_t kIrqEnable = 0x60;
constexpr uint32_t kIrqPending = 0x70;
constexpr uint32_t kIrqPendingExtra = 0x74;
constexpr uint32_t kIrqLine = 1u << 0;
constexpr uint32_t kIrqFrameStart = 1u << 12;
constexpr uint32_t kIrqFrameDone = 1u << 13;
constexpr uint32_t kRunStatus = 1u << 4;
constexpr uint32_t kReset = 1u << 28;
// Stands for an event that is not scheduled; as the largest time it loses every comparison with a
// real one.
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

// Trigger mode 1 unmasks with bits 8 and 1, the other mode with bit 0 set and bit 4 clear.
bool trigger_unmasked(uint32_t word) {
    // For example, 0x01 and 0x102 are unmasked, while 0x11 and 0x02 are masked.
    return ((word & 1) != 0 && (word & (1u << 4)) == 0) || ((word & 2) != 0 && (word & (1u << 8)) != 0);
}

// Data-path selector value -> controller: 0 and 1 DECON 0, 2 DECON 1, others none.
std::optional<uint32_t> selected_decon(uint32_t selector) {
    switch (selector & 7) {
    case 0:
    case 1:
        return 0;
    case 2:
        return 1;
    default:
        return std::nullopt;
    }
}

// Entries first to first + count - 1 of an allocation word, one per nibble's low bit.
uint32_t sram_entries(uint32_t word, uint32_t count) {
    uint32_t entries = 0;
    for (uint32_t k = 0; k < count; ++k) {
        // With word 0x1101 and count 4, nibbles 0, 2 and 3 have their low bit set, which gives
        // entries 0b1101.
        entries |= ((word >> (4 * k)) & 1) << k;
    }
    return entries;
}

}  // namespace

DeconModel::DeconModel()
    : RegBlock(kBase, 0x6000), win_(kWinBase, 0x6000), sub_(kSubBase, 0x10000), wincon0_(kWincon0Base, 0x6000),
      wincon_(kWinconBase, 0x6000) {}

void DeconModel::set_faults(uint32_t decon, Faults faults) {
    std::lock_guard g(lock_);
    Controller &c = ctl_.at(decon);
    c.faults = faults;
    // The reset fault is handed to the timer, whereas the other faults are looked up while events
    // are applied. Lifting a run fault therefore lets the held change happen at its original time.
    c.reset.hold(faults.reset_stuck);
}

void DeconModel::set_frame_hook(FrameHook hook) {
    std::lock_guard g(lock_);
    hook_ = std::move(hook);
}

void DeconModel::set_interrupt_hook(ControllerHook hook) {
    std::lock_guard g(lock_);
    interrupt_hook_ = std::move(hook);
}

void DeconModel::set_torn_hook(ControllerHook hook) {
    std::lock_guard g(lock_);
    torn_hook_ = std::move(hook);
}

void DeconModel::set_reset_hook(ControllerHook hook) {
    std::lock_guard g(lock_);
    reset_hook_ = std::move(hook);
}

void DeconModel::set_te_input(TeInput input) {
    std::lock_guard g(lock_);
    te_input_ = std::move(input);
}

void DeconModel::sync() {
    std::lock_guard g(lock_);
    advance(now_ns());
}

bool DeconModel::running(uint32_t decon) {
    std::lock_guard g(lock_);
    advance(now_ns());
    Controller::Run r = ctl_.at(decon).run;
    // A stopping controller still counts as running until its stop time is reached, in step with
    // the run status bit that on_read shows.
    return r == Controller::Run::running || r == Controller::Run::stopping;
}

uint32_t DeconModel::frames(uint32_t decon) {
    std::lock_guard g(lock_);
    advance(now_ns());
    return ctl_.at(decon).frames;
}

Size DeconModel::image_size(uint32_t decon) const { return size_of(word(kStride * decon + kImage)); }

Size DeconModel::out_size(uint32_t decon) const { return size_of(word(kStride * decon + kOut)); }

uint32_t DeconModel::data_path(uint32_t decon) const { return word(kStride * decon + kPath) & 0xFF; }

std::optional<uint32_t> DeconModel::dsi_link(uint32_t decon) const {
    // Without bit 0 of the data path the controller drives no link, whatever the link selectors
    // say.
    if ((data_path(decon) & 1) == 0) {
        return std::nullopt;
    }
    for (uint32_t link = 0; link < 2; ++link) {
        // A selector that names no controller yields an empty optional, which never equals a
        // number. If both links select this controller, link 0 is returned.
        if (selected_decon(sub_.word(0x8000 + kStride * link)) == decon) {
            return link;
        }
    }
    return std::nullopt;
}

uint32_t DeconModel::sram(uint32_t decon) const {
    const uint32_t at = kStride * decon;
    uint32_t units = 0;
    for (uint32_t table = 0; table < 2; ++table) {
        const uint32_t low = at + (table == 0 ? kSramA : kSramB);
        // The first word holds entries 0 to 7 and the next one 8 to 12, hence the shift by 8. The
        // second table then sits above the first: its entry 2 becomes bit 15 of the result.
        const uint32_t entries = sram_entries(word(low), 8) | sram_entries(word(low + 4), kSramEntries - 8) << 8;
        units |= entries << (kSramEntries * table);
    }
    return units;
}

DeconWindow DeconModel::window(uint32_t decon, uint32_t win) const {
    // These are the words as last written, whether or not an update was requested; active_window
    // returns what a frame start has actually taken.
    const uint32_t ctrl = wincon(decon).word(kStride * win);
    DeconWindow w;
    w.enabled = (ctrl & 1) != 0;
    w.channel = (ctrl >> 4) & 7;
    w.blend = win_.word(kStride * win + 0x04);
    w.factors = win_.word(kStride * win + 0x08);
    w.start = pos_of(win_.word(kStride * win + 0x0C));
    w.end = pos_of(win_.word(kStride * win + 0x10));
    return w;
}

DeconWindow DeconModel::active_window(uint32_t decon, uint32_t win) {
    std::lock_guard g(lock_);
    advance(now_ns());
    return ctl_.at(decon).active.at(win);
}

bool DeconModel::in_reset_state(uint32_t decon) {
    std::lock_guard g(lock_);
    advance(now_ns());
    // The run state is checked apart from the words, since the run status bit is never stored in
    // them.
    if (ctl_.at(decon).run != Controller::Run::stopped) {
        return false;
    }
    for (uint32_t offset = 0; offset < kStride; offset += 4) {
        // The pending words are left out because events set bits there whatever the software has
        // programmed.
        if (offset != kIrqPending && offset != kIrqPendingExtra && stored(kStride * decon + offset) != 0) {
            return false;
        }
    }
    return true;
}

DeconDsc DeconModel::dsc(uint32_t decon) const {
    const uint32_t path = data_path(decon);
    DeconDsc d;
    d.encoders = (path >> 4) & 7;
    d.enabled = d.encoders != 0;
    if (!d.enabled) {
        return d;
    }
    uint32_t k = 0;
    // Ends because encoders is known to be nonzero here. The lowest encoder in use supplies the
    // settings for the whole picture, so 0b110 reads those of encoder 1.
    while ((d.encoders & (1u << k)) == 0) {
        ++k;
    }
    const uint32_t enc = kStride * k;
    const uint32_t split = (path >> 7) & 1;  // two encoders share each line
    d.dual_slice = (sub_.word(enc + 0x04) & 1) != 0;
    const uint32_t sizes = sub_.word(enc + 0x28);  // slice height | encoder width << 16
    d.slice = {sub_.word(enc + 0x2C) & 0xFFFF, sizes & 0xFFFF};
    // With two encoders per line, an encoder width of 540 gives a picture width of 1080.
    d.picture = {(sizes >> 16) << split, sub_.word(enc + 0x24) & 0xFFFF};
    return d;
}

void DeconModel::advance(uint64_t now) {
    for (uint32_t d = 0; d < kDecons; ++d) {
        advance(d, now);
    }
}

// Applies the controller's events up to now in the order they happened.
void DeconModel::advance(uint32_t decon, uint64_t now) {
    using Run = Controller::Run;
    Controller &c = ctl_[decon];
    // Each round applies the earliest event and works out the times again, because one event can
    // create, move or cancel another. Every branch must clear its event or move it later, or the
    // loop would not end.
    for (;;) {
        const uint64_t reset = c.reset.clears_at().value_or(kNever);
        const uint64_t rise = c.run == Run::starting && !c.faults.run_never_rises ? c.run_at : kNever;
        const uint64_t drop = c.run == Run::stopping && !c.faults.run_never_drops ? c.run_at : kNever;
        const uint64_t frame = c.run == Run::running && c.trigger ? c.next_frame : kNever;
        const uint64_t done = c.frame_open ? c.frame_end : kNever;
        const uint64_t t = std::min({reset, rise, drop, frame, done});
        if (t > now) {
            return;
        }
        // The order of the branches settles ties. A reset at the instant a frame ends closes that
        // frame without a frame-done event, and a per-frame stop due at the frame's end comes
        // after frame done.
        if (t == reset) {
            reset_controller(decon, t);
        } else if (t == done) {
            c.frame_open = false;
            raise(decon, t, kIrqFrameDone);
        } else if (t == rise) {
            c.run = Run::running;
            // The first frame counts from the moment the controller runs, not from the enable
            // write. If the trigger is still masked, unmasking it later sets the time anew.
            c.next_frame = t + kTriggerNs;
        } else if (t == drop) {
            c.run = Run::stopped;
        } else if (te_arrives(decon)) {
            start_frame(decon, t);
        } else {
            c.next_frame = t + kFramePeriodNs;  // no TE on the source it waits on
        }
    }
}

bool DeconModel::te_arrives(uint32_t decon) const {
    const uint32_t source = (stored(kStride * decon + kTrigger) >> 24) & 3;
    // Source 0 waits for no signal, and without an input hook the signal is taken to arrive.
    return source == 0 || !te_input_ || te_input_(source);
}

// Every word of the block back to zero, the windows' taken settings and pending requests gone.
void DeconModel::reset_controller(uint32_t decon, uint64_t at) {
    Controller &c = ctl_[decon];
    c.reset.clear();
    // The frame counter and the requested faults are not touched, so frames keeps counting across
    // resets.
    c.run = Controller::Run::stopped;
    c.trigger = false;
    c.frame_open = false;
    c.active = {};
    clear_words(kStride * decon, kStride);
    if (reset_hook_) {
        // Called last, so the hook finds the words already cleared and the controller stopped.
        reset_hook_(decon, at);
    }
}

bool DeconModel::sending(uint32_t decon, uint64_t now) const {
    const Controller &c = ctl_[decon];
    // The frame count guards the time before the first frame, when the two times describe none.
    // The end is exclusive: at frame_end itself nothing is being sent.
    return c.frames != 0 && now >= c.frame_start && now < c.frame_end;
}

// What is left of the frame being sent never leaves the controller.
void DeconModel::tear(uint32_t decon, uint64_t now) {
    // Moving the end to now makes sending false from here on, so one write that both resets and
    // disables tears the frame once. The hook must come after that change if it is to see the
    // final end.
    ctl_[decon].frame_end = now;
    if (torn_hook_) {
        torn_hook_(decon, now);
    }
}

// A frame the controller sends is a secure frame: an interrupt its line lets through then would
// reach the normal world's handler.
void DeconModel::raise(uint32_t decon, uint64_t at, uint32_t event) {
    const uint32_t base = kStride * decon;
    reg(base + kIrqPending) |= event;
    const uint32_t enables = stored(base + kIrqEnable);
    // Both the line and the event have to be enabled: 0x2001 lets frame done through and holds
    // back frame start, yet either event still sets its pending bit.
    if ((enables & kIrqLine) != 0 && (enables & event) != 0 && interrupt_hook_) {
        interrupt_hook_(decon, at);
    }
}

void DeconModel::start_frame(uint32_t decon, uint64_t at) {
    Controller &c = ctl_[decon];
    raise(decon, at, kIrqFrameStart);  // at the TE that starts it
    c.frame_open = true;
    c.frame_start = at;
    c.frame_end = at + kFrameNs;
    // Frames are spaced from start to start, so the period does not depend on how long sending
    // takes.
    c.next_frame = at + kFramePeriodNs;
    ++c.frames;
    uint32_t &update = reg(kStride * decon + kUpdate);
    // Built before the update word is cleared below, so the hook learns which windows were
    // requested.
    FrameStart frame{decon, at, c.frame_end, update, {}, sram(decon), 0};
    for (uint32_t other = 0; other < kDecons; ++other) {
        const Controller::Run r = ctl_[other].run;
        if (other != decon && (r == Controller::Run::running || r == Controller::Run::stopping)) {
            // Gathers the entries of the other controllers that are still running, which lets the
            // hook compare them with this one's.
            frame.sram_in_use |= sram(other);
        }
    }
    // With this fault the requests stay set and the windows keep the settings they had, so
    // software waiting for the word to clear sees no change.
    if (!c.faults.update_never_done) {
        // The shadow registers are taken: each window whose update bit is set.
        for (uint32_t w = 0; w < kWindows; ++w) {
            // An update word of 0b101 takes windows 0 and 2 anew; the others keep what an earlier
            // frame took.
            if ((update >> w) & 1) {
                c.active[w] = window(decon, w);
            }
        }
        update = 0;
    }
    frame.windows = c.active;
    if (hook_) {
        hook_(frame);
    }
}

void DeconModel::write_ctrl(uint32_t decon, uint32_t value, uint64_t now) {
    using Run = Controller::Run;
    Controller &c = ctl_[decon];
    uint32_t &word = reg(kStride * decon + kCtrl);
    // The old enable bits must be read before word is overwritten, since the start and stop
    // decisions below depend on which bits changed.
    const uint32_t old_en = word & 3;
    const uint32_t new_en = value & 3;
    // Run status and reset are kept out of the stored word; on_read adds them from the current
    // state.
    word = value & ~(kRunStatus | kReset);
    if ((value & kReset) != 0 && sending(decon, now)) {
        tear(decon, now);
    }
    if (value & kReset) {
        // A later write with the bit clear does not cancel the reset, which ends only when its
        // time has come.
        c.reset.set(now);
    }
    // A newly set enable bit starts the controller only from stopped; while it is stopping, the
    // stop goes ahead.
    if ((new_en & ~old_en) != 0 && c.run == Run::stopped) {
        c.run = Run::starting;
        c.run_at = now + kRunRiseNs;
    } else if (c.run != Run::stopped && old_en != 0) {
        // Going from 3 to 0 stops at once, and from 3 to 2 after the current frame. A further
        // write from 2 to 0 turns that pending stop into an instant one and tears the frame.
        if (new_en == 0) {
            c.run = Run::stopping;  // instant stop
            c.run_at = now;
            if (sending(decon, now)) {
                tear(decon, now);
            }
        } else if ((old_en & 1) != 0 && (new_en & 1) == 0) {
            c.run = Run::stopping;  // per-frame stop: the frame being sent is finished
            // Between frames frame_end lies in the past, so the stop then takes effect now.
            c.run_at = std::max(now, c.frame_end);
        }
    }
}

void DeconModel::write_trigger(uint32_t decon, uint32_t value, uint64_t now) {
    Controller &c = ctl_[decon];
    const bool was = c.trigger;
    reg(kStride * decon + kTrigger) = value;
    c.trigger = trigger_unmasked(value);
    // Only the change from masked to unmasked sets a new start time. Writing an unmasked value
    // again leaves the running rhythm of frames alone.
    if (c.trigger && !was) {
        c.next_frame = now + kTriggerNs;
    }
}

void DeconModel::on_write(uint32_t offset, uint32_t value) {
    const uint64_t now = now_ns();
    // Events due before this write have to act on the old register values, so they are applied
    // first.
    advance(now);
    const uint32_t decon = offset / kStride;
    if (decon >= kDecons) {
        // Offsets beyond the last controller have no behaviour and simply hold what is written.
        reg(offset) = value;
        return;
    }
    switch (offset % kStride) {
    case kCtrl:
        write_ctrl(decon, value, now);
        break;
    case kTrigger:
        write_trigger(decon, value, now);
        break;
    case kUpdate:
        reg(offset) |= value;  // requests are only taken by the hardware
        break;
    case kIrqPending:
    case kIrqPendingExtra:
        // Pending 0x3000 written with 0x1000 leaves 0x2000.
        reg(offset) &= ~value;
        break;
    default:
        reg(offset) = value;
        break;
    }
    // Applies what the write itself made due at this instant, such as an instant stop whose time
    // is now.
    advance(now);
}

uint32_t DeconModel::on_read(uint32_t offset) {
    const uint64_t now = now_ns();
    advance(now);
    const uint32_t decon = offset / kStride;
    if (decon >= kDecons || offset % kStride != kCtrl) {
        return stored(offset);
    }
    Controller &c = ctl_[decon];
    uint32_t value = stored(offset);
    if (c.run == Controller::Run::running || c.run == Controller::Run::stopping) {
        value |= kRunStatus;
    }
    if (c.reset.is_set(now)) {
        value |= kReset;
    }
    return value;
}

}  // namespace display_hw
