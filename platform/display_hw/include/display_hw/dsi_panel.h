// A simulated MIPI-DSI panel at the end of DSI link 0 or 1: it records every packet it
// receives, answers reads as its registers hold them, follows its reset line, keeps the state
// its commands set (sleep, display, tearing effect, compression, brightness, the address window,
// the picture parameter set) and records what a panel would notice as a protocol error.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace display_hw {

struct PanelFamily;
struct DscDerived;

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

// The picture a panel shows, or the one a picture parameter set describes.
struct PictureGeometry {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t slice_width = 0;
    uint32_t slice_height = 0;
    uint32_t bits_per_pixel_x16 = 0;  // in sixteenths of a bit, as a parameter set gives it
    bool operator==(const PictureGeometry &) const = default;
};

// The first and last column (0x2A) or page (0x2B) that frame memory writes go to.
struct AddressRange {
    uint32_t first = 0;
    uint32_t last = 0;
    bool operator==(const AddressRange &) const = default;
};

// What the panel keeps from its commands; all of it is forgotten in reset.
struct PanelState {
    bool reset_released = false;         // line high for at least DsiPanel::kResetSettleNs
    bool awake = false;                  // sleep out (0x11) received, sleep in (0x10) not since
    bool display_on = false;             // 0x29 / 0x28
    bool tearing_effect_on = false;      // 0x35 / 0x34
    bool compression_on = false;         // by the commands of the panel's family (panel_families.h)
    uint16_t brightness = 0;             // set display brightness 0x51: one byte, or two high byte first
    std::optional<PictureGeometry> pps;  // the last picture parameter set, parsed
    // The compression settings of register 0x91, for a family that takes them there.
    std::optional<PictureGeometry> settings;
    // Set column and page address (0x2A, 0x2B); none: the whole screen, as after reset.
    std::optional<AddressRange> columns;
    std::optional<AddressRange> pages;
    bool operator==(const PanelState &) const = default;
};

enum class ProtocolErrorKind {
    packet_in_reset,               // the line was low, or high for less than the settle time
    packet_before_sleep_out_wait,  // within the sleep-out wait after 0x11
    pps_too_short,                 // fewer bytes than the picture and slice sizes take
    pps_length_mismatch,           // a parameter set (or settings) of another length than the family's
    pps_geometry_mismatch,         // the parameter set (or settings) does not describe the panel's picture
    // A frame the display controller sent (panel_frame.h) that the panel could not show:
    frame_while_asleep,          // before sleep out
    frame_while_display_off,     // before display on
    frame_compression_mismatch,  // compressed while compression is off, or the other way round, or
                                 // uncompressed to a family that runs compressed
    frame_geometry_mismatch,     // not the size and slices of the parameter set (or the panel)
    pps_derived_field_mismatch,  // a field the compression standard derives from the picture has another value
    frame_window_mismatch,       // not the size of the address window, or the window not on the screen
    lane_rate_mismatch,          // a frame in high speed more than a few percent off the family's lane rate
};

struct ProtocolError {
    uint64_t time_ns = 0;
    ProtocolErrorKind kind{};
    uint8_t data_type = 0;  // of the packet that caused it
};

// The kind as written above ("frame_compression_mismatch"), for reports.
const char *protocol_error_name(ProtocolErrorKind kind);

class DsiPanel {
public:
    static constexpr uint64_t kDefaultAnswerDelayNs = 10000;
    // After its reset line rises, the panel needs this long before it takes commands.
    static constexpr uint64_t kResetSettleNs = 10'000'000;
    // After sleep out, a panel of no family takes no command for this long unless set otherwise.
    static constexpr uint64_t kDefaultSleepOutWaitNs = 5'000'000;
    // Acknowledge-and-error report bit for a data type the panel does not take.
    static constexpr uint16_t kErrDataTypeNotRecognized = 1u << 11;
    static constexpr uint64_t kLaneRateTolerancePercent = 6;

    // A panel of a family knows its picture, its compression and its sleep-out wait, and turns
    // compression on only by its family's commands; one of no family takes any well-formed
    // parameter set, the compression mode packet or register 0x9D, and the default wait.
    DsiPanel(uint32_t link, uint32_t id, const PanelFamily *family = nullptr);
    DsiPanel(const DsiPanel &) = delete;
    DsiPanel &operator=(const DsiPanel &) = delete;

