// Panel ids, the panel type each stands for, and the revision a panel derives from its id.
#include "panels/panel_config.h"

// Turns the id a panel answers with into its type, and into the revision mask that selects its
// command rows. The type comes from a linear search of this table; the revision comes from the
// id's second byte by one of two rules, and panel_rev_mask then maps it to a bit. Ids hold the
// first answered byte lowest, so an answer of 4A 85 22 is listed as 0x22854A. PANEL_ID_TABLE_COUNT
// must equal the number of rows: spare rows would be zero-filled and make id 0 match
// TUI_PANEL_NONE.
const struct panel_id_entry panel_id_table[PANEL_ID_TABLE_COUNT] = {
    {0x000100, TUI_PANEL_VT2940},     {0x200100, TUI_PANEL_VT2940},     {0x004010, TUI_PANEL_VT2940},
    {0x204010, TUI_PANEL_VT2940},     {0x404010, TUI_PANEL_VT2940},     {0x044420, TUI_PANEL_VT2940},
    {0x046030, TUI_PANEL_VT2940},     {0x246030, TUI_PANEL_VT2940},     {0x446030, TUI_PANEL_VT2940},
    {0x646030, TUI_PANEL_VT2940},     {0x746030, TUI_PANEL_VT2940},

    {0x22854A, TUI_PANEL_KL4HA2_B},   {0x11271A, TUI_PANEL_KL4HA2_B},

    {0x02050A, TUI_PANEL_KL4HA2},     {0x02080A, TUI_PANEL_KL4HA2},     {0x02441A, TUI_PANEL_KL4HA2},
    {0x02442A, TUI_PANEL_KL4HA2},     {0x03441A, TUI_PANEL_KL4HA2},     {0x03442A, TUI_PANEL_KL4HA2},
    {0x43643A, TUI_PANEL_KL4HA2},     {0x43843A, TUI_PANEL_KL4HA2},

    {0x000004, TUI_PANEL_KL4FA3},     {0x40041A, TUI_PANEL_KL4FA3},     {0x40402A, TUI_PANEL_KL4FA3},
    {0x40412A, TUI_PANEL_KL4FA3},     {0x40442A, TUI_PANEL_KL4FA3},     {0x40603A, TUI_PANEL_KL4FA3},
    {0x40803A, TUI_PANEL_KL4FA3},

    {0x00101A, TUI_PANEL_KL4FA3_ZB7}, {0x00141A, TUI_PANEL_KL4FA3_ZB7}, {0x00202A, TUI_PANEL_KL4FA3_ZB7},
    {0x00242A, TUI_PANEL_KL4FA3_ZB7}, {0x00282A, TUI_PANEL_KL4FA3_ZB7}, {0x00404A, TUI_PANEL_KL4FA3_ZB7},
    {0x00444A, TUI_PANEL_KL4FA3_ZB7}, {0x00808A, TUI_PANEL_KL4FA3_ZB7},

    {0x00000A, TUI_PANEL_KL4FA3_QV5}, {0x00080A, TUI_PANEL_KL4FA3_QV5}, {0x00400A, TUI_PANEL_KL4FA3_QV5},
    {0x00440A, TUI_PANEL_KL4FA3_QV5}, {0x00600A, TUI_PANEL_KL4FA3_QV5}, {0x00F00A, TUI_PANEL_KL4FA3_QV5},

    {0x00100A, TUI_PANEL_KL4FA3_JX5},

    {0x00111E, TUI_PANEL_KL4FA5},     {0x80182E, TUI_PANEL_KL4FA5},     {0x80202E, TUI_PANEL_KL4FA5},
    {0x80213E, TUI_PANEL_KL4FA5},     {0x80244E, TUI_PANEL_KL4FA5},

    {0x40040A, TUI_PANEL_KL4HA3},     {0x60040A, TUI_PANEL_KL4HA3},     {0x49050A, TUI_PANEL_KL4HA3},
    {0x49440A, TUI_PANEL_KL4HA3},     {0x69440A, TUI_PANEL_KL4HA3},     {0x09440A, TUI_PANEL_KL4HA3},
    {0x29440A, TUI_PANEL_KL4HA3},     {0x49450A, TUI_PANEL_KL4HA3},     {0x49640A, TUI_PANEL_KL4HA3},
    {0x49650A, TUI_PANEL_KL4HA3},     {0x49840A, TUI_PANEL_KL4HA3},

    {0x09040A, TUI_PANEL_KL4HA3_B},   {0x09080A, TUI_PANEL_KL4HA3_B},   {0x02400A, TUI_PANEL_KL4HA3_B},
    {0x01480A, TUI_PANEL_KL4HA3_B},

    {0x04400A, TUI_PANEL_KL4HA4},     {0x04440A, TUI_PANEL_KL4HA4},     {0x04480A, TUI_PANEL_KL4HA4},
    {0x04600A, TUI_PANEL_KL4HA4},     {0x06640A, TUI_PANEL_KL4HA4},     {0x07680A, TUI_PANEL_KL4HA4},
    {0x06800A, TUI_PANEL_KL4HA4},

    {0x00402A, TUI_PANEL_KLFE01},     {0x00412A, TUI_PANEL_KLFE01},     {0x00422A, TUI_PANEL_KLFE01},
    {0x00432A, TUI_PANEL_KLFE01},     {0x00442A, TUI_PANEL_KLFE01},     {0x00452A, TUI_PANEL_KLFE01},
    {0x00462A, TUI_PANEL_KLFE01},     {0x00472A, TUI_PANEL_KLFE01},     {0x00482A, TUI_PANEL_KLFE01},
    {0x00492A, TUI_PANEL_KLFE01},     {0x004A2A, TUI_PANEL_KLFE01},     {0x004B2A, TUI_PANEL_KLFE01},
    {0x004C2A, TUI_PANEL_KLFE01},     {0x004D2A, TUI_PANEL_KLFE01},     {0x004E2A, TUI_PANEL_KLFE01},
    {0x004F2A, TUI_PANEL_KLFE01},     {0x00261A, TUI_PANEL_KLFE01},     {0x00190A, TUI_PANEL_KLFE01},
    {0x00150A, TUI_PANEL_KLFE01},

    {0xC00408, TUI_PANEL_RM5120},     {0xC14418, TUI_PANEL_RM5120},

    {0x000408, TUI_PANEL_TQ3310},     {0x004418, TUI_PANEL_TQ3310},
};

