// The panel families a simulated panel can be, each with the ids it answers and what its
// datasheet asks of the host: its picture, its compression, the wait after sleep out, the
// commands that turn its compression on and whether the host turns its TE output on. Kept here
// on its own, apart from the product's panel records, so that a wrong record meets a panel that
// knows better.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "display_hw/dsi_panel.h"

namespace display_hw {

// Where a panel's reset line is: bit 1 of GPIO word 0x24 of region 0x3B, of word 0x84 of
// region 0x3D, or none.
enum class ResetLine { none, gpio_3b, gpio_3d };

// The commands that turn a family's compression on (bits of PanelFamily::compression).
enum CompressionCommand : uint8_t {
    compression_mode_packet = 1 << 0,  // data type 0x07, bit 0 of its first byte
    compression_register = 1 << 1,     // register 0x9D, bit 0
    // Registers of its own: 0x91 takes the settings, bit 0 of 0x90's first parameter turns them on.
    settings_registers = 1 << 2,
};

struct PanelFamily {
    const char *name;
    std::span<const uint32_t> ids;
    ResetLine reset;
    uint32_t width;
    uint32_t height;
    uint32_t slices;        // per line; 0 for a panel that takes uncompressed pixels only
    uint32_t slice_height;  // lines
    uint32_t pps_length;    // bytes of the picture parameter set it takes; 0 when it takes none
    uint8_t compression;    // CompressionCommand bits
    uint32_t sleep_out_wait_ms;
    // Revisions 0 to 10 of some families need another wait; 0 when they do not.
    uint32_t early_revision_sleep_out_wait_ms;
    uint32_t lane_rate_mbps;  // the high-speed rate its receiver is specified for
    // Its sequence has the host turn TE on (0x35): it sends no TE pulse before.
    bool te_on_by_host;
    // The columns of its screen where fewer than the picture's (0 otherwise): it drops the
    // picture's last columns, which pad the slices.
    uint32_t screen_width = 0;
    // The first line's BPG offset its decoder takes, where not the standard's (0 otherwise).
    uint32_t first_line_bpg_offset = 0;

    bool compressed() const { return slices != 0; }
    // The picture its parameter set (or settings registers) must describe, at 8 bits per pixel.
    PictureGeometry geometry() const;
    // The columns its screen shows: the picture's unless screen_width says fewer.
    uint32_t screen_columns() const { return screen_width != 0 ? screen_width : width; }
    uint64_t sleep_out_wait_ns(uint32_t id) const;
};

std::span<const PanelFamily> panel_families();
// The family that lists this 24-bit id, or null.
const PanelFamily *panel_family(uint32_t id);
// Why no panel of this id can be attached; empty when a family lists it.
std::string panel_refusal(uint32_t id);

// The revision the id's bits 10, 11 and 13 to 15 give (bits 0, 1 and 2 to 4).
uint32_t panel_revision(uint32_t id);

// Register 0x91 of a family that takes its compression settings there (parameter bytes after
// the register): bits per component and line buffer depth; slices per line (high nibble) and
// bits per pixel (low nibble); slice height; the first line's BPG offset (bits 15:12) and the
// initial transmission delay; the initial decoder delay, the scale increment and decrement
// intervals, the other lines' and the slice's BPG offsets and the final offset; 16-bit values
// most significant byte first.
constexpr size_t kSettingsRegisterLength = 18;

}  // namespace display_hw
