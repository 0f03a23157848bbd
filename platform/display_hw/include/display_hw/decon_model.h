// Register model of the display controllers: the three DECON blocks with their common word,
// the windows, the sub block (DSC encoders and data-path selectors) and the window controls.
// On the virtual clock a started controller raises its run status, sends a frame at each TE of
// its TE source while its trigger is unmasked (taking the shadow registers, which clears the
// update requests), and drops the run status at the end of the frame (per-frame stop) or at
// once (instant stop). A window's settings reach the frames only with its update bit (DECON
// 0x50 bit w) taken at a frame start. The reset returns the controller's block to zero. Frame
// start and frame done set their interrupt pending bits (DECON 0x70 bits 12 and 13). An instant
// stop or a reset while a frame is being sent tears it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "display_hw/geometry.h"
#include "display_hw/reg_block.h"
#include "display_hw/timed_bit.h"

namespace display_hw {

struct DeconWindow {
    bool enabled = false;  // window control bit 0
    uint32_t channel = 0;  // window control bits 6:4
    uint32_t blend = 0;    // window word 0x04: plane alpha bits 23:16, blend function bits 11:8
    uint32_t factors = 0;  // window word 0x08: the blend function's factors
    Pos start;             // window word 0x0C
    Pos end;               // window word 0x10, inclusive
};

// A frame that a controller begins to send; the frame path (DMA fetch, window, DSC, DSI host,
// panel) starts here.
struct FrameStart {
    uint32_t decon = 0;
    uint64_t start_ns = 0;                 // virtual time at which the frame began
    uint64_t end_ns = 0;                   // and at which its last line leaves the controller
    uint32_t updates = 0;                  // DECON 0x50 requests taken with this frame (bit w: window w)
    std::array<DeconWindow, 6> windows{};  // each window as this frame shows it
    uint32_t sram = 0;                     // the line-buffer SRAM the controller holds (DeconModel::sram)
    uint32_t sram_in_use = 0;              // and what the other running controllers hold
};

struct DeconDsc {
    bool enabled = false;   // the data path runs through an encoder
    uint32_t encoders = 0;  // bit k: encoder k in the path
    bool dual_slice = false;
    Size picture;  // the whole compressed picture
    Size slice;
};

class DeconModel : public RegBlock {
public:
    static constexpr uint64_t kBase = 0x1C240000;  // DECON k at + 0x1000 k, common word + 0x5000
    static constexpr uint64_t kWinBase = 0x1C250000;
    static constexpr uint64_t kSubBase = 0x1C260000;
    static constexpr uint64_t kWincon0Base = 0x1C270000;  // window controls of DECON 0
    static constexpr uint64_t kWinconBase = 0x1C340000;   // of DECON 1 and 2
    static constexpr uint32_t kDecons = 3;
    static constexpr uint32_t kWindows = 6;
    static constexpr uint32_t kStride = 0x1000;

    static constexpr uint64_t kRunRiseNs = 20'000;          // start to run status
    static constexpr uint64_t kTriggerNs = 100'000;         // trigger unmasked to the next TE
    static constexpr uint64_t kFrameNs = 5'000'000;         // a frame leaving the controller
    static constexpr uint64_t kFramePeriodNs = 16'666'667;  // TE period while the trigger stays on
    static constexpr uint64_t kResetNs = 20'000;

    struct Faults {
        bool run_never_rises = false;    // a start never raises the run status
        bool run_never_drops = false;    // a stop never drops it
        bool update_never_done = false;  // the update requests are never taken
        bool reset_stuck = false;        // the reset bit never clears
    };

    // Runs at each frame start, with the model's lock held; it may call the accessors below.
    using FrameHook = std::function<void(const FrameStart &)>;
    // Runs, with the lock held, when a stop or reset cuts a frame short (the frame being sent at
    // that time), when a reset has run its course (the controller is back at zero), and when an
    // event of a frame fires the controller's interrupt line (DECON 0x60 bit 0 and the event's
    // enable).
    using ControllerHook = std::function<void(uint32_t decon, uint64_t at_ns)>;
    // Whether TE pulses arrive on TE source 1 or 2 (DECON 0x30 bits 25:24); asked with the
    // model's lock held. Without one, every source has them. A controller with no source
    // selected does not wait for a TE.
    using TeInput = std::function<bool(uint32_t source)>;

