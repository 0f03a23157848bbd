/*
 * Keeps a constant table of panel families and answers questions about a panel from its id. A
 * lookup scans the families' id lists and hands out a pointer into the table, and a refusal text
 * is built when the lookup finds nothing. A found record yields the picture to expect, sliced or
 * whole, and the wait after sleep out, which for the kl4ha4 depends on a revision packed into the
 * id. Nothing here changes at run time, so the lookups need no lock.
 */
#include "display_hw/panel_families.h"

#include <array>
#include <cstdio>

namespace display_hw {
namespace {

// Bits per pixel are counted in sixteenths, so 8 bits per pixel is 128.
constexpr uint32_t kBitsPerPixelX16 = 8 * 16;

constexpr uint32_t kl4ha2_ids[] = {0x02050A, 0x02080A, 0x02441A, 0x02442A, 0x03441A, 0x03442A, 0x43643A, 0x43843A};
constexpr uint32_t kl4ha2_1440_ids[] = {0x22854A, 0x11271A};
constexpr uint32_t vt2940_ids[] = {0x000100, 0x200100, 0x004010, 0x204010, 0x404010, 0x044420,
                                   0x046030, 0x246030, 0x446030, 0x646030, 0x746030};
constexpr uint32_t kl4ha3_ids[] = {0x40040A, 0x60040A, 0x49050A, 0x49440A, 0x69440A, 0x09440A, 0x29440A, 0x49450A,
                                   0x49640A, 0x49650A, 0x49840A, 0x09040A, 0x09080A, 0x02400A, 0x01480A};
constexpr uint32_t kl4ha4_ids[] = {0x04400A, 0x04440A, 0x04480A, 0x04600A, 0x06640A, 0x07680A, 0x06800A};
constexpr uint32_t kl4fa3_ids[] = {0x000004, 0x40041A, 0x40402A, 0x40412A, 0x40442A, 0x40603A, 0x40803A};
constexpr uint32_t kl4fa3_zb7_ids[] = {0x00101A, 0x00141A, 0x00202A, 0x00242A, 0x00282A, 0x00404A, 0x00444A, 0x00808A};
constexpr uint32_t kl4fa3_qv5_ids[] = {0x00000A, 0x00080A, 0x00400A, 0x00440A, 0x00600A, 0x00F00A};
constexpr uint32_t kl4fa3_jx5_ids[] = {0x00100A};
constexpr uint32_t kl4fa5_ids[] = {0x00111E, 0x80182E, 0x80202E, 0x80213E, 0x80244E};
constexpr uint32_t klfe01_ids[] = {0x00402A, 0x00412A, 0x00422A, 0x00432A, 0x00442A, 0x00452A, 0x00462A,
                                   0x00472A, 0x00482A, 0x00492A, 0x004A2A, 0x004B2A, 0x004C2A, 0x004D2A,
                                   0x004E2A, 0x004F2A, 0x00261A, 0x00190A, 0x00150A};
constexpr uint32_t rm5120_ids[] = {0xC00408, 0xC14418};
constexpr uint32_t tq3310_ids[] = {0x000408, 0x004418};

constexpr uint8_t kPacket = compression_mode_packet;
constexpr uint8_t kRegister = compression_register;
constexpr uint8_t kEither = compression_mode_packet | compression_register;

// The values are positional: one put in or left out shifts all that follow. The klfe01 has zeros
// from its slices to its compression because it takes uncompressed pixels; the vt2940 has set
// length 0 because its settings come through registers. The 0 after the vt2940's TE flag just
// holds the place before its BPG offset.
constexpr std::array kFamilies = {
    // name, ids, reset, width, height, slices, slice height, set length, compression on by,
    // sleep-out wait, for revisions 0 to 10, lane rate, TE on by the host; the screen's columns and the first
    // line's BPG offset where they differ
    PanelFamily{"kl4ha2", kl4ha2_ids, ResetLine::gpio_3d, 1080, 2340, 2, 65, 128, kPacket, 120, 0, 650, true},
    PanelFamily{"kl4ha2 1440 x 3040", kl4ha2_1440_ids, ResetLine::gpio_3d, 1440, 3040, 2, 40, 128, kPacket, 120, 0, 898,
                true},
    PanelFamily{"vt2940", vt2940_ids, ResetLine::gpio_3b, 1440, 3120, 2, 30, 0, settings_registers, 120, 0, 1346, true,
                0, 13},
    PanelFamily{"kl4ha3", kl4ha3_ids, ResetLine::gpio_3b, 1440, 3120, 2, 52, 128, kRegister, 120, 0, 1346, true},
    PanelFamily{"kl4ha4", kl4ha4_ids, ResetLine::gpio_3b, 1440, 3120, 2, 52, 128, kRegister, 120, 130, 1346, true},
    PanelFamily{"kl4fa3", kl4fa3_ids, ResetLine::gpio_3d, 1080, 2400, 2, 48, 128, kEither, 120, 0, 1120, true},
    PanelFamily{"kl4fa3_zb7", kl4fa3_zb7_ids, ResetLine::gpio_3d, 1080, 2400, 2, 48, 128, kEither, 120, 0, 600, true},
    PanelFamily{"kl4fa3_qv5", kl4fa3_qv5_ids, ResetLine::gpio_3b, 1080, 2400, 2, 48, 128, kEither, 120, 0, 1102, true},
    PanelFamily{"kl4fa3_jx5", kl4fa3_jx5_ids, ResetLine::gpio_3b, 1080, 2400, 2, 48, 128, kEither, 120, 0, 1102, true},
    PanelFamily{"kl4fa5", kl4fa5_ids, ResetLine::gpio_3b, 1080, 2400, 2, 48, 128, kEither, 120, 0, 1102, true},
    PanelFamily{"klfe01", klfe01_ids, ResetLine::gpio_3d, 1080, 2340, 0, 0, 0, 0, 10, 0, 1054, true},
    PanelFamily{"rm5120", rm5120_ids, ResetLine::none, 1080, 2100, 2, 50, 89, kRegister, 10, 0, 730, true},
    PanelFamily{"tq3310", tq3310_ids, ResetLine::none, 1848, 2208, 2, 32, 89, kPacket, 10, 0, 1280, true, 1840},
};

// Revisions 3 to 7 and those from 11 up are not early and get the ordinary wait.
bool early_revision(uint32_t rev) { return rev <= 2 || (rev >= 8 && rev <= 10); }

}  // namespace

PictureGeometry PanelFamily::geometry() const {
    // Returning here also keeps a slice count of 0, as the klfe01 has, out of the division below.
    if (!compressed()) {
        return {width, height, 0, 0, 0};
    }
    // The slice width is rounded up so that the slices cover every column: 1848 columns in 2
    // slices give (1848 + 1) / 2 = 924.
    return {width, height, (width + slices - 1) / slices, slice_height, kBitsPerPixelX16};
}

// An early wait of 0 marks a family without a special case, whose revision is then not looked at.
// Id 0x04400A is revision 8 of a family with an early wait of 130, so it gets 130,000,000 ns.
uint64_t PanelFamily::sleep_out_wait_ns(uint32_t id) const {
    const bool early = early_revision_sleep_out_wait_ms != 0 && early_revision(panel_revision(id));
    return uint64_t{early ? early_revision_sleep_out_wait_ms : sleep_out_wait_ms} * 1'000'000;
}

std::span<const PanelFamily> panel_families() { return kFamilies; }

// The first match wins, so an id belongs in one list alone. The pointer stays valid for the whole
// run; an unlisted id gives null.
const PanelFamily *panel_family(uint32_t id) {
    for (const PanelFamily &f : kFamilies) {
        for (uint32_t listed : f.ids) {
            if (listed == id) {
                return &f;
            }
        }
    }
    return nullptr;
}

// An empty text means that the id is listed.
std::string panel_refusal(uint32_t id) {
    if (panel_family(id) != nullptr) {
        return {};
    }
    char text[64];
    std::snprintf(text, sizeof text, "no panel family has id 0x%06X", id);
    return text;
}

// Bits 15:13 of the id become bits 4:2 of the revision and bits 11:10 become bits 1:0; bit 12 is
// skipped. For 0x04480A the parts are 8 and 2, so the revision is 10.
uint32_t panel_revision(uint32_t id) { return ((id >> 11) & 0x1C) | ((id >> 10) & 0x3); }

}  // namespace display_hw
