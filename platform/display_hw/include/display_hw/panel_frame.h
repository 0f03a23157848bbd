// The picture side of a simulated DSI panel: the frames the display controller sends it over
// its link, the last one it shows, and that picture saved as a PNG.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "display_hw/decon_model.h"
#include "display_hw/dsi_panel.h"
#include "display_hw/geometry.h"

namespace display_hw {

// A frame as it crosses a DSI link.
struct DsiFrame {
    uint64_t time_ns = 0;  // when the controller began to send it
    Size size;             // pixels per line, lines
    DeconDsc dsc;          // the compression the controller applied
    // The link's lane rate; none for a frame a test hands the panel itself.
    std::optional<uint64_t> lane_rate_kbps;
    // size.w x size.h pixels, line by line, each the 4 bytes the input DMA read from memory.
    std::vector<uint8_t> pixels;

    uint32_t pixel(uint32_t x, uint32_t y) const;  // bytes 0 to 3 in bits 7:0 to 31:24
};

class FrameSink {
public:
    explicit FrameSink(DsiPanel &panel) : panel_(panel) {}
    FrameSink(const FrameSink &) = delete;
    FrameSink &operator=(const FrameSink &) = delete;

    // The panel shows the frame when it is out of reset, awake and on, and its compression and
    // parameter set or settings registers (or, uncompressed, its own picture size) and its address
    // window fit the frame; otherwise it records a protocol error and shows nothing.
    void receive(DsiFrame frame);
    const DsiPanel &panel() const { return panel_; }

    // The frame the panel shows, if any.
    std::optional<DsiFrame> shown() const;
    uint32_t frames_received() const;
    // Writes the frame shown as an 8-bit RGB PNG (bytes 0, 1 and 2 of each pixel), as write_png
    // does; false without a frame or when the file cannot be written (*error says why).
    bool save_png(const std::string &path, std::string *error = nullptr) const;

private:
    // Why the panel in its present state cannot take this frame; none when it can.
    std::optional<ProtocolErrorKind> frame_rejection(const DsiFrame &frame) const;

    DsiPanel &panel_;
    mutable std::mutex m_;
    std::optional<DsiFrame> shown_;
    uint32_t received_ = 0;
};

// Writes w x h pixels of 4 bytes (R, G, B and one ignored) as an 8-bit RGB PNG into a temporary
// file beside `path`, then renames it over `path`. The temporary file is removed on every failure
// and when the program is stopped meanwhile (SIGTERM, SIGINT, SIGHUP); libpng prints nothing.
// A failure sets *error, when given, to the path and the reason.
bool write_png(const std::string &path, Size size, const std::vector<uint8_t> &pixels, std::string *error = nullptr);

}  // namespace display_hw
