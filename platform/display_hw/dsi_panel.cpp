/*
 * Plays the panel end of a DSI link: it takes packets, follows the display commands in them and
 * answers reads. receive is the way in; it checks the reset and wake-up timing, records the
 * packet, then either builds an answer or hands the packet to handle_write, which updates state_.
 * Breaches of the protocol are collected in errors_ and mostly do not stop the packet from taking
 * effect. The public methods that touch changing state take m_, and the private helpers rely on
 * their caller holding it. The answer_ methods change how later reads are answered.
 */
#include "display_hw/dsi_panel.h"

#include <algorithm>
#include <span>

#include "display_hw/dsc_params.h"
#include "display_hw/panel_families.h"
#include "display_hw/trace.h"
#include "trusty_sim/hw_model.h"

namespace display_hw {
namespace {

constexpr uint8_t DT_MAX_RETURN_SIZE = 0x37;
constexpr uint8_t DT_DCS_READ = 0x06;
constexpr uint8_t DT_ERROR_REPORT = 0x02;
constexpr uint8_t DT_DCS_LONG_READ_RESPONSE = 0x1C;
constexpr uint8_t DCS_READ_ID = 0x04;

constexpr uint8_t DT_DCS_SHORT = 0x05;
constexpr uint8_t DT_COMPRESSION = 0x07;
constexpr uint8_t DT_DCS_PARAM = 0x15;
constexpr uint8_t DT_DCS_LONG = 0x39;
constexpr uint8_t DT_PPS = 0x0A;

constexpr uint8_t DCS_SLEEP_IN = 0x10;
constexpr uint8_t DCS_SLEEP_OUT = 0x11;
constexpr uint8_t DCS_DISPLAY_OFF = 0x28;
constexpr uint8_t DCS_DISPLAY_ON = 0x29;
constexpr uint8_t DCS_TEAR_OFF = 0x34;
constexpr uint8_t DCS_TEAR_ON = 0x35;
constexpr uint8_t DCS_COLUMN_ADDRESS = 0x2A;
constexpr uint8_t DCS_PAGE_ADDRESS = 0x2B;
constexpr uint8_t DCS_BRIGHTNESS = 0x51;
constexpr uint8_t REG_COMPRESSION = 0x9D;  // compression enable of the families that have it
constexpr uint8_t REG_SETTINGS_ON = 0x90;  // of the families that take their settings in 0x91
constexpr uint8_t REG_SETTINGS = 0x91;

// Bytes 0 to 13 hold the sizes: bits per pixel in sixteenths at 4-5, then picture height and
// width, slice height and width, each 16 bits, most significant byte first.
constexpr size_t PPS_SIZES_END = 14;

// Start and end, 16 bits each, most significant byte first; none for fewer parameters.
std::optional<AddressRange> address_range(std::span<const uint8_t> params) {
    if (params.size() < 4) {
        return std::nullopt;
    }
    return AddressRange{static_cast<uint32_t>(params[0] << 8 | params[1]),
                        static_cast<uint32_t>(params[2] << 8 | params[3])};
}

// Columns and pages have 16-bit addresses.
constexpr uint32_t kAddresses = 0x10000;

// Whether the range lies on a screen of this many columns or pages and spans `extent` of them.
bool spans(const AddressRange &r, uint32_t screen, uint32_t extent) {
    // Both ends are inclusive, so 0 to 1079 spans 1080. The order is tested first because the
    // subtraction is unsigned.
    return r.first <= r.last && r.last < screen && r.last - r.first + 1 == extent;
}

bool read_request(uint8_t data_type) {
    // The first three are the generic reads with no, one and two parameters.
    return data_type == 0x04 || data_type == 0x14 || data_type == 0x24 || data_type == DT_DCS_READ;
}

}  // namespace

bool dsi_long_packet(uint8_t data_type) {
    // The low four bits alone decide: 0x39 and 0x0A are long, 0x15 and 0x37 are short.
    uint8_t low = data_type & 0x0F;
    return low >= 0x9 && low <= 0xE;
}

// The id is cut to its 24 bits. Without a family the panel takes both the compression packet and
// the compression register, and has no geometry until set_geometry gives it one, so picture sizes
// are not checked.
DsiPanel::DsiPanel(uint32_t link, uint32_t id, const PanelFamily *family)
    : link_(link), id_(id & 0xFFFFFF), family_(family),
      compression_commands_(family ? family->compression : compression_mode_packet | compression_register) {
    if (family_) {
        geometry_ = family_->geometry();
        sleep_out_wait_ns_ = family_->sleep_out_wait_ns(id_);
    }
}

std::optional<DsiResponse> DsiPanel::receive(const DsiPacket &packet) {
    std::lock_guard g(m_);
    // A packet sent while the reset line is low is lost: it leaves an error but is neither
    // recorded nor acted on.
    if (in_reset_) {
        error(packet, ProtocolErrorKind::packet_in_reset);
        return std::nullopt;
    }
    // Too soon after the release is an error as well, but this packet still takes effect. Both
    // timing checks use the packet's own time, not the current clock.
    if (!settled(packet.time_ns)) {
        error(packet, ProtocolErrorKind::packet_in_reset);
    }
    if (awake_since_ && packet.time_ns < *awake_since_ + sleep_out_wait_ns_) {
        error(packet, ProtocolErrorKind::packet_before_sleep_out_wait);
    }
    packets_.push_back(packet);
    trace_dsi(link_, packet.data_type, packet.bytes);
    if (read_request(packet.data_type)) {
        return answer_read(packet);
    }
    handle_write(packet);
    return std::nullopt;
}

void DsiPanel::handle_write(const DsiPacket &packet) {
    switch (packet.data_type) {
    case DT_MAX_RETURN_SIZE:
        if (packet.bytes.size() == 2) {
            // This parameter comes least significant byte first, unlike the 16-bit values in DCS
            // parameters: 03 00 allows 3 bytes.
            max_return_size_ = static_cast<uint16_t>(packet.bytes[0] | packet.bytes[1] << 8);
        }
        break;
    case DT_COMPRESSION:
        if (!packet.bytes.empty() && takes(compression_mode_packet)) {
            state_.compression_on = (packet.bytes[0] & 1) != 0;
        }
        break;
    case DT_DCS_SHORT:
    case DT_DCS_PARAM:
    case DT_DCS_LONG:
        take_dcs(packet);
        break;
    case DT_PPS:
        take_pps(packet);
        break;
    default:
        break;
    }
}

void DsiPanel::take_dcs(const DsiPacket &packet) {
    if (packet.bytes.empty()) {
        return;
    }
    // A short packet carries its parameter in its second header byte.
    std::span<const uint8_t> params = std::span(packet.bytes).subspan(1);
    // Dsim passes both data bytes of a short packet header, so a command without a parameter still
    // arrives with a second byte, which must not be read as one.
    if (packet.data_type == DT_DCS_SHORT) {
        params = {};
    } else if (packet.data_type == DT_DCS_PARAM) {
        params = params.first(std::min<size_t>(params.size(), 1));
    }
    switch (packet.bytes[0]) {
    case DCS_SLEEP_IN:
        state_.awake = false;
        awake_since_.reset();
        break;
    case DCS_SLEEP_OUT:
        // A repeated sleep-out does not restart the wait that receive checks from awake_since_.
        if (!state_.awake) {
            state_.awake = true;
            awake_since_ = packet.time_ns;
        }
        break;
    case DCS_DISPLAY_OFF:
        state_.display_on = false;
        break;
    case DCS_DISPLAY_ON:
        state_.display_on = true;
        break;
    case DCS_TEAR_OFF:
        state_.tearing_effect_on = false;
        break;
    case DCS_TEAR_ON:
        state_.tearing_effect_on = true;
        break;
    case DCS_COLUMN_ADDRESS:
        // A command with fewer than four parameter bytes leaves the former window in place.
        if (auto r = address_range(params)) {
            state_.columns = r;
        }
        break;
    case DCS_PAGE_ADDRESS:
        if (auto r = address_range(params)) {
            state_.pages = r;
        }
        break;
    case DCS_BRIGHTNESS:
        // One byte is taken as it is, two as a 16-bit value: 07 FF gives 2047. With no parameter
        // the brightness stays.
        if (params.size() == 1) {
            state_.brightness = params[0];
        } else if (params.size() >= 2) {
            state_.brightness = static_cast<uint16_t>(params[0] << 8 | params[1]);
        }
        break;
    case REG_COMPRESSION:
        if (!params.empty() && takes(compression_register)) {
            state_.compression_on = (params[0] & 1) != 0;
        }
        break;
    case REG_SETTINGS_ON:
        if (!params.empty() && takes(settings_registers)) {
            state_.compression_on = (params[0] & 1) != 0;
        }
        break;
    case REG_SETTINGS:
        if (takes(settings_registers)) {
            take_settings(packet, params);
        }
        break;
    default:
        break;
    }
}

// The checks go from coarse to fine. A set too short to hold the sizes is dropped; one of the
// wrong length still has its sizes stored and compared, but its derived fields are left alone.
void DsiPanel::take_pps(const DsiPacket &packet) {
    const std::vector<uint8_t> &b = packet.bytes;
    if (b.size() < PPS_SIZES_END) {
        error(packet, ProtocolErrorKind::pps_too_short);
        return;
    }
    const bool length_right = !family_ || b.size() == family_->pps_length;
    if (!length_right) {
        error(packet, ProtocolErrorKind::pps_length_mismatch);
    }
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(b[at] << 8 | b[at + 1]); };
    PictureGeometry g;
    // The rate has ten bits and counts sixteenths, so 0x080 is 8 bits per pixel.
    g.bits_per_pixel_x16 = u16(4) & 0x3FF;
    g.height = u16(6);
    g.width = u16(8);
    g.slice_height = u16(10);
    g.slice_width = u16(12);
    // Stored before the comparison, so compressed_picture returns what the host sent even when it
    // does not match the panel.
    state_.pps = g;
    // Returning here keeps one wrong size from also being reported as wrong derived fields, which
    // depend on the sizes.
    if (geometry_ && g != *geometry_) {
        error(packet, ProtocolErrorKind::pps_geometry_mismatch);
        return;
    }
    const std::optional<DscDerived> sent = pps_derived_fields(b);
    const std::optional<DscDerived> derived = derived_fields(g, pps_bits_per_component(b));
    // Either side may be empty: `sent` for fewer than 40 bytes, `derived` for a panel without
    // geometry or sizes that give no result. Then there is nothing to compare.
    if (length_right && sent && derived && *sent != *derived) {
        error(packet, ProtocolErrorKind::pps_derived_field_mismatch);
    }
}

