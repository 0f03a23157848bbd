// What the display pipeline notices when a frame it started cannot go out as programmed: the
// frame does not reach the panel, which keeps its picture, and the pipeline records why.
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
};

// A short stable name of the kind, as the enumerator reads.
const char *pipeline_error_name(PipelineErrorKind kind);

struct PipelineError {
    uint64_t time_ns = 0;  // the frame start
    PipelineErrorKind kind{};
    uint32_t decon = 0;
    uint32_t window = 0;  // for the errors of a window and its channel
};

}  // namespace display_hw
