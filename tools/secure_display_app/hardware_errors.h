// What the simulated hardware noticed during a request, for the request's line: each source
// (the panels, the DSI hosts, the display pipeline, writes no register model took) keeps its errors in order, so what
// a request added is what follows the count taken before it.
#pragma once

#include <string>
#include <vector>

#include <display_hw/display_hw.h>

struct ErrorSource {
    std::string name;
    std::vector<std::string> errors;  // names, oldest first
};

std::vector<ErrorSource> recorded_errors(display_hw::DisplayHw &hw);

// What was recorded after `before`, as " (panel 0: frame_compression_mismatch, packet_in_reset x2)",
// or "" when nothing was.
std::string errors_since(const std::vector<ErrorSource> &before, const std::vector<ErrorSource> &after);
