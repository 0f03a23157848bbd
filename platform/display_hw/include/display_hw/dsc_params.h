// The fields of a VESA DSC picture parameter set that the standard derives from the picture:
// what a decoder of a panel works out itself from its slices and bits per pixel, with the rate
// control the standard recommends for 8 bits per pixel, and what a parameter set (or the
// vt2940's settings register) says of them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "display_hw/dsi_panel.h"

namespace display_hw {

struct DscDerived {
    uint32_t chunk_size = 0;  // bytes per slice line
    uint32_t initial_xmit_delay = 0;
    uint32_t initial_scale_value = 0;
    uint32_t scale_increment_interval = 0;
    uint32_t scale_decrement_interval = 0;
    uint32_t first_line_bpg_offset = 0;
    uint32_t nfl_bpg_offset = 0;
    uint32_t slice_bpg_offset = 0;
    uint32_t initial_offset = 0;
    uint32_t final_offset = 0;
    uint32_t rc_model_size = 0;
    bool operator==(const DscDerived &) const = default;
};

// The first line's BPG offset the standard recommends, for slices of 8 lines or more.
constexpr uint32_t kDscFirstLineBpgOffset = 12;

// By the standard's formulas for this picture at this many bits per component; none for a
// picture they do not apply to (a slice of one line, no bits per pixel).
std::optional<DscDerived> dsc_derived(const PictureGeometry &picture, uint32_t bits_per_component,
                                      uint32_t first_line_bpg_offset);

// As a parameter set gives them; none when it is too short to hold them all.
std::optional<DscDerived> pps_derived_fields(std::span<const uint8_t> pps);
uint32_t pps_bits_per_component(std::span<const uint8_t> pps);

// As the settings register 0x91 gives them (its parameters, kSettingsRegisterLength bytes);
// the fields it has no room for are those of `derived`, which the decoder works out itself.
DscDerived settings_derived_fields(std::span<const uint8_t> params, const DscDerived &derived);

}  // namespace display_hw
