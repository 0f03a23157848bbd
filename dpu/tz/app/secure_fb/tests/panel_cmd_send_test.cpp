/*
 * Drives panel_write_cmd_table against a simulated panel to show which rows of a table are sent
 * for a revision, when a row's delay is waited and how a malformed row stops the table. SetUp
 * brings up one panel, and each test passes its own small table through that context, then
 * compares the packets that arrived and the simulated time with the rows it expects.
 */
#include "panel_fixture.h"
#include "panels/panel_drivers.h"
#include "trusty_sim/hw_model.h"

namespace {

namespace expected = panel_expected;

const uint8_t kDisplayOn[] = {0x29};
const uint8_t kShortParam[] = {0x53};
const uint8_t kLong[] = {0xF0, 0x5A, 0x5A};

constexpr uint32_t kAll = 0xFFFFFFFF;
constexpr uint32_t kRev9Only = 0x10;

class CmdTableTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        bring_up({"kl4fa5", TUI_PANEL_KL4FA5, 0x00111E, 0x1, display_hw::ResetLine::gpio_3b, nullptr, true}, true);
    }
};

TEST_F(CmdTableTest, MalformedRowEndsTheTableAtItsIndex) {
    struct Case {
        panel_cmd bad;
        const char *line;
    };
    // The first two rows have the wrong length for their type, since 0x15 carries two bytes and
    // 0x05 one. The last two have types the function refuses, logged in decimal: 0x29 is 41.
    const Case cases[] = {
        {{0x15, kShortParam, 1, 0, kAll}, "1 cmd length is invalid."},
        {{0x05, kDisplayOn, 0, 0, kAll}, "1 cmd length is invalid."},
        {{0x29, kLong, sizeof(kLong), 0, kAll}, "1 cmd has unsupported type: 41"},
        {{0x03, kDisplayOn, 1, 0, kAll}, "1 cmd has unsupported type: 3"},
    };
    for (const Case &c : cases) {
        // The bad row sits between two good ones: row 0 must arrive, and row 2 must not.
        const panel_cmd rows[] = {{0x05, kDisplayOn, 1, 0, kAll}, c.bad, {0x39, kLong, sizeof(kLong), 0, kAll}};
        app.clear_log();
        EXPECT_EQ(panel_write_cmd_table(&ctx, 0, rows, 3), -1) << c.line;
        EXPECT_THAT(log(), ElementsAre(c.line));
        expect_rows({{0x05, {0x29}}}, trusty_sim::now_ns());
    }
}

// Revision 0 has mask 0x1, so the row for 0x10 is skipped along with its delay of 120, and only
// the second row's delay passes.
TEST_F(CmdTableTest, SkippedRowDoesNotWaitAndASentOneDoes) {
    const panel_cmd rows[] = {
        {0x05, kDisplayOn, 1, 120, kRev9Only},
        {0x39, kLong, sizeof(kLong), 120, kAll},
        {0x05, kDisplayOn, 1, 0, kAll},
    };
    EXPECT_EQ(panel_write_cmd_table(&ctx, 0, rows, 3), 0);
    expect_rows({{0x39, {0xF0, 0x5A, 0x5A}, 120}, {0x05, {0x29}}}, trusty_sim::now_ns());
    EXPECT_TRUE(log().empty());
}

TEST_F(CmdTableTest, EmptyTableSendsNothingButStillNamesAnUnknownRevision) {
    uint64_t t0 = trusty_sim::now_ns();
    // Only the low byte of 0x103 counts, which makes it revision 3, one without a mask. A null
    // table is accepted with a count of 0.
    EXPECT_EQ(panel_write_cmd_table(&ctx, 0x103, nullptr, 0), 0);
    EXPECT_THAT(log(), ElementsAre("unknown rev from panel (0x3)"));
    EXPECT_TRUE(panel->packets().empty());
    EXPECT_EQ(trusty_sim::now_ns(), t0);
}

// Revision 14 has no mask of its own and gets bit 31 alone. The first row has every bit but that
// one and is skipped; the second has only that bit and is sent.
TEST_F(CmdTableTest, UnknownRevisionTakesOnlyTheRowsForEveryRevision) {
    const panel_cmd rows[] = {
        {0x05, kDisplayOn, 1, 0, 0x7FFFFFFF},
        {0x39, kLong, sizeof(kLong), 0, 0x80000000},
    };
    EXPECT_EQ(panel_write_cmd_table(&ctx, 14, rows, 2), 0);
    expect_rows({{0x39, {0xF0, 0x5A, 0x5A}}}, trusty_sim::now_ns());
    EXPECT_THAT(log(), ElementsAre("unknown rev from panel (0xe)"));
}

}  // namespace