std::optional<DscDerived> DsiPanel::derived_fields(const PictureGeometry &picture, uint32_t bits_per_component) const {
    if (!geometry_) {
        return std::nullopt;  // a panel of no picture takes any well-formed set
    }
    // A family value of 0 means that the default offset applies.
    const uint32_t first_line =
        family_ && family_->first_line_bpg_offset != 0 ? family_->first_line_bpg_offset : kDscFirstLineBpgOffset;
    return dsc_derived(picture, bits_per_component, first_line);
}

// The register counterpart of take_pps. A wrong length is reported, yet the first four bytes, if
// there, still set the slices and the rate.
void DsiPanel::take_settings(const DsiPacket &packet, std::span<const uint8_t> params) {
    if (params.size() != kSettingsRegisterLength) {
        error(packet, ProtocolErrorKind::pps_length_mismatch);
    }
    if (params.size() < 4) {
        return;
    }
    // The picture size is the panel's own; the register gives the slices and the rate.
    PictureGeometry g;
    if (geometry_) {
        g.width = geometry_->width;
        g.height = geometry_->height;
    }
    // Byte 1 holds the slices per line above the whole bits per pixel: 0x28 on a panel 1080 wide
    // gives two slices of 540 and a rate of 128 sixteenths. No slices gives width 0 instead of a
    // division by zero.
    const uint32_t slices = params[1] >> 4;
    g.slice_width = slices != 0 ? (g.width + slices - 1) / slices : 0;
    g.slice_height = static_cast<uint32_t>(params[2] << 8 | params[3]);
    g.bits_per_pixel_x16 = (params[1] & 0xFu) * 16;
    state_.settings = g;
    if (geometry_ && g != *geometry_) {
        error(packet, ProtocolErrorKind::pps_geometry_mismatch);
        return;
    }
    const std::optional<DscDerived> derived = derived_fields(g, params[0] >> 4);
    // The length must be tested before settings_derived_fields, which indexes the parameters
    // unchecked.
    if (derived && params.size() == kSettingsRegisterLength && settings_derived_fields(params, *derived) != *derived) {
        error(packet, ProtocolErrorKind::pps_derived_field_mismatch);
    }
}

