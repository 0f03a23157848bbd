// A simulated MIPI-DSI panel at the end of DSI link 0 or 1: it records every packet it
// receives, answers reads as its registers hold them, and follows its reset line.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace display_hw {

// Long packets have a data type whose low four bits are 0x9 to 0xE, in both directions.
bool dsi_long_packet(uint8_t data_type);

struct DsiPacket {
    uint64_t time_ns = 0;  // virtual time at which the host put it on the link
    uint8_t data_type = 0;
    std::vector<uint8_t> bytes;  // short: the two header data bytes; long: the payload
};

// What the panel sends back after a bus turnaround.
struct DsiResponse {
    uint8_t data_type = 0;
    std::vector<uint8_t> bytes;  // short: the two data bytes; long: the payload
    uint64_t delay_ns = 0;       // from the end of the request on the wire
};

struct LineEdge {
    uint64_t time_ns;
    bool high;
};

class DsiPanel {
public:
    static constexpr uint64_t kDefaultAnswerDelayNs = 10000;
    // Acknowledge-and-error report bit for a data type the panel does not take.
    static constexpr uint16_t kErrDataTypeNotRecognized = 1u << 11;

    DsiPanel(uint32_t link, uint32_t id);
    DsiPanel(const DsiPanel &) = delete;
    DsiPanel &operator=(const DsiPanel &) = delete;

    uint32_t link() const { return link_; }
    uint32_t id() const { return id_; }

    // The DSI host of the panel's link hands over every packet here; a read gets its answer.
    std::optional<DsiResponse> receive(const DsiPacket &packet);

    // Every packet received, in order (none while in reset).
    std::vector<DsiPacket> packets() const;
    void clear_packets();

    // The reset line: low holds the panel in reset, where it forgets its state and ignores the
    // link; each change is recorded with its virtual time.
    void set_reset_line(bool high);
    bool in_reset() const;
    std::vector<LineEdge> reset_edges() const;

    // Fault controls: how the next reads are answered, until changed.
    void answer_normally();
    void answer_never();
    void answer_error_report(uint16_t error_bits);
    // A response of this data type and/or this many bytes (the maximum return size ignored).
    void answer_as(std::optional<uint8_t> data_type, std::optional<uint16_t> length = {});
    void set_answer_delay_ns(uint64_t ns);

private:
    enum class AnswerMode { normal, never, error_report };

    std::optional<DsiResponse> answer_read(const DsiPacket &packet);
    void handle_write(const DsiPacket &packet);
    // The bytes a DCS read of the register returns, before the maximum return size applies.
    std::vector<uint8_t> dcs_register(uint8_t reg) const;
    void enter_reset();

    const uint32_t link_;
    const uint32_t id_;
    mutable std::mutex m_;
    std::vector<DsiPacket> packets_;
    std::vector<LineEdge> reset_edges_;
    bool in_reset_ = false;
    uint16_t max_return_size_ = 1;
    AnswerMode answer_mode_ = AnswerMode::normal;
    uint16_t error_bits_ = 0;
    std::optional<uint8_t> answer_type_;
    std::optional<uint16_t> answer_length_;
    uint64_t answer_delay_ns_ = kDefaultAnswerDelayNs;
};

}  // namespace display_hw
