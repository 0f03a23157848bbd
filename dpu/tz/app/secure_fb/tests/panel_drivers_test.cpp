/*
 * Runs the panel drivers' init, brightness, enable and disable against a simulated panel and
 * compares the packets that arrive with separately kept expected rows. kPanels holds a base case
 * for each record; EveryPanel uses it directly, while the other tests fetch a case through
 * panel_of, sometimes with another id and mask. bring_up has to come first, since it prepares the
 * context and the panel model, and a test of enable or disable runs init before it. Further tests
 * cover the timing of the reset line, the encoding of brightness, and the result and log when one
 * packet is lost.
 */
#include "mmio.h"
#include "panel_fixture.h"
#include "panels/panel_drivers.h"
#include "trusty_sim/hw_model.h"

namespace {

namespace expected = panel_expected;
using display_hw::ProtocolErrorKind;
using display_hw::ResetLine;

// The mask used for a revision that has none of its own: only rows with bit 31 set are sent.
constexpr uint32_t kUnknown = 0x80000000;

// One id of every record (kl4ha3's two types share one), with the mask of its revision.
const PanelCase kPanels[] = {
    {"kl4ha2_1080x2340", TUI_PANEL_KL4HA2, 0x02050A, 0x1, ResetLine::gpio_3d, expected::kl4ha2_1080x2340, true},
    {"kl4ha2_1440x3040", TUI_PANEL_KL4HA2_B, 0x22854A, 0x2, ResetLine::gpio_3d, expected::kl4ha2_1440x3040, true},
    {"vt2940", TUI_PANEL_VT2940, 0x000100, 0x2, ResetLine::gpio_3b, expected::vt2940, false},
    {"kl4ha3", TUI_PANEL_KL4HA3, 0x40040A, 0x2, ResetLine::gpio_3b, expected::kl4ha3, true},
    {"kl4ha4", TUI_PANEL_KL4HA4, 0x04400A, 0x8, ResetLine::gpio_3b, expected::kl4ha4, true},
    {"kl4fa3", TUI_PANEL_KL4FA3, 0x000004, 0x1, ResetLine::gpio_3d, expected::kl4fa3, true},
    {"kl4fa3_zb7", TUI_PANEL_KL4FA3_ZB7, 0x00101A, 0x1, ResetLine::gpio_3d, expected::kl4fa3_zb7, true},
    {"kl4fa3_qv5", TUI_PANEL_KL4FA3_QV5, 0x00000A, 0x1, ResetLine::gpio_3b, expected::kl4fa3_qv5, true},
    {"kl4fa3_jx5", TUI_PANEL_KL4FA3_JX5, 0x00100A, 0x1, ResetLine::gpio_3b, expected::kl4fa3_jx5, true},
    {"kl4fa5", TUI_PANEL_KL4FA5, 0x00111E, 0x1, ResetLine::gpio_3b, expected::kl4fa5, true},
    {"klfe01", TUI_PANEL_KLFE01, 0x00402A, 0x1, ResetLine::gpio_3d, expected::klfe01, false},
    {"rm5120", TUI_PANEL_RM5120, 0xC00408, 0x1, ResetLine::none, expected::rm5120, true},
    {"tq3310", TUI_PANEL_TQ3310, 0x000408, 0x1, ResetLine::none, expected::tq3310, true},
};

class EveryPanel : public PanelTest, public testing::WithParamInterface<PanelCase> {};

// The level follows command 0x51 with its high byte first, and the casts keep its low 16 bits:
// 1023 gives 0x03, 0xFF.
expected::Rows brightness_row(uint32_t level) {
    return {{0x39, {0x51, static_cast<uint8_t>(level >> 8), static_cast<uint8_t>(level)}}};
}

TEST_P(EveryPanel, InitBrightnessEnableAndDisableReachThePanelAsItsTablesSay) {
    const PanelCase &c = GetParam();
    bring_up(c);
    const panel_config &cfg = config();
    expected::Operations ops = c.expected();

    ASSERT_EQ(cfg.init(&ctx), 0);
    // Each expect_rows call covers what arrived since the one before it, so the init rows are not
    // expected again below. The current time is passed so that the delay after the last row is
    // checked as well.
    expect_rows(expected::for_mask(ops.init, c.rev_mask), trusty_sim::now_ns());
    uint32_t level = cfg.max_brightness >> 1;
    ASSERT_EQ(cfg.set_brightness(&ctx, static_cast<int>(level)), 0);
    ASSERT_EQ(cfg.enable(&ctx), 0);
    // Brightness and enable are checked as one sequence, in the order of the calls. The enable
    // rows are not filtered by mask, unlike those of init and disable.
    expect_rows(expected::concat({brightness_row(level), ops.enable}), trusty_sim::now_ns());

    // Matching packets show only what was sent; the model's state shows that they woke the panel
    // and switched the display on.
    display_hw::PanelState s = panel->state();
    EXPECT_TRUE(s.reset_released);
    EXPECT_TRUE(s.awake);
    EXPECT_TRUE(s.display_on);
    EXPECT_TRUE(s.tearing_effect_on);
    EXPECT_EQ(s.brightness, level);
    EXPECT_EQ(s.compression_on, panel->family()->compressed());
    // What its compressed frames must be: from its parameter set, or the vt2940's registers.
    EXPECT_EQ(panel->compressed_picture(),
              panel->family()->compressed() ? panel->geometry() : std::optional<display_hw::PictureGeometry>{});
    // Two panels send no parameter set: the vt2940 is set up through registers although it is
    // compressed, and klfe01 has compression off in its record.
    if (c.sends_pps) {
        EXPECT_EQ(s.pps, panel->geometry());
    } else {
        EXPECT_EQ(s.pps, std::nullopt);
    }

    ASSERT_EQ(cfg.disable(&ctx), 0);
    expect_rows(expected::for_mask(ops.disable, c.rev_mask), trusty_sim::now_ns());
    EXPECT_FALSE(panel->state().display_on);
    EXPECT_TRUE(panel->protocol_errors().empty());
    EXPECT_THAT(driver_log(), Not(Contains(HasSubstr("fail"))));
}

INSTANTIATE_TEST_SUITE_P(Panels, EveryPanel, testing::ValuesIn(kPanels),
                         [](const testing::TestParamInfo<PanelCase> &info) { return std::string(info.param.name); });

// A revision other than the one its panel has in kPanels. The mask is written out instead of being
// taken from panel_rev_mask, so a wrong lookup in the driver cannot hide itself.
struct RevisionCase {
    const char *name;
    uint32_t type;
    uint32_t id;
    uint32_t rev_mask;
    const char *unknown_line;  // nullptr for a valid revision
};

class PanelRevision : public PanelTest, public testing::WithParamInterface<RevisionCase> {};

// A type that kPanels lacks gives the first entry, not a failure. TUI_PANEL_KL4HA3_B is such a
// type, as its shared record is listed under TUI_PANEL_KL4HA3, so pass only types that appear in
// the table.
const PanelCase &panel_of(uint32_t type) {
    for (const PanelCase &c : kPanels) {
        if (c.type == type) {
            return c;
        }
    }
    return kPanels[0];
}

// 0x04600A, for example, has bits 13 and 14 set, which is revision 12 with mask 0x40, so the rows
// with that bit are expected. An unknown revision is no error: both operations still return 0,
// send the rows marked for it and log its number.
TEST_P(PanelRevision, InitAndDisableSendTheRowsOfTheRevision) {
    const RevisionCase &r = GetParam();
    // A copy, because the id and mask are replaced while the reset line and the expected rows stay
    // those of the base case.
    PanelCase c = panel_of(r.type);
    c.id = r.id;
    c.rev_mask = r.rev_mask;
    bring_up(c);
    expected::Operations ops = c.expected();

    ASSERT_EQ(config().init(&ctx), 0);
    expect_rows(expected::for_mask(ops.init, r.rev_mask), trusty_sim::now_ns());
    ASSERT_EQ(config().disable(&ctx), 0);
    expect_rows(expected::for_mask(ops.disable, r.rev_mask), trusty_sim::now_ns());
    EXPECT_TRUE(panel->protocol_errors().empty());
    if (r.unknown_line) {
        EXPECT_THAT(log(), Contains(r.unknown_line));
    } else {
        EXPECT_THAT(log(), Not(Contains(HasSubstr("unknown rev"))));
    }
}

INSTANTIATE_TEST_SUITE_P(Revisions, PanelRevision,
                         testing::Values(RevisionCase{"kl4ha4_rev12", TUI_PANEL_KL4HA4, 0x04600A, 0x40, nullptr},
                                         RevisionCase{"kl4ha4_rev10", TUI_PANEL_KL4HA4, 0x04480A, 0x20, nullptr},
                                         RevisionCase{"kl4ha4_rev14_unknown", TUI_PANEL_KL4HA4, 0x07680A, kUnknown,
                                                      "unknown rev from panel (0xe)"},
                                         RevisionCase{"vt2940_rev9", TUI_PANEL_VT2940, 0x044420, 0x10, nullptr},
                                         RevisionCase{"vt2940_rev12", TUI_PANEL_VT2940, 0x046030, 0x40, nullptr},
                                         RevisionCase{"kl4fa3_qv5_rev8", TUI_PANEL_KL4FA3_QV5, 0x00400A, 0x8, nullptr},
                                         RevisionCase{"kl4fa3_qv5_rev28_unknown", TUI_PANEL_KL4FA3_QV5, 0x00F00A,
                                                      kUnknown, "unknown rev from panel (0x1c)"},
                                         RevisionCase{"kl4fa3_group_a", TUI_PANEL_KL4FA3, 0x40041A, 0x2, nullptr},
                                         RevisionCase{"kl4fa3_rev8_no_group", TUI_PANEL_KL4FA3, 0x40402A, 0x8, nullptr},
                                         RevisionCase{"kl4fa3_rev3_unknown", TUI_PANEL_KL4FA3, 0x000C04, kUnknown,
                                                      "unknown rev from panel (0x3)"},
                                         RevisionCase{"kl4fa5_rev4_unknown", TUI_PANEL_KL4FA5, 0x80202E, kUnknown,
                                                      "unknown rev from panel (0x4)"}),
                         [](const testing::TestParamInfo<RevisionCase> &info) { return std::string(info.param.name); });

// The counts the tables give for these revisions, apart from the expected rows themselves.
TEST(PanelRevisionCounts, RowCountsOfTheTablesForTheirRevisions) {
    // The first five counts are of all rows, the others of rows left after filtering. For kl4fa3
    // the filter keeps 28 rows for mask 0x1, 26 for 0x2 and 23 for an unknown revision, so a
    // filter that ignored the mask would fail here.
    EXPECT_EQ(expected::vt2940().init.size(), 64u);
    EXPECT_EQ(expected::kl4ha4().init.size(), 48u);
    EXPECT_EQ(expected::kl4fa3_qv5().init.size(), 46u);
    EXPECT_EQ(expected::kl4fa3_jx5().init.size(), 39u);
    EXPECT_EQ(expected::kl4fa5().init.size(), 19u);
    EXPECT_EQ(expected::for_mask(expected::kl4fa3().init, 0x1).size(), 28u);
    EXPECT_EQ(expected::for_mask(expected::kl4fa3().init, 0x2).size(), 26u);
    EXPECT_EQ(expected::for_mask(expected::kl4fa3().init, kUnknown).size(), 23u);
    EXPECT_EQ(expected::for_mask(expected::kl4ha4().disable, kUnknown).size(), 2u);
}

}  // namespace