// A panel whose reset line was never released counts as settled, so it can be used without a reset
// sequence.
bool DsiPanel::settled(uint64_t now) const { return !released_at_ || now - *released_at_ >= kResetSettleNs; }

void DsiPanel::error(const DsiPacket &packet, ProtocolErrorKind kind) {
    errors_.push_back({packet.time_ns, kind, packet.data_type});
}

std::optional<DsiResponse> DsiPanel::answer_read(const DsiPacket &packet) {
    DsiResponse r;
    // The delay applies to error reports as well as to data.
    r.delay_ns = answer_delay_ns_;
    switch (answer_mode_) {
    case AnswerMode::never:
        return std::nullopt;
    case AnswerMode::error_report:
        r.data_type = DT_ERROR_REPORT;
        r.bytes = {static_cast<uint8_t>(error_bits_), static_cast<uint8_t>(error_bits_ >> 8)};
        return r;
    case AnswerMode::normal:
        break;
    }
    // Only a DCS read is recognized by default; once answer_as has set a type, the generic reads
    // get that answer too.
    if (packet.data_type != DT_DCS_READ && !answer_type_) {
        r.data_type = DT_ERROR_REPORT;
        r.bytes = {static_cast<uint8_t>(kErrDataTypeNotRecognized),
                   static_cast<uint8_t>(kErrDataTypeNotRecognized >> 8)};
        return r;
    }
    r.data_type = answer_type_.value_or(DT_DCS_LONG_READ_RESPONSE);
    r.bytes = answer_bytes_.value_or(dcs_register(packet.bytes.empty() ? 0 : packet.bytes[0]));
    // The length is forced last, even on bytes given by answer_as. An id of 0x123456 is the bytes
    // 56 34 12; with the return size of 1 that follows a reset only 56 is sent, and a size of 4
    // adds a zero.
    r.bytes.resize(answer_length_.value_or(max_return_size_), 0);
    return r;
}

