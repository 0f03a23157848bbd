/*
 * Decides whether a frame sent to a panel would appear on it, and keeps the last one that did.
 * Each arriving frame is checked against the panel's state, compression settings and address
 * window; a failed check is reported to the panel as a protocol error and blanks the picture. The
 * kept frame and the count are guarded by one mutex, so a reader may ask for them or save a PNG
 * while frames arrive.
 */
#include "display_hw/panel_frame.h"

#include "display_hw/panel_families.h"

namespace display_hw {

// Byte 0 lands in bits 7:0, so bytes 11 22 33 44 (hex) give 0x44332211. x and y must lie within
// the frame. The last byte is widened before its shift because 0x80 or more shifted by 24 does not
// fit a signed int.
uint32_t DsiFrame::pixel(uint32_t x, uint32_t y) const {
    const size_t at = (static_cast<size_t>(y) * size.w + x) * 4;
    return pixels[at] | pixels[at + 1] << 8 | pixels[at + 2] << 16 | static_cast<uint32_t>(pixels[at + 3]) << 24;
}

namespace {

constexpr uint8_t DT_COMPRESSED_PIXELS = 0x0B;
constexpr uint8_t DT_DCS_LONG_WRITE = 0x39;           // memory write start / continue
constexpr uint32_t kEncoderBitsPerPixelX16 = 8 * 16;  // what the display controller's encoders make

}  // namespace

// The checks run from the most basic condition to the most specific and stop at the first failure,
// so one frame yields at most one error.
std::optional<ProtocolErrorKind> FrameSink::frame_rejection(const DsiFrame &frame) const {
    const PanelState s = panel_.state();
    if (!s.reset_released) {
        return ProtocolErrorKind::packet_in_reset;
    }
    if (frame.lane_rate_kbps && !panel_.takes_lane_rate(*frame.lane_rate_kbps)) {
        return ProtocolErrorKind::lane_rate_mismatch;
    }
    if (!s.awake) {
        return ProtocolErrorKind::frame_while_asleep;
    }
    if (!s.display_on) {
        return ProtocolErrorKind::frame_while_display_off;
    }
    // The second condition catches plain pixels sent to a compressing family whose compression is
    // still off, where the two flags agree. A panel without a family is not held to it.
    const bool runs_compressed = panel_.family() && panel_.family()->compressed();
    if (frame.dsc.enabled != s.compression_on || (!frame.dsc.enabled && runs_compressed)) {
        return ProtocolErrorKind::frame_compression_mismatch;
    }
    if (frame.dsc.enabled) {
        const PictureGeometry sent{frame.size.w, frame.size.h, frame.dsc.slice.w, frame.dsc.slice.h,
                                   kEncoderBitsPerPixelX16};
        // A panel that has taken no compression settings has an empty picture here, which differs
        // from any sent one and so is refused too.
        if (panel_.compressed_picture() != sent) {
            return ProtocolErrorKind::frame_geometry_mismatch;
        }
    } else if (auto own = panel_.geometry(); own && (own->width != frame.size.w || own->height != frame.size.h)) {
        return ProtocolErrorKind::frame_geometry_mismatch;
    }
    if (!panel_.fits_address_window(frame.size.w, frame.size.h)) {
        return ProtocolErrorKind::frame_window_mismatch;
    }
    return std::nullopt;
}

// The check and the report come before the lock, so the panel is not called while the mutex is
// held. A rejected frame still counts as received.
void FrameSink::receive(DsiFrame frame) {
    std::optional<ProtocolErrorKind> error = frame_rejection(frame);
    if (error) {
        panel_.report_error(*error, frame.dsc.enabled ? DT_COMPRESSED_PIXELS : DT_DCS_LONG_WRITE);
    }
    std::lock_guard g(m_);
    ++received_;
    if (error) {
        shown_.reset();
    } else {
        shown_ = std::move(frame);
    }
}

std::optional<DsiFrame> FrameSink::shown() const {
    std::lock_guard g(m_);
    return shown_;
}

uint32_t FrameSink::frames_received() const {
    std::lock_guard g(m_);
    return received_;
}

// The mutex stays held until the file is written, so a frame arriving meanwhile waits in
// receive().
bool FrameSink::save_png(const std::string &path, std::string *error) const {
    std::lock_guard g(m_);
    if (!shown_) {
        if (error != nullptr)
            *error = "no frame shown";
        return false;
    }
    return write_png(path, shown_->size, shown_->pixels, error);
}

}  // namespace display_hw
