// DSI host (DSIM) of link 0 or 1: command FIFOs that put packets on the link at the lane rate
// its D-PHY produces, the receive FIFO a panel's answers land in, the interrupt source word,
// the software reset and the HS clock request.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "display_hw/dphy_model.h"
#include "display_hw/dsi_panel.h"
#include "display_hw/reg_block.h"

namespace display_hw {

class Dsim : public RegBlock {
public:
    static constexpr uint64_t kBase[2] = {0x1C2C0000, 0x1C2D0000};
    static constexpr uint64_t kSize = 0x300;
    static constexpr uint64_t kResetNs = 5000;
    static constexpr uint64_t kClockSwitchNs = 5000;
    static constexpr uint32_t kIntPacketSent = 1u << 28;
    static constexpr uint32_t kIntRxDataDone = 1u << 18;

    Dsim(uint32_t link, Dphy &phy);

    uint32_t link() const { return link_; }
    // The panel at the other end of the link, or none.
    void connect(DsiPanel *panel);
    DsiPanel *panel();

    // Puts one packet on the link now: the panel receives it and may answer. Blocks that feed
    // the link (the display controller's pixel stream) hand their packets over here too.
    std::optional<DsiResponse> transmit(uint8_t data_type, std::vector<uint8_t> bytes);

    size_t rx_fifo_words();
    // The link runs in high speed (a frame can cross it): PLL locked and the HS clock settled on.
    bool hs_clock_running();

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

    void advance();
    void send_from_header(uint32_t header);
    uint64_t wire_ns(size_t bytes);
    uint32_t link_status() const;

    const uint32_t link_;
    Dphy &phy_;
    DsiPanel *panel_ = nullptr;
    uint32_t interrupts_ = 0;
    std::vector<Event> events_;
    std::deque<uint32_t> rx_fifo_;
    std::vector<uint8_t> payload_;
    uint64_t wire_free_at_ = 0;
    std::optional<uint64_t> reset_at_;
    bool hs_request_ = false;
    std::optional<uint64_t> hs_changed_at_;
    bool hold_packet_sent_ = false;
    bool hold_rx_not_empty_ = false;
    bool hold_reset_ = false;
    std::optional<size_t> lose_after_;
};

}  // namespace display_hw
