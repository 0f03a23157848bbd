// The frame path of the simulated display: input DMA, DPP, window, DSC and DSI link to the
// panel, and what keeps a frame from the panel.
#include <algorithm>

#include "display_hw/display_hw.h"
#include "display_hw/trace.h"
#include "display_hw/window_compose.h"
#include "trusty_sim/kernel.h"

namespace display_hw {
namespace {

constexpr size_t kBytesPerPixel = 4;

uint32_t extent(uint32_t first, uint32_t last) { return last >= first ? last - first + 1 : 0; }

// What the window's channel was programmed with.
struct ChannelSetup {
    DmaModel::Setup dma;
    Size dpp_in;
    Size dpp_out;
    uint32_t dpp_format = 0;
};

// Why the channel cannot feed the window as both are programmed; none when it can. The model
// neither rotates nor scales: the DPP and the window take the DMA rectangle as it is.
std::optional<PipelineErrorKind> window_fault(const DeconWindow &win, Size picture, const ChannelSetup &ch) {
    const DmaModel::Setup &dma = ch.dma;
    if (dma.rotation != 0) {
        return PipelineErrorKind::rotation_not_modelled;
    }
    // The RGB formats are one plane; the DPP's format 0 takes them as the DMA unpacks them.
    if (!dma_pixel_layout(dma.format) || dma.planes != 0 || ch.dpp_format != 0) {
        return PipelineErrorKind::format_not_modelled;
    }
    if (!window_blend(win.blend, win.factors)) {
        return PipelineErrorKind::blend_not_modelled;
    }
    if (dma.size.w == 0 || dma.size.h == 0 || dma.src.x + dma.size.w > dma.full.w ||
        dma.src.y + dma.size.h > dma.full.h) {
        return PipelineErrorKind::dma_outside_buffer;
    }
    // An output size never written (zero) means the DPP passes its input on.
    if (ch.dpp_in != dma.size || (ch.dpp_out != Size{} && ch.dpp_out != dma.size)) {
        return PipelineErrorKind::dpp_size_mismatch;
    }
    if (win.end.x < win.start.x || win.end.y < win.start.y || win.end.x >= picture.w || win.end.y >= picture.h) {
        return PipelineErrorKind::window_outside_picture;
    }
    if (Size{extent(win.start.x, win.end.x), extent(win.start.y, win.end.y)} != dma.size) {
        return PipelineErrorKind::window_size_mismatch;
    }
    return std::nullopt;
}

// The channel's rectangle at the window's position in the picture, over what lies there.
void place_window(const DeconWindow &win, const DmaModel::Setup &dma, const uint8_t *src, DsiFrame &frame) {
    const size_t out_stride = static_cast<size_t>(frame.size.w) * kBytesPerPixel;
    uint8_t *out = frame.pixels.data() + win.start.y * out_stride + static_cast<size_t>(win.start.x) * kBytesPerPixel;
    compose_window(src, static_cast<size_t>(dma.full.w) * kBytesPerPixel, *dma_pixel_layout(dma.format),
                   *window_blend(win.blend, win.factors), dma.size, out, out_stride);
}

}  // namespace

const char *pipeline_error_name(PipelineErrorKind kind) {
    switch (kind) {
    case PipelineErrorKind::channel_not_ready:
        return "channel_not_ready";
    case PipelineErrorKind::rotation_not_modelled:
        return "rotation_not_modelled";
    case PipelineErrorKind::dma_outside_buffer:
        return "dma_outside_buffer";
    case PipelineErrorKind::dpp_size_mismatch:
        return "dpp_size_mismatch";
    case PipelineErrorKind::window_outside_picture:
        return "window_outside_picture";
    case PipelineErrorKind::window_size_mismatch:
        return "window_size_mismatch";
    case PipelineErrorKind::fetch_failed:
        return "fetch_failed";
    case PipelineErrorKind::frame_without_link:
        return "frame_without_link";
    case PipelineErrorKind::link_not_high_speed:
        return "link_not_high_speed";
    case PipelineErrorKind::frame_without_panel:
        return "frame_without_panel";
    case PipelineErrorKind::interrupt_unmasked:
        return "interrupt_unmasked";
    case PipelineErrorKind::stale_fetch:
        return "stale_fetch";
    case PipelineErrorKind::format_not_modelled:
        return "format_not_modelled";
    case PipelineErrorKind::blend_not_modelled:
        return "blend_not_modelled";
    case PipelineErrorKind::frame_without_sram:
        return "frame_without_sram";
    case PipelineErrorKind::sram_shared:
        return "sram_shared";
    case PipelineErrorKind::frame_torn:
        return "frame_torn";
    case PipelineErrorKind::window_left_enabled:
        return "window_left_enabled";
    case PipelineErrorKind::channel_left_enabled:
        return "channel_left_enabled";
    }
    return "unknown";
}

std::vector<PipelineError> DisplayHw::pipeline_errors() {
    decon_.sync();  // the frames due by now have started, and their hosts' events have come
    dsim0_.sync();
    dsim1_.sync();
    std::lock_guard g(errors_m_);
    return errors_;
}

void DisplayHw::pipeline_error(const PipelineError &error) {
    trace_pipeline_error(error);
    std::lock_guard g(errors_m_);
    errors_.push_back(error);
}

void DisplayHw::pipeline_error(const FrameStart &frame, PipelineErrorKind kind, uint32_t window, uint32_t channel) {
    pipeline_error({frame.start_ns, kind, frame.decon, window, channel});
}

// The controller's reset ends the teardown: what it leaves enabled stays so into the normal
// world, since the reset clears neither the window controls nor the channels.
void DisplayHw::on_reset(uint32_t decon, uint64_t at) {
    for (uint32_t w = 0; w < DeconModel::kWindows; ++w) {
        if (const DeconWindow win = decon_.window(decon, w); win.enabled) {
            pipeline_error({at, PipelineErrorKind::window_left_enabled, decon, w, win.channel});
        }
    }
    for (uint32_t ch = 0; ch < DmaModel::kChannels; ++ch) {
        if (dma_.ready(ch)) {
            pipeline_error({at, PipelineErrorKind::channel_left_enabled, decon, 0, ch});
        }
    }
}

void DisplayHw::interrupt_unmasked(uint32_t decon, uint64_t time_ns) {
    pipeline_error({time_ns, PipelineErrorKind::interrupt_unmasked, decon, 0, 0});
}

void DisplayHw::on_frame(const FrameStart &start) {
    if (start.sram == 0) {
        pipeline_error(start, PipelineErrorKind::frame_without_sram);
        return;
    }
    if ((start.sram & start.sram_in_use) != 0) {
        pipeline_error(start, PipelineErrorKind::sram_shared);
        return;
    }
    DsiFrame frame;
    frame.time_ns = start.start_ns;
    frame.size = decon_.image_size(start.decon);
    frame.dsc = decon_.dsc(start.decon);
    // Where no window lies the picture is the background, black.
    frame.pixels.assign(static_cast<size_t>(frame.size.w) * frame.size.h * kBytesPerPixel, 0);
    // Each window goes over the windows before it.
    for (uint32_t w = 0; w < DeconModel::kWindows; ++w) {
        const DeconWindow &win = start.windows[w];
        if (!win.enabled) {
            continue;
        }
        if (win.channel >= DmaModel::kChannels || !dma_.ready(win.channel)) {
            pipeline_error(start, PipelineErrorKind::channel_not_ready, w, win.channel);
            return;
        }
        const ChannelSetup ch{dma_.setup(win.channel), dpp_.in_size(win.channel), dpp_.out_size(win.channel),
                              dpp_.format(win.channel)};
        const DmaModel::Setup &dma = ch.dma;
        if (auto fault = window_fault(win, frame.size, ch)) {
            pipeline_error(start, *fault, w, win.channel);
            return;
        }
        const uint64_t first = static_cast<uint64_t>(dma.src.y) * dma.full.w + dma.src.x;
        const uint64_t span = (static_cast<uint64_t>(dma.size.h) - 1) * dma.full.w + dma.size.w;
        const uint64_t at = dma.addr[0] + first * kBytesPerPixel;
        const size_t len = span * kBytesPerPixel;
        const uint8_t *src = read_memory_ ? read_memory_(at, len) : trusty_sim::dma_memory(at, len);
        if (src == nullptr) {
            pipeline_error(start, PipelineErrorKind::fetch_failed, w, win.channel);
            return;
        }
        if (trusty_sim::dma_stale(src, len)) {
            pipeline_error(start, PipelineErrorKind::stale_fetch, w, win.channel);
            return;
        }
        dma_.fetch(win.channel, {start.decon, w, start.start_ns, start.end_ns});
        place_window(win, dma, src, frame);
    }
    const std::optional<uint32_t> link = decon_.dsi_link(start.decon);
    if (!link) {
        pipeline_error(start, PipelineErrorKind::frame_without_link);
        return;
    }
    if (!dsim(*link).hs_clock_running()) {
        pipeline_error(start, PipelineErrorKind::link_not_high_speed);
        return;
    }
    frame.lane_rate_kbps = dphy(*link).lane_rate_kbps();
    dsim(*link).frame_sent(start.decon, start.start_ns, start.end_ns);
    std::unique_lock g(sinks_m_);
    if (!sinks_[*link]) {
        g.unlock();
        pipeline_error(start, PipelineErrorKind::frame_without_panel);
        return;
    }
    sinks_[*link]->receive(std::move(frame));
}

}  // namespace display_hw
