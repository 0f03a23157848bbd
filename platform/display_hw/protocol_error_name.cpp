/*
 * Turns a protocol error kind into the text of its enumerator, for messages and logs.
 */
#include "display_hw/dsi_panel.h"

namespace display_hw {

// The returned strings are literals, so the caller may keep the pointer and must not free it. The
// switch has no default label, which lets a compiler with switch warnings point out a kind added
// to the enum without a name here.
const char *protocol_error_name(ProtocolErrorKind kind) {
    switch (kind) {
    case ProtocolErrorKind::packet_in_reset:
        return "packet_in_reset";
    case ProtocolErrorKind::packet_before_sleep_out_wait:
        return "packet_before_sleep_out_wait";
    case ProtocolErrorKind::pps_too_short:
        return "pps_too_short";
    case ProtocolErrorKind::pps_geometry_mismatch:
        return "pps_geometry_mismatch";
    case ProtocolErrorKind::pps_length_mismatch:
        return "pps_length_mismatch";
    case ProtocolErrorKind::frame_while_asleep:
        return "frame_while_asleep";
    case ProtocolErrorKind::frame_while_display_off:
        return "frame_while_display_off";
    case ProtocolErrorKind::frame_compression_mismatch:
        return "frame_compression_mismatch";
    case ProtocolErrorKind::frame_geometry_mismatch:
        return "frame_geometry_mismatch";
    case ProtocolErrorKind::pps_derived_field_mismatch:
        return "pps_derived_field_mismatch";
    case ProtocolErrorKind::frame_window_mismatch:
        return "frame_window_mismatch";
    case ProtocolErrorKind::lane_rate_mismatch:
        return "lane_rate_mismatch";
    }
    // Reached for a value that matches none of the cases, such as an integer cast to the enum.
    return "unknown";
}

}  // namespace display_hw
