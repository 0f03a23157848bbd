#include "display_hw/dsi_panel.h"

#include "display_hw/trace.h"
#include "trusty_sim/hw_model.h"

namespace display_hw {
namespace {

constexpr uint8_t DT_MAX_RETURN_SIZE = 0x37;
constexpr uint8_t DT_DCS_READ = 0x06;
constexpr uint8_t DT_ERROR_REPORT = 0x02;
constexpr uint8_t DT_DCS_LONG_READ_RESPONSE = 0x1C;
constexpr uint8_t DCS_READ_ID = 0x04;

bool read_request(uint8_t data_type) {
    return data_type == 0x04 || data_type == 0x14 || data_type == 0x24 || data_type == DT_DCS_READ;
}

}  // namespace

bool dsi_long_packet(uint8_t data_type) {
    uint8_t low = data_type & 0x0F;
    return low >= 0x9 && low <= 0xE;
}

DsiPanel::DsiPanel(uint32_t link, uint32_t id) : link_(link), id_(id & 0xFFFFFF) {}

std::optional<DsiResponse> DsiPanel::receive(const DsiPacket &packet) {
    std::lock_guard g(m_);
    if (in_reset_) {
        return std::nullopt;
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
    if (packet.data_type == DT_MAX_RETURN_SIZE && packet.bytes.size() == 2) {
        max_return_size_ = static_cast<uint16_t>(packet.bytes[0] | packet.bytes[1] << 8);
    }
}

std::optional<DsiResponse> DsiPanel::answer_read(const DsiPacket &packet) {
    DsiResponse r;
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
    if (packet.data_type != DT_DCS_READ && !answer_type_) {
        r.data_type = DT_ERROR_REPORT;
        r.bytes = {static_cast<uint8_t>(kErrDataTypeNotRecognized),
                   static_cast<uint8_t>(kErrDataTypeNotRecognized >> 8)};
        return r;
    }
    r.data_type = answer_type_.value_or(DT_DCS_LONG_READ_RESPONSE);
    r.bytes = dcs_register(packet.bytes.empty() ? 0 : packet.bytes[0]);
    r.bytes.resize(answer_length_.value_or(max_return_size_), 0);
    return r;
}

std::vector<uint8_t> DsiPanel::dcs_register(uint8_t reg) const {
    if (reg == DCS_READ_ID) {
        return {static_cast<uint8_t>(id_), static_cast<uint8_t>(id_ >> 8), static_cast<uint8_t>(id_ >> 16)};
    }
    return {};
}

void DsiPanel::enter_reset() { max_return_size_ = 1; }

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
    if (high == !in_reset_) {
        return;
    }
    in_reset_ = !high;
    reset_edges_.push_back({trusty_sim::now_ns(), high});
    if (in_reset_) {
        enter_reset();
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

void DsiPanel::answer_normally() {
    std::lock_guard g(m_);
    answer_mode_ = AnswerMode::normal;
    answer_type_.reset();
    answer_length_.reset();
}

void DsiPanel::answer_never() {
    std::lock_guard g(m_);
    answer_mode_ = AnswerMode::never;
}

void DsiPanel::answer_error_report(uint16_t error_bits) {
    std::lock_guard g(m_);
    answer_mode_ = AnswerMode::error_report;
    error_bits_ = error_bits;
}

void DsiPanel::answer_as(std::optional<uint8_t> data_type, std::optional<uint16_t> length) {
    std::lock_guard g(m_);
    answer_mode_ = AnswerMode::normal;
    answer_type_ = data_type;
    answer_length_ = length;
}

void DsiPanel::set_answer_delay_ns(uint64_t ns) {
    std::lock_guard g(m_);
    answer_delay_ns_ = ns;
}

}  // namespace display_hw
