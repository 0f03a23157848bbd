// DSI host (DSIM) of link 0 or 1: command FIFOs that put packets on the link at the lane rate
// its D-PHY produces, in low power on the escape clock its divider (word 0x20 bits 7:0) makes of
// the word clock (the lane rate / 16), the receive FIFO a panel's answers land in within the
// timeouts of word 0x28, the interrupt source word and its mask (0x54), the software reset and
// the HS clock request. What a host would refuse is recorded as a protocol error of the host.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <optional>
#include <vector>

#include "display_hw/dphy_model.h"
#include "display_hw/dsi_panel.h"
#include "display_hw/reg_block.h"

namespace display_hw {

enum class DsimErrorKind {
    payload_missing,  // a long packet's header found fewer payload words than its length takes
    // A header written while the link is not up; the first of these that holds is named:
    link_not_reset,       // the software reset has not completed since power-on or its last start
    lanes_disabled,       // the clock lane or a configured data lane is not enabled in the host
    pll_unlocked,         // the D-PHY's PLL gives no lane clock
    phy_lanes_not_ready,  // the clock lane or a configured data lane of the D-PHY is not ready
    phy_not_released,     // the system registers do not select the D-PHY or hold it in reset
    // Low-power traffic (every command and read) on an escape clock outside 7 to 20 MHz.
    escape_clock_out_of_range,
};

struct DsimError {
    uint64_t time_ns = 0;
    DsimErrorKind kind{};
    uint32_t header = 0;  // the packet header word written
    bool operator==(const DsimError &) const = default;
};
std::ostream &operator<<(std::ostream &out, const DsimError &error);
const char *dsim_error_name(DsimErrorKind kind);

class Dsim : public RegBlock {
public:
    static constexpr uint64_t kBase[2] = {0x1C2C0000, 0x1C2D0000};
    static constexpr uint64_t kSize = 0x300;
    static constexpr uint64_t kResetNs = 5000;
    static constexpr uint64_t kClockSwitchNs = 5000;
    static constexpr uint32_t kIntPacketSent = 1u << 28;
    static constexpr uint32_t kIntRxDataDone = 1u << 18;
    static constexpr uint32_t kIntTurnaroundTimeout = 1u << 20;
    static constexpr uint32_t kIntReceiveTimeout = 1u << 21;
    static constexpr uint32_t kIntFrameDone = 1u << 24;
    // Word 0x08 of the display system registers: bit link releases the link's D-PHY from
    // reset, bit link + 4 set takes it away from the DSIM.
    static constexpr uint32_t kSysregPhyControl = 0x08;

    // sysreg: the display system registers.
    Dsim(uint32_t link, Dphy &phy, const RegBlock &sysreg);

    uint32_t link() const { return link_; }
    // The panel at the other end of the link, or none.
    void connect(DsiPanel *panel);
    DsiPanel *panel();

    // Puts one packet on the link now: the panel receives it and may answer. Blocks that feed
    // the link (the display controller's pixel stream) hand their packets over here too.
    std::optional<DsiResponse> transmit(uint8_t data_type, std::vector<uint8_t> bytes);

    // A frame of that controller crosses the link from start to end: frame done is raised at
    // its end, and an interrupt that fires unmasked meanwhile goes to the interrupt hook.
    void frame_sent(uint32_t decon, uint64_t start_ns, uint64_t end_ns);
    using InterruptHook = std::function<void(uint32_t decon, uint64_t time_ns)>;
    void set_interrupt_hook(InterruptHook hook);
    // Brings the host's events up to the virtual clock (each register access does too).
    void sync();

    size_t rx_fifo_words();
    // The link runs in high speed (a frame can cross it): the link is up and the HS clock
    // settled on.
    bool hs_clock_running();

    // What the host refused, oldest first.
    std::vector<DsimError> protocol_errors();
    void clear_protocol_errors();

    // Faults: packet-sent is never raised; the receive FIFO never reports empty; the software
    // reset bit never clears.
    void hold_packet_sent(bool on);
    void hold_rx_not_empty(bool on);
    void hold_reset(bool on);
    // The packet after `skip` more packets is lost: it never reaches the panel and packet-sent
    // is not raised for it; the packets after it go out again.
    void lose_packet(size_t skip);

protected:
    void on_write(uint32_t offset, uint32_t value) override;
    uint32_t on_read(uint32_t offset) override;

private:
    struct Event {
        uint64_t time_ns;
        uint32_t interrupts;
        std::vector<uint32_t> rx_words;
    };

    struct SecureFrame {
        uint32_t decon;
        uint64_t start_ns;
        uint64_t end_ns;
    };

    void advance();
    void raise(uint64_t at, uint32_t interrupts);
    Event answer_event(uint64_t sent_at, const DsiResponse &answer);
    uint64_t escape_khz();
    uint64_t escape_cycles_ns(uint64_t cycles);
    void settle_reset();
    void send_from_header(uint32_t header);
    uint64_t wire_ns(size_t bytes);
    uint32_t data_lanes() const;
    // Why no packet can cross the link now, or nothing when it is up.
    std::optional<DsimErrorKind> link_down();
    uint32_t link_status();

    const uint32_t link_;
    Dphy &phy_;
    const RegBlock &sysreg_;
    DsiPanel *panel_ = nullptr;
    uint32_t interrupts_ = 0;
    std::vector<Event> events_;
    std::deque<uint32_t> rx_fifo_;
    std::deque<uint32_t> payload_;  // a long packet's header takes its words from the front
    std::vector<DsimError> errors_;
    uint64_t wire_free_at_ = 0;
    std::optional<uint64_t> reset_at_;
    bool reset_done_ = false;
    bool hs_request_ = false;
    std::optional<uint64_t> hs_changed_at_;
    bool hold_packet_sent_ = false;
    bool hold_rx_not_empty_ = false;
    bool hold_reset_ = false;
    std::optional<size_t> lose_after_;
    std::optional<SecureFrame> frame_;
    InterruptHook interrupt_hook_;
};

}  // namespace display_hw
