/*
 * Sends DSI packets through the driver's write and read calls to a simulated host and panel, then
 * checks the return code, the host's registers, the bytes the panel got and the log. Three tables
 * feed parameterized tests: packets to write, panel responses to a read, and single bits of an
 * error report. Tests set up faults or answers on the models first and then make one driver call,
 * so a result can be traced to one cause. Time is simulated, which lets timeouts and packet times
 * be compared exactly.
 */
#include <cstdio>
#include <functional>
#include <string>

#include "dsi_link_fixture.h"
#include "mmio.h"
#include "sq410/dsim_packet.h"
#include "trusty_sim/hw_model.h"

namespace {

using display_hw::DsiPacket;
using display_hw::DsiPanel;
using Bytes = std::vector<uint8_t>;

class DsimPacketTest : public DsiLinkUpTest {
protected:
    // Asks for three bytes with packet type 0x06 and command 0x04. The result is the driver's own:
    // the byte count of a long response, 0 for a short one or a report without errors, or a
    // negative code. The array reference admits only a buffer of exactly three bytes, matching the
    // count passed.
    int read_id(uint8_t (&buf)[3]) { return tui_dsim_read_data(&ctx, 0x06, 0x04, 3, buf); }
};

using DsimProbeTest = DsiLinkTest;

// Brings the link up itself for each table entry, even entries on link 0 and odd ones on link 1,
// so one id is read on one link only.
TEST_F(DsimProbeTest, EveryIdOfThePanelTableIsReadOnEitherLink) {
    for (size_t i = 0; i < PANEL_ID_TABLE_COUNT; i++) {
        uint32_t id = panel_id_table[i].id;
        uint32_t link = i % 2;
        hw->attach_panel(link, id);
        ASSERT_EQ(init(link), 0);
        uint8_t buf[3] = {};
        EXPECT_EQ(tui_dsim_read_data(&ctx, 0x06, 0x04, 3, buf), 3) << std::hex << id;
        // The id arrives low byte first: 0x3A, 0x84, 0x43 make 0x43843A.
        EXPECT_EQ(buf[0] | buf[1] << 8 | buf[2] << 16, static_cast<int>(id)) << std::hex << id;
        // The context is reused by the next round, so its register mappings must all be gone
        // before another init.
        tui_dsim_deinit(&ctx);
        EXPECT_EQ(mappings(), 0u);
    }
}

TEST_F(DsimPacketTest, ReadAnsweredAtOnceKeepsItsPendingBit) {
    // With no delay the answer may already be pending when the driver begins to wait. Clearing the
    // interrupt status after the request went out would lose it, and the read would time out
    // instead of returning 3.
    panel->set_answer_delay_ns(0);
    uint8_t buf[3] = {};
    ASSERT_EQ(read_id(buf), 3);
    EXPECT_EQ(buf[0] | buf[1] << 8 | buf[2] << 16, static_cast<int>(kPanelId));
    // The maximum return size goes first, then the read request.
    EXPECT_THAT(received(), ElementsAre(Bytes{0x37, 3, 0}, Bytes{0x06, 0x04, 0}));
    // The driver has to drain the response completely; a word left here would be taken for the
    // start of the next response.
    EXPECT_EQ(hw->dsim(0).rx_fifo_words(), 0u);
}

// One write and everything it should leave behind. Short packets use data and len as their two
// parameter bytes, while long packets take both from payload.
struct WriteCase {
    const char *what;
    uint32_t data_type;
    uint32_t data;
    Bytes payload;  // long packets
    // Second parameter byte rather than a length: 0x7F in the first case ends up in bits 23:16 of
    // the header.
    uint32_t len;   // short packets
    int rc;
    uint32_t header;          // DSIM 0x58 bits 24:0 afterwards
    std::vector<Bytes> sent;  // as the panel received them
    // The complete log of the write, so an empty list demands that the driver stays silent.
    std::vector<std::string> lines;
};

class DsimWriteTest : public DsimPacketTest, public testing::WithParamInterface<WriteCase> {};

TEST_P(DsimWriteTest, Encoding) {
    const WriteCase &c = GetParam();
    // Fills the header register with a known pattern. Bits 31:25 must survive a write, and a
    // refused packet must leave the lower part at 0x123456.
    hw->dsim(0).set_word(0x58, 0xFE000000 | 0x123456);
    // For these two types the data argument is the address of the payload and len its size; for
    // the others both are plain values.
    bool is_long = c.data_type == 0x39 || c.data_type == 0x0A;
    uint64_t data = is_long ? reinterpret_cast<uintptr_t>(c.payload.data()) : c.data;
    uint32_t len = is_long ? static_cast<uint32_t>(c.payload.size()) : c.len;
    EXPECT_EQ(tui_dsim_write_data(&ctx, c.data_type, data, len), c.rc);
    // The header is type, then two bytes: 0x15, 0x51 and 0x7F give 0x7F5115. A long packet has its
    // length there, so five bytes of type 0x39 give 0x0539. A read request also sets bit 24, hence
    // 0x1000406.
    EXPECT_EQ(hw->dsim(0).word(0x58), 0xFE000000 | c.header);
    EXPECT_EQ(received(), c.sent);
    EXPECT_EQ(log(), c.lines);
}

// Five bytes are one more than a 32-bit word, so a copy by words has a single byte left over. The
// values all differ, which exposes a swapped or repeated byte.
const Bytes kFive = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5};

