#include "display_hw/dsim_model.h"

#include <algorithm>
#include <ostream>

namespace display_hw {
namespace {

constexpr uint32_t SWRST = 0x04;
constexpr uint32_t DPHY_STATUS = 0x1C;  // bit 8 clock lane stopped, bit 10 HS ready
constexpr uint32_t CLK_CTRL = 0x20;     // bits 7:0 escape clock divider, bit 20 HS clock request
constexpr uint32_t TIMEOUT = 0x28;      // bits 23:16 turnaround, 15:0 low-power receive
constexpr uint32_t CONFIG = 0x4C;       // bits 4:0 lane enables (bit 0 clock), bits 6:5 data lanes - 1
constexpr uint32_t INTSRC = 0x50;
constexpr uint32_t INTMSK = 0x54;  // a set bit keeps its interrupt source from the interrupt line
constexpr uint32_t PKTHDR = 0x58;
constexpr uint32_t PAYLOAD = 0x5C;
constexpr uint32_t RXFIFO = 0x60;
constexpr uint32_t FIFOSTAT = 0x68;  // bit 12 receive FIFO empty

constexpr uint32_t HS_REQUEST = 1u << 20;
constexpr uint32_t STOPPED = 1u << 8;
constexpr uint32_t HS_READY = 1u << 10;
constexpr uint32_t RX_EMPTY = 1u << 12;
constexpr uint32_t BUS_TURNAROUND = 1u << 24;  // of the packet header
// The escape clocks the D-PHY's low-power timing covers, 7 to 20 MHz.
constexpr uint64_t ESCAPE_MIN_KHZ = 7000;
constexpr uint64_t ESCAPE_END_KHZ = 21000;
// In escape mode each bit takes two escape clock cycles (spaced one-hot).
constexpr uint64_t ESCAPE_CYCLES_PER_BIT = 2;

// Header, payload and its 2-byte checksum.
size_t bytes_on_wire(uint8_t data_type, size_t payload) { return dsi_long_packet(data_type) ? 4 + payload + 2 : 4; }

// Builds what the host reads from the receive FIFO. A short response is one word with its two data
// bytes in bits 23:8. A long one has its length there and then the payload, low byte first: type
// 0x1C with 56 34 12 gives 0x0000031C and 0x00123456.
std::vector<uint32_t> fifo_words(const DsiResponse &r) {
    if (!dsi_long_packet(r.data_type)) {
        uint32_t b0 = r.bytes.size() > 0 ? r.bytes[0] : 0;
        uint32_t b1 = r.bytes.size() > 1 ? r.bytes[1] : 0;
        return {r.data_type | b0 << 8 | b1 << 16};
    }
    std::vector<uint32_t> words = {r.data_type | static_cast<uint32_t>(r.bytes.size() & 0xFFFF) << 8};
    for (size_t i = 0; i < r.bytes.size(); i += 4) {
        uint32_t w = 0;
        for (size_t j = 0; j < 4 && i + j < r.bytes.size(); j++) {
            w |= static_cast<uint32_t>(r.bytes[i + j]) << (8 * j);
        }
        words.push_back(w);
    }
    return words;
}

}  // namespace

const char *dsim_error_name(DsimErrorKind kind) {
    switch (kind) {
    case DsimErrorKind::payload_missing:
        return "payload_missing";
    case DsimErrorKind::link_not_reset:
        return "link_not_reset";
    case DsimErrorKind::lanes_disabled:
        return "lanes_disabled";
    case DsimErrorKind::pll_unlocked:
        return "pll_unlocked";
    case DsimErrorKind::phy_lanes_not_ready:
        return "phy_lanes_not_ready";
    case DsimErrorKind::phy_not_released:
        return "phy_not_released";
    case DsimErrorKind::escape_clock_out_of_range:
        return "escape_clock_out_of_range";
    }
    return "?";
}

std::ostream &operator<<(std::ostream &out, const DsimError &error) {
    return out << "DSI host error " << dsim_error_name(error.kind) << " at " << error.time_ns << " ns, header 0x"
               << std::hex << error.header << std::dec;
}

Dsim::Dsim(uint32_t link, Dphy &phy, const RegBlock &sysreg)
    : RegBlock(kBase[link & 1], kSize), link_(link & 1), phy_(phy), sysreg_(sysreg) {}

void Dsim::connect(DsiPanel *panel) {
    std::lock_guard g(lock_);
    panel_ = panel;
}

DsiPanel *Dsim::panel() {
    std::lock_guard g(lock_);
    return panel_;
}

void Dsim::frame_sent(uint32_t decon, uint64_t start_ns, uint64_t end_ns) {
    std::lock_guard g(lock_);
    advance();
    frame_ = SecureFrame{decon, start_ns, end_ns};
    events_.push_back({end_ns, kIntFrameDone, {}});
}

void Dsim::set_interrupt_hook(InterruptHook hook) {
    std::lock_guard g(lock_);
    interrupt_hook_ = std::move(hook);
}

void Dsim::sync() {
    std::lock_guard g(lock_);
    advance();
}

size_t Dsim::rx_fifo_words() {
    std::lock_guard g(lock_);
    // Answers that have become due must be moved in before counting.
    advance();
    return rx_fifo_.size();
}

bool Dsim::hs_clock_running() {
    std::lock_guard g(lock_);
    return link_status() == HS_READY;
}

std::vector<DsimError> Dsim::protocol_errors() {
    std::lock_guard g(lock_);
    return errors_;
}

void Dsim::clear_protocol_errors() {
    std::lock_guard g(lock_);
    errors_.clear();
}

void Dsim::hold_packet_sent(bool on) {
    std::lock_guard g(lock_);
    hold_packet_sent_ = on;
}

void Dsim::hold_rx_not_empty(bool on) {
    std::lock_guard g(lock_);
    hold_rx_not_empty_ = on;
}

void Dsim::hold_reset(bool on) {
    std::lock_guard g(lock_);
    hold_reset_ = on;
}

void Dsim::lose_packet(size_t skip) {
    std::lock_guard g(lock_);
    lose_after_ = skip;
}

std::optional<DsiResponse> Dsim::transmit(uint8_t data_type, std::vector<uint8_t> bytes) {
    std::lock_guard g(lock_);
    if (panel_ == nullptr) {
        return std::nullopt;
    }
    // The packet is stamped with the moment the header was written, not with the end of its
    // transfer.
    return panel_->receive(DsiPacket{now_ns(), data_type, std::move(bytes)});
}

void Dsim::settle_reset() {
    // Completes on the first look after the time is up. While held, the reset bit stays set; once
    // let go, the time already passed counts.
    if (reset_at_ && !hold_reset_ && now_ns() - *reset_at_ >= kResetNs) {
        reg(SWRST) &= ~1u;
        reset_at_.reset();
        reset_done_ = true;
    }
}

void Dsim::advance() {
    settle_reset();
    std::stable_sort(events_.begin(), events_.end(),
                     [](const Event &a, const Event &b) { return a.time_ns < b.time_ns; });
    uint64_t now = now_ns();
    auto due = std::find_if(events_.begin(), events_.end(), [&](const Event &e) { return e.time_ns > now; });
    for (auto it = events_.begin(); it != due; ++it) {
        raise(it->time_ns, it->interrupts);
        rx_fifo_.insert(rx_fifo_.end(), it->rx_words.begin(), it->rx_words.end());
    }
    events_.erase(events_.begin(), due);
}

// The sources are set whatever the mask; the line fires for those it lets through.
void Dsim::raise(uint64_t at, uint32_t interrupts) {
    interrupts_ |= interrupts;
    const bool in_frame = frame_ && at >= frame_->start_ns && at <= frame_->end_ns;
    if (in_frame && (interrupts & ~stored(INTMSK)) != 0 && interrupt_hook_) {
        interrupt_hook_(frame_->decon, at);
    }
}

uint64_t Dsim::escape_khz() {
    const uint64_t divider = stored(CLK_CTRL) & 0xFF;
    return divider == 0 ? 0 : phy_.lane_rate_kbps() / 16 / divider;
}

uint64_t Dsim::escape_cycles_ns(uint64_t cycles) {
    const uint64_t khz = escape_khz();
    return khz == 0 ? 0 : cycles * 1'000'000 / khz;
}

// The host waits the turnaround timeout for the panel to take the bus and answer, then the
// low-power receive timeout for the answer to arrive, both in escape clock cycles; past either
// it raises that timeout and takes nothing.
Dsim::Event Dsim::answer_event(uint64_t sent_at, const DsiResponse &answer) {
    const uint32_t timeouts = stored(TIMEOUT);
    const uint64_t turnaround_ns = escape_cycles_ns((timeouts >> 16) & 0xFF);
    if (answer.delay_ns >= turnaround_ns) {
        return {sent_at + turnaround_ns, kIntTurnaroundTimeout, {}};
    }
    const uint64_t receive_cycles = timeouts & 0xFFFF;
    const uint64_t answer_cycles = bytes_on_wire(answer.data_type, answer.bytes.size()) * 8 * ESCAPE_CYCLES_PER_BIT;
    if (answer_cycles >= receive_cycles) {
        return {sent_at + answer.delay_ns + escape_cycles_ns(receive_cycles), kIntReceiveTimeout, {}};
    }
    return {sent_at + answer.delay_ns, kIntRxDataDone, fifo_words(answer)};
}

uint32_t Dsim::data_lanes() const { return ((stored(CONFIG) >> 5) & 3) + 1; }

uint64_t Dsim::wire_ns(size_t bytes) {
    uint64_t kbps = phy_.lane_rate_kbps();
    uint64_t lanes = data_lanes();
    // Both divisions round up, so a packet is never too short on the wire: 4 bytes on 3 lanes are
    // 11 bits each, or 11 ns at 1000000 kbps. The rate must not be zero here; link_down() rules
    // that out before a packet is sent.
    uint64_t bits_per_lane = (bytes * 8 + lanes - 1) / lanes;
    return (bits_per_lane * 1000000 + kbps - 1) / kbps;
}

// The link is up as the bring-up leaves it: host reset, lanes on in the host, PLL locked,
// lanes ready in the D-PHY, D-PHY selected and out of reset.
std::optional<DsimErrorKind> Dsim::link_down() {
    settle_reset();
    // Covers the clock lane and the data lanes: 4 data lanes give 0x1F, 2 give 0x07.
    const uint32_t lanes = (2u << data_lanes()) - 1;  // bit 0 the clock lane
    const uint32_t phy_control = sysreg_.word(kSysregPhyControl);
    if (!reset_done_) {
        return DsimErrorKind::link_not_reset;
    }
    if ((stored(CONFIG) & lanes) != lanes) {
        return DsimErrorKind::lanes_disabled;
    }
    if (phy_.lane_rate_kbps() == 0) {
        return DsimErrorKind::pll_unlocked;
    }
    if (!phy_.lanes_ready(data_lanes())) {
        return DsimErrorKind::phy_lanes_not_ready;
    }
    // Link 1, for example, needs bit 1 set and bit 5 clear.
    if ((phy_control & (1u << (link_ + 4))) != 0 || (phy_control & (1u << link_)) == 0) {
        return DsimErrorKind::phy_not_released;
    }
    return std::nullopt;
}

// A long packet takes exactly its words from the payload FIFO; what is left there leads the
// next one. A refused header sends nothing and raises nothing; it still takes its words.
void Dsim::send_from_header(uint32_t header) {
    auto data_type = static_cast<uint8_t>(header);
    uint32_t word_count = (header >> 8) & 0xFFFF;
    std::vector<uint8_t> bytes;
    std::optional<DsimErrorKind> refused = link_down();
    if (!refused && (escape_khz() < ESCAPE_MIN_KHZ || escape_khz() >= ESCAPE_END_KHZ)) {
        refused = DsimErrorKind::escape_clock_out_of_range;
    }
    if (dsi_long_packet(data_type)) {
        const size_t words = (word_count + 3) / 4;
        if (!refused && payload_.size() < words) {
            refused = DsimErrorKind::payload_missing;
        }
        for (size_t i = 0; i < words && !payload_.empty(); i++) {
            for (int b = 0; b < 4; b++) {
                bytes.push_back(static_cast<uint8_t>(payload_.front() >> (8 * b)));
            }
            payload_.pop_front();
        }
        bytes.resize(word_count);
    } else {
        bytes = {static_cast<uint8_t>(word_count), static_cast<uint8_t>(word_count >> 8)};
    }
    if (refused) {
        errors_.push_back({now_ns(), *refused, header});
        return;
    }
    if (lose_after_ && (*lose_after_)-- == 0) {
        lose_after_.reset();
        return;
    }
    // It queues behind the packet still on the wire.
    uint64_t sent_at = std::max(now_ns(), wire_free_at_) + wire_ns(bytes_on_wire(data_type, bytes.size()));
    wire_free_at_ = sent_at;
    std::optional<DsiResponse> answer = transmit(data_type, std::move(bytes));
    if (!hold_packet_sent_) {
        events_.push_back({sent_at, kIntPacketSent, {}});
    }
    // The panel answers only when the host hands it the bus after the packet.
    if (answer && (header & BUS_TURNAROUND)) {
        events_.push_back(answer_event(sent_at, *answer));
    }
}

// While the clock switches, neither the stopped nor the ready bit is set. A request on a link that
// is down also reads as neither.
uint32_t Dsim::link_status() {
    bool settled = !hs_changed_at_ || now_ns() - *hs_changed_at_ >= kClockSwitchNs;
    if (!settled) {
        return 0;
    }
    if (!hs_request_) {
        return STOPPED;
    }
    return link_down() ? 0 : HS_READY;
}

void Dsim::on_write(uint32_t offset, uint32_t value) {
    advance();
    switch (offset) {
    case SWRST:
        if (value & 1) {
            reset_at_ = now_ns();
            reset_done_ = false;
            // The interrupt sources and their mask return to reset: every source unmasked.
            interrupts_ = 0;
            reg(INTMSK) = 0;
            events_.clear();
            rx_fifo_.clear();
            payload_.clear();
        }
        break;
    case CLK_CTRL:
        if (((value & HS_REQUEST) != 0) != hs_request_) {
            hs_request_ = !hs_request_;
            hs_changed_at_ = now_ns();
        }
        break;
    case INTSRC:
        interrupts_ &= ~value;
        return;
    case PAYLOAD:
        payload_.push_back(value);
        return;
    case PKTHDR:
        RegBlock::on_write(offset, value);
        send_from_header(value);
        return;
    case RXFIFO:
        return;
    default:
        break;
    }
    RegBlock::on_write(offset, value);
}

uint32_t Dsim::on_read(uint32_t offset) {
    advance();
    switch (offset) {
    case SWRST:
        return stored(SWRST);
    case DPHY_STATUS:
        return link_status();
    case INTSRC:
        return interrupts_;
    case RXFIFO: {
        if (rx_fifo_.empty()) {
            return 0;
        }
        uint32_t w = rx_fifo_.front();
        // Each read consumes a word, and an empty FIFO reads as 0, so the host has to check
        // FIFOSTAT to tell the two apart.
        rx_fifo_.pop_front();
        return w;
    }
    case FIFOSTAT:
        // The hold makes the FIFO look filled even when there is nothing to read.
        return rx_fifo_.empty() && !hold_rx_not_empty_ ? RX_EMPTY : 0;
    default:
        return stored(offset);
    }
}

}  // namespace display_hw