namespace {

using PanelReset = PanelTest;

// Region and offset locate the GPIO word that holds the reset line, and the region has to agree
// with the ResetLine of the type's entry in kPanels.
struct ResetCase {
    uint32_t type;
    uint32_t region;
    uint32_t offset;
    const char *inited_line;
};
const ResetCase kResetCases[] = {
    {TUI_PANEL_KL4HA2, 0x3D, 0x84, "kl4ha2_lcd_reset inited"},
    {TUI_PANEL_KL4FA5, 0x3B, 0x24, "kl4fa5_lcd_reset inited"},
};

TEST_F(PanelReset, LowLineIsPulsedSixSixElevenMillisecondsKeepingTheOtherBits) {
    for (const ResetCase &r : kResetCases) {
        bring_up(panel_of(r.type));
        // The reset line is bit 1. 0x5 leaves it low with bits 0 and 2 set, and the 0x7 expected
        // at the end is those two bits plus the raised line; a driver that wrote the whole word
        // would lose them.
        hw->gpio(r.region).set_word(r.offset, 0x5);
        uint64_t t0 = trusty_sim::now_ns();
        ASSERT_EQ(config().init(&ctx), 0);
        std::vector<display_hw::LineEdge> edges = panel->reset_edges();
        ASSERT_EQ(edges.size(), 4u);  // the low level it was attached with, then the pulse
        // The line goes high at once, low after 6 ms and high again after another 6. The first
        // packet follows 11 ms later, 23 ms after the start, which gives the panel time to come
        // out of reset.
        EXPECT_EQ(edges[1].time_ns, t0);
        EXPECT_TRUE(edges[1].high);
        EXPECT_EQ(edges[2].time_ns, t0 + 6'000'000);
        EXPECT_FALSE(edges[2].high);
        EXPECT_EQ(edges[3].time_ns, t0 + 12'000'000);
        EXPECT_TRUE(edges[3].high);
        EXPECT_EQ(panel->packets().front().time_ns, t0 + 23'000'000);
        EXPECT_EQ(hw->gpio(r.region).word(r.offset), 0x7u);
        EXPECT_THAT(log(), Not(Contains(r.inited_line)));
        // The next pass brings up another panel, so the link is taken down first.
        tui_dsim_deinit(&ctx);
    }
}

TEST_F(PanelReset, HighLineIsLeftAloneAndTheInitGoesOn) {
    for (const ResetCase &r : kResetCases) {
        bring_up(panel_of(r.type), true);
        // 0xA has bit 1 set, so the line is already high. The driver must then skip the pulse and
        // its waits: the word stays the same and the first packet leaves at t0.
        hw->gpio(r.region).set_word(r.offset, 0xA);
        uint64_t t0 = trusty_sim::now_ns();
        ASSERT_EQ(config().init(&ctx), 0);
        EXPECT_TRUE(panel->reset_edges().empty());
        EXPECT_EQ(hw->gpio(r.region).word(r.offset), 0xAu);
        EXPECT_EQ(panel->packets().front().time_ns, t0);
        EXPECT_THAT(log(), Contains(r.inited_line));
        tui_dsim_deinit(&ctx);
    }
}

enum class Op { init, enable, disable, brightness };

// One packet lost at a chosen step, and what the driver must return and log. log_tail holds only
// the last lines, so whatever the driver logs before them is not compared.
struct FailureCase {
    const char *name;
    uint32_t type;
    Op op;
    size_t lost;  // packets of the operation sent before the lost one
    int rc;
    std::vector<std::string> log_tail;
};

class PanelFailure : public PanelTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(PanelFailure, LostPacketGivesTheStepsMessageAndThePanelsLine) {
    const FailureCase &f = GetParam();
    const PanelCase &c = panel_of(f.type);
    bring_up(c);
    // The other operations run on an initialised panel. The log is cleared, the packets counted
    // and the loss armed only after this init, so that f.lost counts from the start of the
    // operation under test.
    if (f.op != Op::init) {
        ASSERT_EQ(config().init(&ctx), 0);
    }
    app.clear_log();
    size_t before = panel->packets().size();
    hw->dsim(0).lose_packet(f.lost);
    int rc = 0;
    switch (f.op) {
    case Op::init:
        rc = config().init(&ctx);
        break;
    case Op::enable:
        rc = config().enable(&ctx);
        break;
    case Op::disable:
        rc = config().disable(&ctx);
        break;
    case Op::brightness:
        rc = config().set_brightness(&ctx, 100);
        break;
    }
    EXPECT_EQ(rc, f.rc);
    std::vector<std::string> lines = driver_log();
    // Stops the test before the subtraction below could move the iterator in front of the first
    // line.
    ASSERT_GE(lines.size(), f.log_tail.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(f.log_tail.size()), lines.end()), f.log_tail);
    // A result of 0 means the driver logged the loss and went on. Both such cases are inits, so
    // the init rows give the total: kl4fa3 has 28 for its mask and 27 must arrive. With any other
    // result the driver stopped at the lost packet, and only the f.lost packets before it arrived.
    if (f.rc == 0) {
        // Only the lost packet is missing.
        size_t all = expected::for_mask(c.expected().init, c.rev_mask).size();
        EXPECT_EQ(panel->packets().size() - before, all - 1);
    } else {
        EXPECT_EQ(panel->packets().size() - before, f.lost);
    }
}

