// Hardware trace for a person debugging a bring-up: with DISPLAY_HW_TRACE=<file> in the
// environment, one line per register write (also one that reaches no block), per DSI packet
// a panel receives and per pipeline error, each starting with the virtual time in microseconds.
#pragma once

#include <cstdint>
#include <span>

#include "display_hw/pipeline_error.h"

namespace display_hw {

bool trace_enabled();
// "<us> W <physical address, 8 hex digits> <value, 8 hex digits>"
void trace_write(uint64_t phys, uint32_t value);
// "<us> DSI<link> <data type, 2 hex digits> <bytes in hex, no spaces>"
void trace_dsi(uint32_t link, uint8_t data_type, std::span<const uint8_t> bytes);
// "<us> PIPE <kind> DECON<d> W<window> CH<channel>", at the error's own virtual time
void trace_pipeline_error(const PipelineError &error);

}  // namespace display_hw
