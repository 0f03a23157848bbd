#include "display_hw/panel_frame.h"

namespace display_hw {

uint32_t DsiFrame::pixel(uint32_t x, uint32_t y) const {
    const size_t at = (static_cast<size_t>(y) * size.w + x) * 4;
    return pixels[at] | pixels[at + 1] << 8 | pixels[at + 2] << 16 | static_cast<uint32_t>(pixels[at + 3]) << 24;
}

// The panel's own state (awake, display on, the picture parameters it was given) decides once
// the simulated panel keeps it; until then every frame on a live link is taken.
std::optional<std::string> FrameSink::frame_rejection(const DsiFrame &) const { return std::nullopt; }

void FrameSink::receive(DsiFrame frame) {
    if (panel_.in_reset()) {
        return;
    }
    std::optional<std::string> error = frame_rejection(frame);
    std::lock_guard g(m_);
    ++received_;
    if (error) {
        errors_.push_back(std::move(*error));
        shown_.reset();
        return;
    }
    shown_ = std::move(frame);
}

std::optional<DsiFrame> FrameSink::shown() const {
    std::lock_guard g(m_);
    return shown_;
}

uint32_t FrameSink::frames_received() const {
    std::lock_guard g(m_);
    return received_;
}

std::vector<std::string> FrameSink::protocol_errors() const {
    std::lock_guard g(m_);
    return errors_;
}

bool FrameSink::save_png(const std::string &path) const {
    std::lock_guard g(m_);
    return shown_ && write_png(path, shown_->size, shown_->pixels);
}

}  // namespace display_hw
