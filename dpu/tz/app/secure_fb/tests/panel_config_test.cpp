/*
 * Pins down the functions and tables that lead from a panel's id to its revision, row mask, type
 * and configuration record. The expected values are literals in the tests, not computed from the
 * tables, so a changed entry shows up as a mismatch. The tests need no simulated hardware and do
 * not depend on each other.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "panels/panel_config.h"

namespace {

TEST(PanelRevision, ExamplesByBothRules) {
    struct Case {
        uint32_t id;
        uint32_t standard;
        uint32_t vt2940;
    };
    // In these ids bits 13, 14 and 15 add 4, 8 and 16, and bits 10-11 add 0 to 3. 0x07680A has
    // bits 11, 13 and 14 set, which gives 2 + 4 + 8 = 14. In 0x80213E bit 8 is set and bits 10-11
    // are clear, so only the vt2940 rule goes from 4 to 5.
    const Case cases[] = {
        {0x000100, 0, 1},                      // bits 8-9 count only for the vt2940 rule
        {0x004010, 8, 8},   {0x000500, 1, 0},  // both low pairs set: the vt2940 rule gives 0
        {0x000C00, 3, 3},                      // bits 8-9 clear: both rules take bits 10-11
        {0x07680A, 14, 14}, {0x00F00A, 28, 28}, {0x80202E, 4, 4}, {0x80213E, 4, 5}, {0x80244E, 5, 5},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(panel_get_rev(c.id), c.standard) << std::hex << c.id;
        EXPECT_EQ(vt2940_get_rev(c.id), c.vt2940) << std::hex << c.id;
    }
}

TEST(PanelRevision, MaskOfEachValidRevisionAndUnknownForTheRest) {
    // The bits follow the order of the valid revisions, not their numbers: 8 is the fourth valid
    // revision, so its mask is 0x8, and 16 is the ninth, with 0x100.
    const std::map<uint32_t, uint32_t> valid = {{0, 0x1},   {1, 0x2},   {2, 0x4},   {8, 0x8},   {9, 0x10},
                                                {10, 0x20}, {12, 0x40}, {13, 0x80}, {16, 0x100}};
    for (uint32_t rev = 0; rev < 32; rev++) {
        auto it = valid.find(rev);
        EXPECT_EQ(panel_rev_mask(rev), it == valid.end() ? PANEL_REV_MASK_UNKNOWN : it->second) << rev;
    }
    // Only the low byte counts.
    EXPECT_EQ(panel_rev_mask(0x108), 0x8u);
}

TEST(PanelIdTable, EveryIdIsUniqueAndFindsItsType) {
    // Number of ids for each type. The loop below would still pass if a row were dropped or moved
    // to another type, and these counts would not.
    const std::map<uint32_t, size_t> per_type = {{1, 11}, {2, 8}, {3, 2},  {4, 11}, {5, 4},   {6, 7},  {7, 7},
                                                 {8, 8},  {9, 6}, {10, 1}, {11, 5}, {12, 19}, {13, 2}, {14, 2}};
    std::map<uint32_t, size_t> counted;
    std::set<uint32_t> ids;
    for (const panel_id_entry &e : panel_id_table) {
        // A duplicate id would make the type found depend on the search order.
        EXPECT_TRUE(ids.insert(e.id).second) << std::hex << e.id;
        uint32_t type = 0;
        ASSERT_TRUE(panel_lookup_type(e.id, &type)) << std::hex << e.id;
        EXPECT_EQ(type, e.panel_type) << std::hex << e.id;
        counted[type]++;
    }
    EXPECT_EQ(counted, per_type);
}

TEST(PanelIdTable, LookupOfKnownAndUnknownIds) {
    struct Case {
        uint32_t id;
        bool found;
        uint32_t type;
    };
    // 0x0100000A differs only in bit 24 from 0x00000A, an id the driver tests use, so the lookup
    // must compare more than the low 24 bits.
    const Case cases[] = {
        {0x000100, true, TUI_PANEL_VT2940},
        {0x746030, true, TUI_PANEL_VT2940},
        {0x22854A, true, TUI_PANEL_KL4HA2_B},
        {0x43843A, true, TUI_PANEL_KL4HA2},
        {0x000004, true, TUI_PANEL_KL4FA3},
        {0x00808A, true, TUI_PANEL_KL4FA3_ZB7},
        {0x00F00A, true, TUI_PANEL_KL4FA3_QV5},
        {0x00100A, true, TUI_PANEL_KL4FA3_JX5},
        {0x80244E, true, TUI_PANEL_KL4FA5},
        {0x49840A, true, TUI_PANEL_KL4HA3},
        {0x01480A, true, TUI_PANEL_KL4HA3_B},
        {0x06800A, true, TUI_PANEL_KL4HA4},
        {0x00150A, true, TUI_PANEL_KLFE01},
        {0xC14418, true, TUI_PANEL_RM5120},
        {0x004418, true, TUI_PANEL_TQ3310},
        {0x000000, false, 0},
        {0x123456, false, 0},
        {0x0100000A, false, 0},
    };
    for (const Case &c : cases) {
        // A marker that is no expected type, to show that a failed lookup leaves the output
        // untouched.
        uint32_t type = 0xFF;
        EXPECT_EQ(panel_lookup_type(c.id, &type), c.found) << std::hex << c.id;
        if (c.found) {
            EXPECT_EQ(type, c.type) << std::hex << c.id;
        } else {
            EXPECT_EQ(type, 0xFFu) << std::hex << c.id;
        }
    }
}

TEST(PanelConfigTable, SharedSlotsAndRecordsOfEveryType) {
    EXPECT_EQ(panel_config_table[TUI_PANEL_NONE], panel_config_table[TUI_PANEL_KL4HA2]);
    EXPECT_EQ(panel_config_table[TUI_PANEL_KL4HA3], panel_config_table[TUI_PANEL_KL4HA3_B]);
    std::set<const panel_config *> distinct(std::begin(panel_config_table), std::end(panel_config_table));
    // Fourteen types and TUI_PANEL_NONE make 15 slots, and the two shared pairs above bring them
    // down to 13 records.
    EXPECT_EQ(distinct.size(), 13u);
    for (const panel_config *c : panel_config_table) {
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->fps, 60u);
        EXPECT_EQ(c->mode, 1u);
        EXPECT_EQ(c->data_lanes, 4u);
        EXPECT_EQ(c->esc_clk, 20u);
        EXPECT_EQ(c->dsc_slice_w, 0u);
    }
    const panel_config &b = *panel_config_table[TUI_PANEL_KL4HA2_B];
    EXPECT_EQ(b.xres, 1440u);
    EXPECT_EQ(b.yres, 3040u);
    EXPECT_EQ(b.pll_ext[0], 13u);
    EXPECT_EQ(b.pll_ext[1], 3u);
    const panel_config &vt = *panel_config_table[TUI_PANEL_VT2940];
    EXPECT_EQ(vt.dsc_ext[0], 646);
    EXPECT_EQ(vt.dsc_ext[19], -12);
    EXPECT_EQ(panel_config_table[TUI_PANEL_KLFE01]->dsc_en, 0u);
}

}  // namespace