// Messages are compared whole, so each must match the driver's text to the letter, including the
// function name it prints: kl4fa3_zb7 reports failures under kl4fa3 names. Where a message gives a
// row number, that is the row's index in the table; it equals lost in these cases because none of
// the rows before it was skipped.
INSTANTIATE_TEST_SUITE_P(
    Failures, PanelFailure,
    testing::Values(
        FailureCase{"kl4ha2_key_on",
                    TUI_PANEL_KL4HA2,
                    Op::init,
                    0,
                    -1,
                    {"fail to write cmd_seq_test_key_on_f0.", "failed to do kl4ha2_lcd_init()"}},
        FailureCase{"kl4ha2_pps",
                    TUI_PANEL_KL4HA2_B,
                    Op::init,
                    3,
                    -1,
                    {"fail to write cmd_seq_pps_slice2.", "failed to do kl4ha2_lcd_init()"}},
        FailureCase{"kl4ha3_sleep_out",
                    TUI_PANEL_KL4HA3,
                    Op::init,
                    2,
                    -1,
                    {"fail to send cmd_seq_sleep_out.", "failed to do kl4ha3_lcd_init()"}},
        FailureCase{"kl4fa3_global_para_00_only_logged",
                    TUI_PANEL_KL4FA3,
                    Op::init,
                    17,
                    0,
                    {"fail to write cmd_SEQ_GLOBAL_PARA_00.", "kl4fa3_lcd_init -"}},
        FailureCase{"kl4fa3_zb7_global_para_00_only_logged",
                    TUI_PANEL_KL4FA3_ZB7,
                    Op::init,
                    15,
                    0,
                    {"fail to write cmd_SEQ_GLOBAL_PARA_00.", "kl4fa3_zb7_lcd_init -"}},
        FailureCase{"kl4fa3_zb7_sleep_out",
                    TUI_PANEL_KL4FA3_ZB7,
                    Op::init,
                    0,
                    -1,
                    {"fail to send cmd_seq_sleep_out.", "failed to do kl4fa3_lcd_init()"}},
        FailureCase{"klfe01_write_ctrl",
                    TUI_PANEL_KLFE01,
                    Op::init,
                    9,
                    -1,
                    {"fail to send cmd_seq_set_write_ctrl_disp command.", "failed to do klfe01_lcd_init()"}},
        FailureCase{"rm5120_pps",
                    TUI_PANEL_RM5120,
                    Op::init,
                    1,
                    -1,
                    {"fail to write cmd_seq_pps_setting.", "failed to do rm5120_lcd_init()"}},
        FailureCase{"tq3310_dimming",
                    TUI_PANEL_TQ3310,
                    Op::init,
                    13,
                    -1,
                    {"fail to send cmd_seq_dimming_ctrl command.", "failed to do tq3310_lcd_init()"}},
        FailureCase{"kl4fa5_table_row",
                    TUI_PANEL_KL4FA5,
                    Op::init,
                    15,
                    -1,
                    {"fail to write 15 cmd.", "kl4fa5_lcd_init -", "failed to do kl4fa5_lcd_init()"}},
        FailureCase{"kl4ha4_enable",
                    TUI_PANEL_KL4HA4,
                    Op::enable,
                    0,
                    -1,
                    {"fail to write 0 cmd.", "failed to do kl4ha4_lcd_enable_ombrix()"}},
        FailureCase{"vt2940_disable",
                    TUI_PANEL_VT2940,
                    Op::disable,
                    1,
                    -1,
                    {"fail to write 1 cmd.", "failed to do vt2940_lcd_disable_ombrix()"}},
        FailureCase{"kl4fa3_zb7_enable",
                    TUI_PANEL_KL4FA3_ZB7,
                    Op::enable,
                    0,
                    -1,
                    {"fail to send cmd_seq_display_on.", "failed to do kl4fa3_lcd_enable_ombrix()"}},
        FailureCase{"klfe01_disable",
                    TUI_PANEL_KLFE01,
                    Op::disable,
                    0,
                    -1,
                    {"fail to send cmd_seq_display_off.", "failed to do klfe01_lcd_disble_ombrix()"}},
        FailureCase{"rm5120_brightness",
                    TUI_PANEL_RM5120,
                    Op::brightness,
                    0,
                    -1,
                    {"fail to send SEQ_SET_BRIGHTNESS command.", "failed to do rm5120_lcd_set_brightness()"}}),
    [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// 0x12345 does not fit in 16 bits: the top digit is dropped, 0x23 and 0x45 are sent, and the panel
// ends up at 0x2345. No init is needed first, as the command itself is what is tested.
TEST_F(PanelTest, BrightnessIsSentHighByteFirstFromTheLow16Bits) {
    bring_up(panel_of(TUI_PANEL_KL4HA2), true);
    const std::pair<int, expected::Rows> cases[] = {
        {1023, {{0x39, {0x51, 0x03, 0xFF}}}},
        {2047, {{0x39, {0x51, 0x07, 0xFF}}}},
        {0x12345, {{0x39, {0x51, 0x23, 0x45}}}},
    };
    for (const auto &[level, rows] : cases) {
        ASSERT_EQ(kl4ha2_lcd_set_brightness(&ctx, level), 0);
        expect_rows(rows, trusty_sim::now_ns());
        EXPECT_EQ(panel->state().brightness, level & 0xFFFF);
    }
}

// kl4ha2_lcd_init serves two records, 1080x2340 and 1440x3040, and receives the record as an
// argument. Any other has to be refused before the first packet, or the panel would be set up for
// the wrong geometry.
TEST_F(PanelTest, Kl4ha2InitRefusesARecordThatIsNotOneOfItsOwn) {
    bring_up(panel_of(TUI_PANEL_KL4HA2));
    EXPECT_EQ(kl4ha2_lcd_init(&ctx, panel_config_table[TUI_PANEL_KLFE01]), -1);
    EXPECT_THAT(log(), ElementsAre("kl4ha2_lcd_init +", "unsupported panel"));
    EXPECT_TRUE(panel->packets().empty());
}

}  // namespace