// An empty long packet is valid and still reaches the panel, as its type alone. The last two cases
// are refused with -22: nothing is sent, the header keeps its old value and the log names the type
// in hex.
INSTANTIATE_TEST_SUITE_P(
    Packets, DsimWriteTest,
    testing::Values(
        WriteCase{"dcs_short_with_parameter", 0x15, 0x51, {}, 0x7F, 0, 0x7F5115, {{0x15, 0x51, 0x7F}}, {}},
        WriteCase{"dcs_short", 0x05, 0x29, {}, 0, 0, 0x2905, {{0x05, 0x29, 0}}, {}},
        WriteCase{"compression_mode", 0x07, 0x01, {}, 0, 0, 0x0107, {{0x07, 0x01, 0}}, {}},
        WriteCase{"long_five_bytes", 0x39, 0, kFive, 0, 0, 0x0539, {{0x39, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5}}, {}},
        WriteCase{"long_empty", 0x39, 0, {}, 0, 0, 0x0039, {{0x39}}, {}},
        WriteCase{"picture_parameter_set", 0x0A, 0, {1, 2, 3, 4}, 0, 0, 0x040A, {{0x0A, 1, 2, 3, 4}}, {}},
        WriteCase{"read_request", 0x06, 0x04, {}, 0, 0, 0x1000406, {{0x06, 0x04, 0}}, {}},
        WriteCase{"above_the_range", 0x3A, 0x11, {}, 0, -22, 0x123456, {}, {"data id 3a is not supported."}},
        WriteCase{"not_a_host_type", 0x01, 0x11, {}, 0, -22, 0x123456, {}, {"data id 1 is not supported."}}),
    [](const testing::TestParamInfo<WriteCase> &info) { return info.param.what; });

TEST_F(DsimPacketTest, PacketNeverReportedSentTimesOutAfterFiftyPolls) {
    // The host model never raises packet-sent, so the driver's wait can end only by its own limit.
    hw->dsim(0).hold_packet_sent(true);
    uint64_t start = trusty_sim::now_ns();
    EXPECT_EQ(tui_dsim_write_data(&ctx, 0x15, 0x51, 0x7F), -110);
    // Fifty polls of 1 ms are 50,000,000 ns. The comparison can be exact because only simulated
    // sleeps move this clock.
    EXPECT_EQ(trusty_sim::now_ns() - start, 50'000'000u);
    EXPECT_THAT(log(), ElementsAre("timeout!! wait for DSIM interrupt (0x0)", "MIPI DSIM (id=21) write Timeout! 0x51"));
}

TEST_F(DsimPacketTest, LongPacketAboveItsLengthFieldIsRefused) {
    // 0x10000 is the first size that does not fit the 16-bit length field; cut to 16 bits it would
    // be announced as 0.
    Bytes big(0x10000, 0);
    EXPECT_EQ(tui_dsim_write_data(&ctx, 0x39, reinterpret_cast<uintptr_t>(big.data()), 0x10000), -22);
    EXPECT_TRUE(received().empty());
}