// On a miss *panel_type is left untouched, so the caller must test the result before using it.
bool panel_lookup_type(uint32_t id, uint32_t *panel_type) {
    for (const panel_id_entry &e : panel_id_table) {
        if (e.id == id) {
            *panel_type = e.panel_type;
            return true;
        }
    }
    return false;
}

namespace {

// Moves id bits 13 to 15 to bits 2 to 4, leaving the two low bits free for the callers to fill.
// For 0x40803A this gives 16.
uint32_t rev_high_bits(uint32_t id) { return (id >> 11) & 0x1c; }

struct rev_mask {
    uint32_t rev;
    uint32_t mask;
};

// Bits are handed out in list order, not by revision number: revision 8 has bit 3. Command rows
// are written against these masks, so a new revision needs an unused bit and existing ones must
// stay.
const rev_mask panel_rev_mask_table[] = {
    {0, 0x1}, {1, 0x2}, {2, 0x4}, {8, 0x8}, {9, 0x10}, {10, 0x20}, {12, 0x40}, {13, 0x80}, {16, 0x100},
};

}  // namespace

// Id bits 10 and 11 become the low part: 0x49650A gives 12 | 1 = 13, whose mask is 0x80.
uint32_t panel_get_rev(uint32_t id) { return rev_high_bits(id) | ((id >> 10) & 3); }

// The low part comes from whichever of the two bit pairs is non-zero. Id 0x044420 gives 8 | 1 = 9
// from bits 10 and 11; id 0x000100 gives 1 from bits 8 and 9, where the standard rule would give
// 0.
uint32_t vt2940_get_rev(uint32_t id) {
    uint32_t bits8_9 = (id >> 8) & 3;
    uint32_t bits10_11 = (id >> 10) & 3;
    uint32_t low;
    if (bits8_9 == 0) {
        low = bits10_11;
    } else if (bits10_11 == 0) {
        low = bits8_9;
    } else {
        // Both pairs are set, which no listed vt2940 id has; only the high bits count then.
        low = 0;
    }
    return rev_high_bits(id) | low;
}

uint32_t panel_rev_mask(uint32_t rev) {
    for (const rev_mask &r : panel_rev_mask_table) {
        if (r.rev == (rev & 0xFF)) {
            return r.mask;
        }
    }
    // Revision 4, which id 0x00202A yields, ends here. Rows marked PANEL_REV_ALL contain this bit
    // and are still sent, while rows limited to listed revisions are skipped.
    return PANEL_REV_MASK_UNKNOWN;
}