    uint32_t link() const { return link_; }
    uint32_t id() const { return id_; }
    const PanelFamily *family() const { return family_; }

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

    // The panel's own picture, which a picture parameter set must describe; without one, any
    // well-formed set is taken. Both start as the family's; these override them.
    void set_geometry(const PictureGeometry &geometry);
    void set_sleep_out_wait_ns(uint64_t ns);

    PanelState state() const;
    std::optional<PictureGeometry> geometry() const;
    // Whether its TE line pulses: out of reset and, for a family whose host turns TE on, from
    // TE on (0x35) to TE off (0x34).
    bool sends_te() const;
    // Whether a frame of this size fills the address window, which lies on the screen; the
    // columns that pad a family's slices beyond its screen are dropped. Any size while neither
    // the screen nor a window is known.
    bool fits_address_window(uint32_t width, uint32_t height) const;
    // What a compressed frame must be: the parameter set's picture, or the settings registers'
    // for a family that takes them there; none before they came.
    std::optional<PictureGeometry> compressed_picture() const;
    std::vector<ProtocolError> protocol_errors() const;
    // Whether its receiver takes high-speed data at this lane rate: within kLaneRateTolerancePercent
    // of its family's rate (any rate for a panel of no family). Commands and reads come in low
    // power, on the host's escape clock, whatever the lane rate.
    bool takes_lane_rate(uint64_t kbps) const;
    // Records what the panel noticed outside the packets, now (a frame it could not show).
    void report_error(ProtocolErrorKind kind, uint8_t data_type);

    // Fault controls: how the next reads are answered, until changed.
    void answer_normally();
    void answer_never();
    void answer_error_report(uint16_t error_bits);
    // A response of this data type and/or this many bytes (the maximum return size ignored),
    // and/or these bytes in place of the register's (cut or padded with zeros to the length).
    void answer_as(std::optional<uint8_t> data_type, std::optional<uint16_t> length = {},
                   std::optional<std::vector<uint8_t>> bytes = {});
    void set_answer_delay_ns(uint64_t ns);

private:
    enum class AnswerMode { normal, never, error_report };

    std::optional<DsiResponse> answer_read(const DsiPacket &packet);
    void handle_write(const DsiPacket &packet);
    // The bytes a DCS read of the register returns, before the maximum return size applies.
    std::vector<uint8_t> dcs_register(uint8_t reg) const;
    void enter_reset();
    bool settled(uint64_t now) const;
    void error(const DsiPacket &packet, ProtocolErrorKind kind);
    void take_dcs(const DsiPacket &packet);
    void take_pps(const DsiPacket &packet);
    void take_settings(const DsiPacket &packet, std::span<const uint8_t> params);
    // The derived fields a set of this picture and bits per component must have, if known.
    std::optional<DscDerived> derived_fields(const PictureGeometry &picture, uint32_t bits_per_component) const;
    bool takes(uint8_t compression_command) const { return (compression_commands_ & compression_command) != 0; }

    const uint32_t link_;
    const uint32_t id_;
    const PanelFamily *const family_;
    const uint8_t compression_commands_;
    mutable std::mutex m_;
    std::vector<DsiPacket> packets_;
    std::vector<LineEdge> reset_edges_;
    bool in_reset_ = false;
    std::optional<uint64_t> released_at_;  // last rising edge of the reset line
    PanelState state_;                     // reset_released is worked out when asked
    std::optional<uint64_t> awake_since_;
    std::optional<PictureGeometry> geometry_;
    uint64_t sleep_out_wait_ns_ = kDefaultSleepOutWaitNs;
    std::vector<ProtocolError> errors_;
    uint16_t max_return_size_ = 1;
    AnswerMode answer_mode_ = AnswerMode::normal;
    uint16_t error_bits_ = 0;
    std::optional<uint8_t> answer_type_;
    std::optional<uint16_t> answer_length_;
    std::optional<std::vector<uint8_t>> answer_bytes_;
    uint64_t answer_delay_ns_ = kDefaultAnswerDelayNs;
};

}  // namespace display_hw