std::vector<uint8_t> DsiPanel::dcs_register(uint8_t reg) const {
    if (reg == DCS_READ_ID) {
        return {static_cast<uint8_t>(id_), static_cast<uint8_t>(id_ >> 8), static_cast<uint8_t>(id_ >> 16)};
    }
    // An unknown register has no bytes of its own, so answer_read fills the answer with zeros.
    return {};
}

// Clears what the host has set up: the return size, the display state and the wake-up time.
// Recorded packets, errors, reset edges, the geometry and the answer settings outlast a reset.
void DsiPanel::enter_reset() {
    max_return_size_ = 1;
    state_ = {};
    awake_since_.reset();
}

std::vector<DsiPacket> DsiPanel::packets() const {
    std::lock_guard g(m_);
    return packets_;
}

void DsiPanel::clear_packets() {
    std::lock_guard g(m_);
    packets_.clear();
}

void DsiPanel::set_reset_line(bool high) {
    std::lock_guard g(m_);
    // The line is active low. Setting the level it already has is no edge, so it neither records
    // one nor restarts the settle time.
    if (high == !in_reset_) {
        return;
    }
    in_reset_ = !high;
    uint64_t now = trusty_sim::now_ns();
    reset_edges_.push_back({now, high});
    if (in_reset_) {
        enter_reset();
    } else {
        // The settle time runs from the release, not from the start of the reset.
        released_at_ = now;
    }
}

bool DsiPanel::in_reset() const {
    std::lock_guard g(m_);
    return in_reset_;
}

std::vector<LineEdge> DsiPanel::reset_edges() const {
    std::lock_guard g(m_);
    return reset_edges_;
}

void DsiPanel::set_geometry(const PictureGeometry &geometry) {
    std::lock_guard g(m_);
    geometry_ = geometry;
}

void DsiPanel::set_sleep_out_wait_ns(uint64_t ns) {
    std::lock_guard g(m_);
    sleep_out_wait_ns_ = ns;
}

std::optional<PictureGeometry> DsiPanel::compressed_picture() const {
    std::lock_guard g(m_);
    // A family with settings registers describes its picture there, the others in a PPS; empty
    // until the host has sent one since the last reset.
    return takes(settings_registers) ? state_.settings : state_.pps;
}

PanelState DsiPanel::state() const {
    std::lock_guard g(m_);
    PanelState s = state_;
    // Worked out on each call because it changes with time alone, without any packet.
    s.reset_released = !in_reset_ && settled(trusty_sim::now_ns());
    return s;
}

