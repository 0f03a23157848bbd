// The frame path of the simulated display: input DMA, window, DSC and DSI link to the panel.
#include <algorithm>

#include "display_hw/display_hw.h"
#include "trusty_sim/kernel.h"

namespace display_hw {
namespace {

constexpr size_t kBytesPerPixel = 4;

// Places the channel's rectangle at the window's position in the picture; false when the
// memory the channel is programmed for does not exist (the fetch reads nothing).
bool place_window(const DeconWindow &win, const DmaModel::Setup &dma, const DisplayHw::MemoryReader &read,
                  DsiFrame &frame) {
    const uint64_t stride = dma.full.w != 0 ? dma.full.w : dma.size.w;
    const uint64_t first = static_cast<uint64_t>(dma.src.y) * stride + dma.src.x;
    const uint64_t span = (static_cast<uint64_t>(dma.size.h) - 1) * stride + dma.size.w;
    const uint64_t at = dma.addr[0] + first * kBytesPerPixel;
    const size_t len = span * kBytesPerPixel;
    const uint8_t *src = read ? read(at, len) : trusty_sim::dma_memory(at, len);
    if (src == nullptr) {
        return false;
    }
    // The window shows as much of the rectangle as fits between its corners and the picture's.
    const uint32_t win_w = win.end.x >= win.start.x ? win.end.x - win.start.x + 1 : 0;
    const uint32_t win_h = win.end.y >= win.start.y ? win.end.y - win.start.y + 1 : 0;
    const uint32_t w = std::min({win_w, dma.size.w, frame.size.w > win.start.x ? frame.size.w - win.start.x : 0});
    const uint32_t h = std::min({win_h, dma.size.h, frame.size.h > win.start.y ? frame.size.h - win.start.y : 0});
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t *line = src + y * stride * kBytesPerPixel;
        uint8_t *out = frame.pixels.data() +
                       ((static_cast<size_t>(win.start.y) + y) * frame.size.w + win.start.x) * kBytesPerPixel;
        std::copy(line, line + static_cast<size_t>(w) * kBytesPerPixel, out);
    }
    return true;
}

}  // namespace

void DisplayHw::on_frame(const FrameStart &start) {
    const std::optional<uint32_t> link = decon_.dsi_link(start.decon);
    DsiFrame frame;
    frame.time_ns = start.start_ns;
    frame.size = decon_.image_size(start.decon);
    frame.dsc = decon_.dsc(start.decon);
    frame.pixels.assign(static_cast<size_t>(frame.size.w) * frame.size.h * kBytesPerPixel, 0);
    bool fetched = false;
    // No blending: a later window covers an earlier one where they overlap.
    for (uint32_t w = 0; w < DeconModel::kWindows; ++w) {
        const DeconWindow win = decon_.window(start.decon, w);
        if (!win.enabled || win.channel >= DmaModel::kChannels) {
            continue;
        }
        const DmaModel::Setup dma = dma_.setup(win.channel);
        if (dma.addr[0] == 0 || dma.size.w == 0 || dma.size.h == 0) {
            continue;
        }
        dma_.fetch(win.channel, start.start_ns, start.end_ns - start.start_ns);
        fetched = place_window(win, dma, read_memory_, frame) || fetched;
    }
    if (!fetched || !link || !dsim(*link).hs_clock_running()) {
        return;
    }
    std::lock_guard g(sinks_m_);
    if (sinks_[*link]) {
        sinks_[*link]->receive(std::move(frame));
    }
}

}  // namespace display_hw