TEST_F(DsimPacketTest, ContextThatIsNotUpTouchesNoRegister) {
    tui_dsim_deinit(&ctx);
    // Drops what the teardown logged, so the empty log checked below speaks for the two refused
    // calls alone.
    app.clear_log();
    uint8_t buf[3] = {};
    // Its regions are unmapped: a register access would fault.
    EXPECT_EQ(tui_dsim_write_data(&ctx, 0x05, 0x29, 0), -19);
    EXPECT_EQ(tui_dsim_read_data(&ctx, 0x06, 0x04, 3, buf), -19);
    EXPECT_TRUE(received().empty());
    EXPECT_TRUE(log().empty());
    // Brings the link up again, so that the test ends in the state in which the fixture handed it
    // over.
    ASSERT_EQ(init(), 0);
}

// One way for the panel or host to respond to a three-byte read, with the outcome the caller sees.
struct ReadCase {
    const char *what;
    // Runs with the link already up, just before the read, and changes either the host model or
    // the panel.
    std::function<void(display_hw::DisplayHw &, DsiPanel &)> arm;
    // Positive only for long responses, where it counts the bytes copied. Short responses give 0
    // although they fill the buffer, so 0 does not mean that nothing came.
    int rc;
    // All three bytes after the read; 0xEE marks one the driver did not write.
    Bytes buffer;
    std::vector<std::string> errors;  // error lines of the read, in order
};

class DsimReadTest : public DsimPacketTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(DsimReadTest, Response) {
    const ReadCase &c = GetParam();
    c.arm(*hw, *panel);
    // The fill value separates untouched bytes from zeros the driver stored. A long answer of two
    // bytes leaves 3A 84 EE, whereas a short one of two bytes gives 3A 84 00.
    uint8_t buf[3] = {0xEE, 0xEE, 0xEE};
    EXPECT_EQ(read_id(buf), c.rc);
    EXPECT_EQ(Bytes(buf, buf + 3), c.buffer);
    std::vector<std::string> lines = log();
    std::vector<std::string> errors;
    for (const std::string &l : lines) {
        // Drops the lines that merely trace received data or a report without errors; the rest
        // must match in number and order.
        if (l.find("received from LCD") == std::string::npos && l.find("rx fifo :") == std::string::npos &&
            l.find("Non error") == std::string::npos) {
            errors.push_back(l);
        }
    }
    EXPECT_EQ(errors, c.errors);
    // Whatever came back, nothing of it is left for the next read.
    hw->dsim(0).hold_rx_not_empty(false);
    // Applies to failed and oversized responses too: of a nine-byte answer three bytes are copied,
    // yet the other six must also leave the FIFO.
    EXPECT_EQ(hw->dsim(0).rx_fifo_words(), 0u);
}

// Leaves the models alone, so the panel gives its default answer, a long response with its id.
void none(display_hw::DisplayHw &, DsiPanel &) {}

