// What the display pipeline notices when a frame it started cannot go out as programmed (the
// frame does not reach the panel, which keeps its picture), when a frame is cut short, and what a
// teardown leaves enabled; the pipeline records why.
#pragma once

#include <cstdint>

namespace display_hw {

enum class PipelineErrorKind {
    channel_not_ready,       // a window's channel not initialised, masked again or in reset
    rotation_not_modelled,   // a rotation or flip set in the channel (DMA 0x08 bits 6:4)
    dma_outside_buffer,      // the channel's rectangle empty or not inside its buffer
    dpp_size_mismatch,       // the DPP's input or output size not the DMA rectangle's
    window_outside_picture,  // a window's end before its start or beyond the picture
    window_size_mismatch,    // a window not the size of its channel's rectangle
    fetch_failed,            // no memory behind the rectangle the channel reads
    frame_without_link,      // the controller's data path feeds no DSI host
    link_not_high_speed,     // the DSI host it feeds does not run in high speed
    frame_without_panel,     // no panel at the end of that link
    // The frame went out, but meanwhile the controller or its DSI host raised an interrupt that
    // its enables (DECON 0x60, 0x64) or mask (DSIM 0x54) let through to the normal world.
    interrupt_unmasked,
    stale_fetch,           // memory the CPU wrote after its last to-device sync
    format_not_modelled,   // a pixel format (DMA 0x08 bits 13:8 and 2:1, DPP 0x38 bits 2:0) not modelled
    blend_not_modelled,    // a blend function or factor (window words 0x04, 0x08) not modelled
    frame_without_sram,    // the controller holds no line-buffer SRAM (DECON 0x210 to 0x21C)
    sram_shared,           // another running controller holds some of its SRAM
    frame_torn,            // a stop, reset or channel teardown while the frame was fetched or sent
    window_left_enabled,   // a window still enabled when the controller's reset ended the teardown
    channel_left_enabled,  // a channel still set up to fetch then
};

// A short stable name of the kind, as the enumerator reads.
const char *pipeline_error_name(PipelineErrorKind kind);

struct PipelineError {
    uint64_t time_ns = 0;  // the frame start, or the stop, teardown or reset that found it
    PipelineErrorKind kind{};
    uint32_t decon = 0;
    uint32_t window = 0;   // for the errors of a window and its channel
    uint32_t channel = 0;  // for the errors of a channel
};

}  // namespace display_hw