    DeconModel();

    void set_faults(uint32_t decon, Faults faults);
    void set_frame_hook(FrameHook hook);
    void set_torn_hook(ControllerHook hook);
    void set_reset_hook(ControllerHook hook);
    void set_te_input(TeInput input);
    void set_interrupt_hook(ControllerHook hook);
    // Brings the controllers' state up to the virtual clock (each register access does too).
    void sync();

    bool running(uint32_t decon);
    uint32_t frames(uint32_t decon);           // frames started since the model was made
    Size image_size(uint32_t decon) const;     // DECON 0x220
    Size out_size(uint32_t decon) const;       // DECON 0x290
    uint32_t data_path(uint32_t decon) const;  // DECON 0x200 bits 7:0
    // The DSI link (0 or 1) whose selector takes this controller's output, if any.
    std::optional<uint32_t> dsi_link(uint32_t decon) const;
    // The line-buffer SRAM allocated to it: bit k for entry k of DECON 0x210 (bit 4k, k < 8) and
    // 0x214 (bit 4(k - 8), k < 13), bit 13 + k for the same entries of 0x218 and 0x21C.
    uint32_t sram(uint32_t decon) const;
    DeconWindow window(uint32_t decon, uint32_t win) const;  // as the registers hold it
    // As the frames use it: the registers as the last frame start that took its update bit
    // found them; disabled until then and after a reset.
    DeconWindow active_window(uint32_t decon, uint32_t win);
    // Stopped with every word of its block at zero, as the reset leaves it (the interrupt
    // pending words 0x70 and 0x74 aside, which software clears after the reset).
    bool in_reset_state(uint32_t decon);
    DeconDsc dsc(uint32_t decon) const;

    RegBlock &win() { return win_; }
    RegBlock &sub() { return sub_; }
    RegBlock &wincon(uint32_t decon) { return decon == 0 ? wincon0_ : wincon_; }
    const RegBlock &wincon(uint32_t decon) const { return decon == 0 ? wincon0_ : wincon_; }

protected:
    void on_write(uint32_t offset, uint32_t value) override;
    uint32_t on_read(uint32_t offset) override;

private:
    struct Controller {
        enum class Run { stopped, starting, running, stopping } run = Run::stopped;
        uint64_t run_at = 0;  // starting: when the status rises; stopping: when it drops
        bool trigger = false;
        uint64_t next_frame = 0;
        uint64_t frame_start = 0;
        uint64_t frame_end = 0;
        bool frame_open = false;  // its frame done is still to come
        uint32_t frames = 0;
        TimedBit reset{kResetNs};
        Faults faults;
        std::array<DeconWindow, kWindows> active{};
    };

    void advance(uint64_t now);
    void advance(uint32_t decon, uint64_t now);
    bool te_arrives(uint32_t decon) const;
    bool sending(uint32_t decon, uint64_t now) const;
    void tear(uint32_t decon, uint64_t now);
    void start_frame(uint32_t decon, uint64_t at);
    void raise(uint32_t decon, uint64_t at, uint32_t event);
    void reset_controller(uint32_t decon, uint64_t at);
    void write_ctrl(uint32_t decon, uint32_t value, uint64_t now);
    void write_trigger(uint32_t decon, uint32_t value, uint64_t now);

    std::array<Controller, kDecons> ctl_;
    FrameHook hook_;
    ControllerHook torn_hook_;
    ControllerHook reset_hook_;
    TeInput te_input_;
    ControllerHook interrupt_hook_;
    RegBlock win_;
    RegBlock sub_;
    RegBlock wincon0_;
    RegBlock wincon_;
};

}  // namespace display_hw