std::optional<PictureGeometry> DsiPanel::geometry() const {
    std::lock_guard g(m_);
    return geometry_;
}

bool DsiPanel::sends_te() const {
    std::lock_guard g(m_);
    // A family marked te_on_by_host needs the tear-on command first, and a reset undoes it; other
    // panels signal whenever they are out of reset.
    return !in_reset_ && (!family_ || !family_->te_on_by_host || state_.tearing_effect_on);
}

// The window must match the frame exactly, not just contain it. Columns the frame has beyond the
// screen are padding and do not count: with a geometry 1088 wide and 1080 screen columns, a frame
// of 1088 needs a window of 1080.
bool DsiPanel::fits_address_window(uint32_t width, uint32_t height) const {
    std::lock_guard g(m_);
    // Without a screen, a window the commands did not set is taken as the frame's.
    uint32_t columns = kAddresses;
    uint32_t pages = kAddresses;
    uint32_t padding = 0;
    if (geometry_) {
        // The smaller of the two keeps the padding from wrapping below zero.
        columns = family_ ? std::min(family_->screen_columns(), geometry_->width) : geometry_->width;
        padding = geometry_->width - columns;
        pages = geometry_->height;
    }
    // Must precede the subtraction and the `- 1` terms below, which would wrap for a frame of
    // nothing but padding or of no lines.
    if (width <= padding || height == 0) {
        return false;
    }
    width -= padding;
    // The window where the host has set none: the whole screen, or the frame's own size without a
    // geometry.
    const AddressRange all_columns{0, geometry_ ? columns - 1 : width - 1};
    const AddressRange all_pages{0, geometry_ ? pages - 1 : height - 1};
    return spans(state_.columns.value_or(all_columns), columns, width) &&
           spans(state_.pages.value_or(all_pages), pages, height);
}

std::vector<ProtocolError> DsiPanel::protocol_errors() const {
    std::lock_guard g(m_);
    return errors_;
}

// Takes no lock, as it reads only family_, which the methods here leave unchanged. A panel without
// a family takes any rate.
bool DsiPanel::takes_lane_rate(uint64_t kbps) const {
    if (family_ == nullptr) {
        return true;
    }
    const uint64_t rated = uint64_t{family_->lane_rate_mbps} * 1000;
    // Subtracts the smaller from the larger because the values are unsigned. For 1000 Mbps rated,
    // 1010000 kbps is off by 10000, which is 1 percent; a rate exactly at the tolerance passes.
    const uint64_t off = kbps > rated ? kbps - rated : rated - kbps;
    return off * 100 <= rated * kLaneRateTolerancePercent;
}

// For errors noticed outside receive: it takes m_ itself and stamps the current time, while
// error() expects m_ to be held and uses the packet's time.
void DsiPanel::report_error(ProtocolErrorKind kind, uint8_t data_type) {
    std::lock_guard g(m_);
    errors_.push_back({trusty_sim::now_ns(), kind, data_type});
}

// Drops the overrides of answer_as too, but keeps the delay of set_answer_delay_ns.
void DsiPanel::answer_normally() {
    std::lock_guard g(m_);
    answer_mode_ = AnswerMode::normal;
    answer_type_.reset();
    answer_length_.reset();
    answer_bytes_.reset();
}

// Reads are still recorded; overrides from answer_as stay stored but have no effect in this mode.
void DsiPanel::answer_never() {
    std::lock_guard g(m_);
    answer_mode_ = AnswerMode::never;
}

void DsiPanel::answer_error_report(uint16_t error_bits) {
    std::lock_guard g(m_);
    answer_mode_ = AnswerMode::error_report;
    error_bits_ = error_bits;
}

// Each empty argument leaves that part to the default and clears an earlier override. Bytes
// without a length are still cut or padded to the host's maximum return size.
void DsiPanel::answer_as(std::optional<uint8_t> data_type, std::optional<uint16_t> length,
                         std::optional<std::vector<uint8_t>> bytes) {
    std::lock_guard g(m_);
    answer_mode_ = AnswerMode::normal;
    answer_type_ = data_type;
    answer_length_ = length;
    answer_bytes_ = std::move(bytes);
}

// Dsim compares this delay with its turnaround timeout; at or above it the host gets the timeout
// and no data.
void DsiPanel::set_answer_delay_ns(uint64_t ns) {
    std::lock_guard g(m_);
    answer_delay_ns_ = ns;
}

}  // namespace display_hw