// Expected results follow the response type, then its length. In the error report 0x0101, bits 0
// and 8 each produce a line, and the FIFO word 0x10102 is the report above type byte 0x02. Zeroing
// a timeout field of word 0x28 does not switch that timeout off: 0x00FFFF clears bits 23:16 and
// yields status bit 20, 0xFF0000 clears bits 15:0 and yields bit 21. With a FIFO that never reads
// empty, the buffer is filled but the result is still -16.
INSTANTIATE_TEST_SUITE_P(
    Responses, DsimReadTest,
    testing::Values(
        ReadCase{"dcs_long", none, 3, {0x3A, 0x84, 0x43}, {}},
        ReadCase{"dcs_short_two_bytes", [](auto &, DsiPanel &p) { p.answer_as(0x22, 2); }, 0, {0x3A, 0x84, 0}, {}},
        ReadCase{"generic_short_one_byte", [](auto &, DsiPanel &p) { p.answer_as(0x11, 1); }, 0, {0x3A, 0, 0}, {}},
        ReadCase{
            "long_beyond_count", [](auto &, DsiPanel &p) { p.answer_as(std::nullopt, 9); }, 3, {0x3A, 0x84, 0x43}, {}},
        ReadCase{
            "long_below_count", [](auto &, DsiPanel &p) { p.answer_as(std::nullopt, 2); }, 2, {0x3A, 0x84, 0xEE}, {}},
        ReadCase{"generic_long", [](auto &, DsiPanel &p) { p.answer_as(0x1A); }, 3, {0x3A, 0x84, 0x43}, {}},
        ReadCase{"bytes_of_the_panel_padded",
                 [](auto &, DsiPanel &p) {
                     // Announces four bytes but supplies two, so the panel pads with zeros and the
                     // read takes the first three: 01 02 00.
                     p.answer_as(0x1C, 4, Bytes{0x01, 0x02});
                 },
                 3,
                 {0x01, 0x02, 0x00},
                 {}},
        ReadCase{"end_of_transmission", [](auto &, DsiPanel &p) { p.answer_as(0x08); }, 0, {0xEE, 0xEE, 0xEE}, {}},
        ReadCase{"type_not_decoded",
                 [](auto &, DsiPanel &p) { p.answer_as(0x03); },
                 -22,
                 {0xEE, 0xEE, 0xEE},
                 {"Packet format is invaild."}},
        ReadCase{"report_without_error_bits",
                 [](auto &, DsiPanel &p) { p.answer_error_report(1u << 6); },
                 0,
                 {0xEE, 0xEE, 0xEE},
                 {}},
        ReadCase{"error_report",
                 [](auto &, DsiPanel &p) { p.answer_error_report(0x0101); },
                 -22,
                 {0xEE, 0xEE, 0xEE},
                 {"tui_dsim_reg_rx_err_handler(#0) SoT error!",
                  "tui_dsim_reg_rx_err_handler(#0) ECC error, single-bit(detect and correct)",
                  "tui_dsim_reg_rx_err_handler(#0) (rx_fifo=0x10102) Check DPHY values about HS clk.", "__dsim_dump"}},
        ReadCase{"never_answered",
                 [](auto &, DsiPanel &p) { p.answer_never(); },
                 -110,
                 {0xEE, 0xEE, 0xEE},
                 {"timeout!! wait for DSIM interrupt (0x0)", "MIPI DSIM (id=6) read Timeout! 0x4"}},
        // At 650 Mbps the escape clock is 20.3 MHz: the 255 cycles of the turnaround timeout
        // are 12.55 us. The host's timeout status (bit 20 turnaround, 21 receive) is all the
        // driver sees come.
        ReadCase{"answered_within_the_turnaround_timeout",
                 [](auto &, DsiPanel &p) { p.set_answer_delay_ns(12'000); },
                 3,
                 {0x3A, 0x84, 0x43},
                 {}},
        ReadCase{"answered_after_the_turnaround_timeout",
                 [](auto &, DsiPanel &p) { p.set_answer_delay_ns(13'000); },
                 -110,
                 {0xEE, 0xEE, 0xEE},
                 {"timeout!! wait for DSIM interrupt (0x100000)", "MIPI DSIM (id=6) read Timeout! 0x4"}},
        ReadCase{"no_turnaround_timeout",
                 [](display_hw::DisplayHw &hw, auto &) { hw.dsim(0).set_word(0x28, 0x00FFFF); },
                 -110,
                 {0xEE, 0xEE, 0xEE},
                 {"timeout!! wait for DSIM interrupt (0x100000)", "MIPI DSIM (id=6) read Timeout! 0x4"}},
        ReadCase{"no_receive_timeout",
                 [](display_hw::DisplayHw &hw, auto &) { hw.dsim(0).set_word(0x28, 0xFF0000); },
                 -110,
                 {0xEE, 0xEE, 0xEE},
                 {"timeout!! wait for DSIM interrupt (0x200000)", "MIPI DSIM (id=6) read Timeout! 0x4"}},
        ReadCase{"fifo_never_empty",
                 [](display_hw::DisplayHw &hw, auto &) { hw.dsim(0).hold_rx_not_empty(true); },
                 -16,
                 {0x3A, 0x84, 0x43},
                 {"Check DPHY values about HS clk."}},
        ReadCase{"panel_in_reset",
                 [](display_hw::DisplayHw &, DsiPanel &p) { p.set_reset_line(false); },
                 -110,
                 {0xEE, 0xEE, 0xEE},
                 {"timeout!! wait for DSIM interrupt (0x0)", "MIPI DSIM (id=6) read Timeout! 0x4"}}),
    [](const testing::TestParamInfo<ReadCase> &info) { return info.param.what; });

struct ErrorBitCase {
    uint16_t bit;         // of the report's two error bytes
    const char *message;  // after the handler's tag; null: not an error on its own
};

class DsimErrorReportTest : public DsimPacketTest, public testing::WithParamInterface<ErrorBitCase> {};

// Each bit of an acknowledge-and-error report the panel answers a read with, in either byte,
// fails the read with its own message, or alone leaves it a report without errors.
TEST_P(DsimErrorReportTest, ReadFailsWithTheBitsMessage) {
    const ErrorBitCase &c = GetParam();
    panel->answer_error_report(static_cast<uint16_t>(1u << c.bit));
    uint8_t buf[3] = {0xEE, 0xEE, 0xEE};
    // The FIFO word has type 0x02 in its low byte and the report in bits 23:8. Bit 0 gives 0x102,
    // bit 13 gives 0x200002.
    const uint32_t word = 0x02u | 1u << (c.bit + 8);
    char fifo[96];
    std::snprintf(fifo, sizeof fifo, "tui_dsim_reg_rx_err_handler(#0) (rx_fifo=0x%x) Check DPHY values about HS clk.",
                  word);
    char non_error[96];
    std::snprintf(non_error, sizeof non_error,
                  "tui_dsim_reg_rx_err_handler(#0) Non error reporting format (rx_fifo=0x%x)", word);
    // Such a bit alone makes the read return 0 with one informational line and no register dump.
    if (c.message == nullptr) {
        EXPECT_EQ(read_id(buf), 0);
        EXPECT_THAT(log(), Contains(non_error));
        EXPECT_THAT(log(), Not(Contains("__dsim_dump")));
        return;
    }
    EXPECT_EQ(read_id(buf), -22);
    // Checks for a superset because the read may log further lines around these three.
    EXPECT_THAT(log(), testing::IsSupersetOf({std::string("tui_dsim_reg_rx_err_handler(#0) ") + c.message,
                                              std::string(fifo), std::string("__dsim_dump")}));
}

// Covers all sixteen bits. Bits 6, 7, 14 and 15 carry no message because none of them fails a read
// when it comes alone.
INSTANTIATE_TEST_SUITE_P(
    Bits, DsimErrorReportTest,
    testing::Values(ErrorBitCase{0, "SoT error!"}, ErrorBitCase{1, "SoT sync error!"}, ErrorBitCase{2, "EoT error!"},
                    ErrorBitCase{3, "Escape mode entry command error!"},
                    ErrorBitCase{4, "Low-power transmit sync error!"}, ErrorBitCase{5, "HS receive timeout error!"},
                    ErrorBitCase{6, nullptr}, ErrorBitCase{7, nullptr},
                    ErrorBitCase{8, "ECC error, single-bit(detect and correct)"},
                    ErrorBitCase{9, "ECC error, multi-bit(detect, not correct)"},
                    ErrorBitCase{10, "Checksum error(long packet only)!"},
                    ErrorBitCase{11, "DSI data type not recognized!"}, ErrorBitCase{12, "DSI VC ID invalid!"},
                    ErrorBitCase{13, "Invalid transmission length!"}, ErrorBitCase{14, nullptr},
                    ErrorBitCase{15, nullptr}),
    [](const testing::TestParamInfo<ErrorBitCase> &info) { return "bit" + std::to_string(info.param.bit); });

TEST_F(DsimPacketTest, ErrorReportNamesEveryErrorBitInOrder) {
    // Calls the handler directly, for link 1, with only report bit 14 set (bit 22 of the word),
    // which is no error.
    EXPECT_EQ(tui_dsim_reg_rx_err_handler(1, 0x00400002), 0);
    // With all sixteen bits set, thirteen messages follow. Bit 6 now has its own, "False control
    // error!", although alone it is not an error; bits 7, 14 and 15 stay silent.
    EXPECT_EQ(tui_dsim_reg_rx_err_handler(1, 0x00FFFF02), -22);
    EXPECT_THAT(log(),
                ElementsAre("tui_dsim_reg_rx_err_handler(#1) Non error reporting format (rx_fifo=0x400002)",
                            "tui_dsim_reg_rx_err_handler(#1) SoT error!",
                            "tui_dsim_reg_rx_err_handler(#1) SoT sync error!",
                            "tui_dsim_reg_rx_err_handler(#1) EoT error!",
                            "tui_dsim_reg_rx_err_handler(#1) Escape mode entry command error!",
                            "tui_dsim_reg_rx_err_handler(#1) Low-power transmit sync error!",
                            "tui_dsim_reg_rx_err_handler(#1) HS receive timeout error!",
                            "tui_dsim_reg_rx_err_handler(#1) False control error!",
                            "tui_dsim_reg_rx_err_handler(#1) ECC error, single-bit(detect and correct)",
                            "tui_dsim_reg_rx_err_handler(#1) ECC error, multi-bit(detect, not correct)",
                            "tui_dsim_reg_rx_err_handler(#1) Checksum error(long packet only)!",
                            "tui_dsim_reg_rx_err_handler(#1) DSI data type not recognized!",
                            "tui_dsim_reg_rx_err_handler(#1) DSI VC ID invalid!",
                            "tui_dsim_reg_rx_err_handler(#1) Invalid transmission length!",
                            "tui_dsim_reg_rx_err_handler(#1) (rx_fifo=0xffff02) Check DPHY values about HS clk."));
}

TEST_F(DsimPacketTest, PanelRecordsEveryPacketWithItsTime) {
    uint64_t t0 = trusty_sim::now_ns();
    ASSERT_EQ(tui_dsim_write_data(&ctx, 0x05, 0x11, 0), 0);
    ASSERT_EQ(tui_dsim_write_data(&ctx, 0x05, 0x29, 0), 0);
    std::vector<DsiPacket> got = panel->packets();
    ASSERT_EQ(got.size(), 2u);
    // The packet leaves before the driver's first sleep, so it carries the start time unchanged.
    EXPECT_EQ(got[0].time_ns, t0);
    // The second waited for the first's packet-sent poll: one 1 ms sleep.
    EXPECT_EQ(got[1].time_ns, t0 + 1'000'000);
}

TEST_F(DsimPacketTest, PanelFollowsItsResetLineFromTheGpioWord) {
    // The link goes down before the panel is exchanged, and init below then runs against the new
    // one.
    tui_dsim_deinit(&ctx);
    panel = hw->attach_panel(0, kPanelId, display_hw::ResetLine::gpio_3d);
    ASSERT_EQ(init(), 0);
    EXPECT_FALSE(panel->in_reset());
    // Register word the panel's reset line follows here: writing 0 pulls the line low, writing 2
    // (bit 1) lets it go high.
    auto *word = static_cast<volatile uint8_t *>(ctx.io3d_regs) + 0x84;
    uint64_t t0 = trusty_sim::now_ns();
    mmio_write_32(word, 0);
    EXPECT_TRUE(panel->in_reset());
    uint8_t buf[3] = {};
    EXPECT_EQ(read_id(buf), -110);
    mmio_write_32(word, 2);
    uint64_t t1 = trusty_sim::now_ns();
    EXPECT_FALSE(panel->in_reset());
    EXPECT_EQ(read_id(buf), 3);
    std::vector<display_hw::LineEdge> edges = panel->reset_edges();
    // Just the two writes above count as edges; the level the line had from the start is not
    // recorded as one.
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[0].time_ns, t0);
    EXPECT_FALSE(edges[0].high);
    EXPECT_EQ(edges[1].time_ns, t1);
    EXPECT_TRUE(edges[1].high);
    // Only what arrived out of reset: the second read's two packets.
    EXPECT_EQ(received().size(), 2u);
}

}  // namespace
