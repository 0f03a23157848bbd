// What the DSI host lets across the link the driver brought up: only a link that is fully up
// sends, a long packet takes exactly its words from the payload FIFO, and a panel answers only
// a read that hands it the bus.
#include <functional>
#include <string>

#include "dsi_link_fixture.h"
#include "mmio.h"
#include "sq410/dsim_packet.h"
#include "trusty_sim/api.h"

namespace {

using display_hw::DsimErrorKind;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t DSIM_SWRST = 0x04;
constexpr uint32_t DSIM_STATUS = 0x1C;
constexpr uint32_t DSIM_CLK_CTRL = 0x20;
constexpr uint32_t DSIM_TIMEOUT = 0x28;
constexpr uint32_t DSIM_CONFIG = 0x4C;
constexpr uint32_t DSIM_INTSRC = 0x50;
constexpr uint32_t DSIM_PKTHDR = 0x58;
constexpr uint32_t DSIM_PAYLOAD = 0x5C;
constexpr uint32_t HS_READY = 1u << 10;

// Steps through a byte pointer because the offsets count bytes, not words.
volatile uint8_t *at(void *regs, uint32_t offset) { return static_cast<volatile uint8_t *>(regs) + offset; }

// Starts from a link the driver has brought up, then goes around the driver: the helpers use its
// own mappings to reach the host registers directly, so a test can form packets and link states
// that the driver's calls would not produce.
class DsimLinkStateTest : public DsiLinkUpTest {
protected:
    void dsim_write(uint32_t offset, uint32_t value) { mmio_write_32(at(ctx.dsi_regs, offset), value); }
    uint32_t dsim_read(uint32_t offset) { return mmio_read_32(at(ctx.dsi_regs, offset)); }
    // Hands over the error kinds in the order they were recorded and clears them, so a second call
    // reports only what came later.
    std::vector<DsimErrorKind> error_kinds() {
        std::vector<DsimErrorKind> out;
        for (const display_hw::DsimError &e : hw->dsim(0).protocol_errors()) {
            out.push_back(e.kind);
        }
        hw->dsim(0).clear_protocol_errors();
        return out;
    }
};

// Reads, changes and writes back, so the other bits keep what the bring-up gave them; a mask of
// ~0u clears the whole word. The base is a parameter because the cases change the host, the D-PHY
// and the system registers.
void clear_bits(void *regs, uint32_t offset, uint32_t bits) {
    mmio_write_32(at(regs, offset), mmio_read_32(at(regs, offset)) & ~bits);
}
void set_bits(void *regs, uint32_t offset, uint32_t bits) {
    mmio_write_32(at(regs, offset), mmio_read_32(at(regs, offset)) | bits);
}

struct LinkCase {
    // Also becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char *what;
    // Runs after the bring-up has succeeded, so it breaks a working link rather than stopping one
    // from coming up.
    std::function<void(display_hw::DisplayHw &, const tui_dsim_ctx &)> arm;
    std::optional<DsimErrorKind> error;  // none: the link is up
};

class DsimLinkUpTest : public DsimLinkStateTest, public testing::WithParamInterface<LinkCase> {};

// Each case undoes one thing the bring-up did: the packet is refused and named, nothing reaches
// the panel, the driver sees no packet-sent, and the host does not report high speed.
TEST_P(DsimLinkUpTest, PacketAndHighSpeedNeedTheWholeBringUp) {
    const LinkCase &c = GetParam();
    c.arm(*hw, ctx);
    trusty::trusty_nanosleep(0, 0, 100'000);  // past every settle time
    const bool up = !c.error;
    // The driver waits for packet-sent, so a packet the host refuses ends in that wait's timeout,
    // -110, and not in an error of its own.
    EXPECT_EQ(tui_dsim_write_data(&ctx, 0x05, 0x29, 0), up ? 0 : -110);
    EXPECT_EQ(received().size(), up ? 1u : 0u);
    EXPECT_EQ(dsim_read(DSIM_STATUS) & HS_READY, up ? HS_READY : 0u);
    EXPECT_EQ(hw->dsim(0).hs_clock_running(), up);
    std::vector<DsimErrorKind> expected;
    // A link that is up must record no error at all, so the expected list stays empty for it.
    if (c.error) {
        expected.push_back(*c.error);
    }
    EXPECT_EQ(error_kinds(), expected);
}

// The scaler 1 for the kl4ha2's 3 asks the PLL for 2600 Mbps.
INSTANTIATE_TEST_SUITE_P(
    Conditions, DsimLinkUpTest,
    testing::Values(
        LinkCase{"up", [](auto &, auto &) {}, std::nullopt},
        LinkCase{"software_reset_not_done",
                 [](display_hw::DisplayHw &hw, const tui_dsim_ctx &ctx) {
                     hw.dsim(0).hold_reset(true);
                     mmio_write_32(at(ctx.dsi_regs, DSIM_SWRST), 1);
                 },
                 DsimErrorKind::link_not_reset},
        LinkCase{"clock_lane_off_in_the_host",
                 [](auto &, const tui_dsim_ctx &ctx) { clear_bits(ctx.dsi_regs, DSIM_CONFIG, 1u << 0); },
                 DsimErrorKind::lanes_disabled},
        LinkCase{"last_data_lane_off_in_the_host",
                 [](auto &, const tui_dsim_ctx &ctx) { clear_bits(ctx.dsi_regs, DSIM_CONFIG, 1u << 4); },
                 DsimErrorKind::lanes_disabled},
        LinkCase{"pll_unlocked", [](display_hw::DisplayHw &hw, auto &) { hw.dphy(0).hold_pll_unlocked(true); },
                 DsimErrorKind::pll_unlocked},
        LinkCase{"pll_above_2500_mbps", [](auto &, const tui_dsim_ctx &ctx) { clear_bits(ctx.dphy_regs, 0, 0x600); },
                 DsimErrorKind::pll_unlocked},
        LinkCase{"clock_lane_off_in_the_phy",
                 [](auto &, const tui_dsim_ctx &ctx) { clear_bits(ctx.dphy_regs, 0x200, ~0u); },
                 DsimErrorKind::phy_lanes_not_ready},
        LinkCase{"last_data_lane_off_in_the_phy",
                 [](auto &, const tui_dsim_ctx &ctx) { clear_bits(ctx.dphy_regs, 0x600, ~0u); },
                 DsimErrorKind::phy_lanes_not_ready},
        LinkCase{"phy_held_in_reset",
                 [](auto &, const tui_dsim_ctx &ctx) { clear_bits(ctx.sysreg_regs, 0x08, 1u << 0); },
                 DsimErrorKind::phy_not_released},
        LinkCase{"phy_not_selected", [](auto &, const tui_dsim_ctx &ctx) { set_bits(ctx.sysreg_regs, 0x08, 1u << 4); },
                 DsimErrorKind::phy_not_released}),
    [](const testing::TestParamInfo<LinkCase> &info) { return info.param.what; });

struct EscapeCase {
    uint32_t divider;  // of the 40.6 MHz word clock at 650 Mbps
    bool sent;
};

class DsimEscapeClockTest : public DsimLinkStateTest, public testing::WithParamInterface<EscapeCase> {};

// Commands and reads go in low power, on the escape clock: outside 7 to 20 MHz none of them
// reaches the panel, while high speed stays up.
TEST_P(DsimEscapeClockTest, LowPowerTrafficNeedsAnEscapeClockOf7To20Mhz) {
    const EscapeCase &c = GetParam();
    dsim_write(DSIM_CLK_CTRL, (dsim_read(DSIM_CLK_CTRL) & ~0xFFu) | c.divider);
    EXPECT_EQ(tui_dsim_write_data(&ctx, 0x05, 0x29, 0), c.sent ? 0 : -110);
    uint8_t id[3] = {};
    EXPECT_EQ(tui_dsim_read_data(&ctx, 0x06, 0x04, 3, id), c.sent ? 3 : -110);
    EXPECT_EQ(received().size(), c.sent ? 3u : 0u);
    EXPECT_TRUE(hw->dsim(0).hs_clock_running());
    const std::vector<DsimErrorKind> refused(3, DsimErrorKind::escape_clock_out_of_range);
    EXPECT_EQ(error_kinds(), c.sent ? std::vector<DsimErrorKind>{} : refused);
}

INSTANTIATE_TEST_SUITE_P(Dividers, DsimEscapeClockTest,
                         testing::Values(EscapeCase{0, false}, EscapeCase{1, false}, EscapeCase{2, true},
                                         EscapeCase{5, true}, EscapeCase{6, false}),
                         [](const testing::TestParamInfo<EscapeCase> &info) {
                             return "divider" + std::to_string(info.param.divider);
                         });

struct TimeoutCase {
    const char *what;
    uint32_t timeouts;  // DSIM 0x28
    uint64_t answer_delay_ns;
    uint32_t status;  // what the host raises for the read
};

// A read's answer lands only within the turnaround timeout (255 escape cycles: 12.55 us here)
// and, while it arrives at two cycles a bit, the receive timeout; past either the host raises
// that timeout instead.
TEST_F(DsimLinkStateTest, AnswerLandsOnlyWithinTheHostsTimeouts) {
    const TimeoutCase cases[] = {
        {"in time", 0xFFFFFF, 12'000, display_hw::Dsim::kIntRxDataDone},
        {"after the turnaround timeout", 0xFFFFFF, 13'000, display_hw::Dsim::kIntTurnaroundTimeout},
        {"no turnaround timeout", 0x00FFFF, 0, display_hw::Dsim::kIntTurnaroundTimeout},
        // The answer to a read of one byte: header, byte and checksum, 7 bytes or 112 cycles.
        {"receive timeout one cycle long enough", 0xFF0071, 0, display_hw::Dsim::kIntRxDataDone},
        {"receive timeout as long as the answer", 0xFF0070, 0, display_hw::Dsim::kIntReceiveTimeout},
        {"no receive timeout", 0xFF0000, 0, display_hw::Dsim::kIntReceiveTimeout},
    };
    for (const TimeoutCase &c : cases) {
        SCOPED_TRACE(c.what);
        dsim_write(DSIM_TIMEOUT, c.timeouts);
        panel->set_answer_delay_ns(c.answer_delay_ns);
        dsim_write(DSIM_INTSRC, ~0u);
        dsim_write(DSIM_PKTHDR, 0x0406u | 1u << 24);
        trusty::trusty_nanosleep(0, 0, 1'000'000);
        const uint32_t read_status = display_hw::Dsim::kIntRxDataDone | display_hw::Dsim::kIntTurnaroundTimeout |
                                     display_hw::Dsim::kIntReceiveTimeout;
        EXPECT_EQ(dsim_read(DSIM_INTSRC) & read_status, c.status);
        EXPECT_EQ(hw->dsim(0).rx_fifo_words() != 0, c.status == display_hw::Dsim::kIntRxDataDone);
        while (hw->dsim(0).rx_fifo_words() != 0) {
            dsim_read(0x60);
        }
    }
}

// One long packet of the steps: the payload words written before its header, then its length.
struct FifoStep {
    std::vector<uint32_t> words;
    uint16_t length;
};

// The steps of a case run on one link without a clean-up between them, so words left in the FIFO
// by one step carry over to the next. That is what the cases about surplus and missing words rely
// on.
struct FifoCase {
    const char *what;
    std::vector<FifoStep> steps;
    std::vector<Bytes> sent;  // as the panel received them
    std::vector<DsimErrorKind> errors;
};

class DsimPayloadFifoTest : public DsimLinkStateTest, public testing::WithParamInterface<FifoCase> {};

TEST_P(DsimPayloadFifoTest, HeaderTakesExactlyItsWords) {
    const FifoCase &c = GetParam();
    for (const FifoStep &s : c.steps) {
        for (uint32_t w : s.words) {
            dsim_write(DSIM_PAYLOAD, w);
        }
        // The data type sits in the low byte and the byte count starts at bit 8: length 5 gives
        // 0x0539.
        dsim_write(DSIM_PKTHDR, 0x39u | uint32_t{s.length} << 8);
        trusty::trusty_nanosleep(0, 0, 1'000'000);
    }
    EXPECT_EQ(received(), c.sent);
    EXPECT_EQ(error_kinds(), c.errors);
}

// Words are sent low byte first and a packet takes its length rounded up to whole words. Five
// bytes take 0x04030201 and 0xEEEEEE05, and the three 0xEE bytes are dropped. In the surplus case
// each 4-byte header takes one word, so 0x08070605 waits and goes out before 0x0C0B0A09, whose
// first two bytes fill the last packet. With words missing, a 5-byte header finds one word instead
// of two: nothing is sent, and that word is gone too, because the next packet carries 5 to 8.
INSTANTIATE_TEST_SUITE_P(
    Steps, DsimPayloadFifoTest,
    testing::Values(FifoCase{"last_word_padded", {{{0x04030201, 0xEEEEEE05}, 5}}, {{0x39, 1, 2, 3, 4, 5}}, {}},
                    FifoCase{"surplus_leads_the_next_packet",
                             {{{0x04030201, 0x08070605}, 4}, {{0x0C0B0A09}, 4}, {{}, 2}},
                             {{0x39, 1, 2, 3, 4}, {0x39, 5, 6, 7, 8}, {0x39, 9, 10}},
                             {}},
                    FifoCase{
                        "empty_packet_takes_no_word", {{{0x04030201}, 0}, {{}, 4}}, {{0x39}, {0x39, 1, 2, 3, 4}}, {}},
                    FifoCase{"words_missing",
                             {{{0x04030201}, 5}, {{0x08070605}, 4}},
                             {{0x39, 5, 6, 7, 8}},
                             {DsimErrorKind::payload_missing}}),
    [](const testing::TestParamInfo<FifoCase> &info) { return info.param.what; });

// A short packet between long ones leaves the payload FIFO as it was.
TEST_F(DsimLinkStateTest, ShortPacketTakesNoPayloadWord) {
    dsim_write(DSIM_PAYLOAD, 0x04030201);
    // 0x2905 is type 0x05 with parameter 0x29, and 0x0439 is type 0x39 with length 4. If the short
    // packet took a word, the long one would find the FIFO empty.
    dsim_write(DSIM_PKTHDR, 0x2905);
    dsim_write(DSIM_PKTHDR, 0x0439);
    EXPECT_EQ(received(), (std::vector<Bytes>{{0x05, 0x29, 0}, {0x39, 1, 2, 3, 4}}));
}

// A read request reaches the panel either way; its answer comes only after the bus turnaround.
TEST_F(DsimLinkStateTest, PanelAnswersOnlyAReadThatHandsItTheBus) {
    // The round without turnaround has to come first: nothing here drains the receive FIFO, so an
    // answer from the other round would still be in it.
    for (bool turnaround : {false, true}) {
        SCOPED_TRACE(turnaround ? "turnaround" : "no turnaround");
        panel->clear_packets();
        // Acknowledges what is pending, so that the receive-done bit read below belongs to this
        // request.
        dsim_write(DSIM_INTSRC, ~0u);
        // Type 0x06 with parameter 0x04; bit 24 is what hands the bus to the panel.
        dsim_write(DSIM_PKTHDR, 0x0406u | (turnaround ? 1u << 24 : 0));
        trusty::trusty_nanosleep(0, 0, 1'000'000);
        EXPECT_EQ(received(), (std::vector<Bytes>{{0x06, 0x04, 0}}));
        EXPECT_EQ((dsim_read(DSIM_INTSRC) & display_hw::Dsim::kIntRxDataDone) != 0, turnaround);
        EXPECT_EQ(hw->dsim(0).rx_fifo_words() != 0, turnaround);
    }
}

}  // namespace
