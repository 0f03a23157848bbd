/*
 * Checks how a simulated panel treats single packets: which it accepts, which it reports as
 * protocol errors, and what state they leave. The panels here are built from an id without a
 * family record, so waits and picture sizes are set by hand where a test needs them. Packets carry
 * their own virtual time, so timing limits are tested by the numbers in the packets, without
 * sleeping.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "datasheet_sets.h"
#include "display_hw/dsi_panel.h"
#include "trusty_sim/kernel.h"

namespace {

using display_hw::DsiPacket;
using display_hw::DsiPanel;
using display_hw::PictureGeometry;
using display_hw::ProtocolErrorKind;
using testing::ElementsAre;
using testing::Field;

constexpr uint64_t kMs = 1'000'000;

// A DCS short write with one parameter; the tests use type 0x05 for commands without one.
DsiPacket dcs(uint64_t time_ns, uint8_t cmd, uint8_t param = 0) { return {time_ns, 0x15, {cmd, param}}; }

auto error_at(uint64_t time_ns, ProtocolErrorKind kind) {
    return testing::AllOf(Field(&display_hw::ProtocolError::time_ns, time_ns),
                          Field(&display_hw::ProtocolError::kind, kind));
}

class DsiPanelTest : public testing::Test {
protected:
    void SetUp() override { trusty_sim::reset(); }
    DsiPanel panel{0, 0x02050A};
};

TEST_F(DsiPanelTest, PacketsInResetOrBeforeItSettledAreProtocolErrors) {
    panel.set_reset_line(false);
    panel.receive(dcs(1 * kMs, 0x11));
    panel.set_reset_line(true);  // at virtual time 0: settled from 10 ms on
    // 1 ms before the panel has settled: the packet is reported, yet it arrives and turns the
    // display on, unlike the one sent with the line low.
    panel.receive(dcs(9 * kMs, 0x29));
    panel.receive(dcs(10 * kMs, 0x35));
    EXPECT_THAT(panel.protocol_errors(), ElementsAre(error_at(1 * kMs, ProtocolErrorKind::packet_in_reset),
                                                     error_at(9 * kMs, ProtocolErrorKind::packet_in_reset)));
    EXPECT_EQ(panel.packets().size(), 2u);  // the one sent in reset never arrived
    EXPECT_TRUE(panel.state().display_on);
    // The sleep out was sent with the line low, so it was lost.
    EXPECT_FALSE(panel.state().awake);
}

TEST_F(DsiPanelTest, CommandsWithinTheSleepOutWaitAreProtocolErrors) {
    panel.set_sleep_out_wait_ns(120 * kMs);
    panel.receive({0, 0x05, {0x11, 0}});
    // 1 ms too early is an error, but TE still goes on; the packet at exactly 120 ms is in time.
    panel.receive({119 * kMs, 0x05, {0x35, 0}});
    panel.receive({120 * kMs, 0x05, {0x29, 0}});
    panel.receive({121 * kMs, 0x39, {0x51, 0x03, 0xFF}});
    EXPECT_THAT(panel.protocol_errors(),
                ElementsAre(error_at(119 * kMs, ProtocolErrorKind::packet_before_sleep_out_wait)));
    display_hw::PanelState s = panel.state();
    EXPECT_TRUE(s.awake && s.display_on && s.tearing_effect_on);
    // The two parameter bytes are high byte first: 0x03 and 0xFF make 0x3FF.
    EXPECT_EQ(s.brightness, 0x3FF);

    panel.set_reset_line(false);
    EXPECT_EQ(panel.state(), display_hw::PanelState{});
}

// The kl4ha2's set with these sizes in place of its own.
std::vector<uint8_t> pps(uint16_t h, uint16_t w, uint16_t slice_h, uint16_t slice_w, size_t len = 128) {
    std::vector<uint8_t> b = datasheet::pps(datasheet::kl4ha2_1080x2340);
    // Bytes 6 to 13 hold the four sizes, high byte first, so 2340 goes in as 0x09 0x24. The order
    // is height before width, the reverse of PictureGeometry.
    size_t at = 6;
    for (uint16_t v : {h, w, slice_h, slice_w}) {
        b[at++] = static_cast<uint8_t>(v >> 8);
        b[at++] = static_cast<uint8_t>(v);
    }
    b.resize(len);
    return b;
}

TEST_F(DsiPanelTest, PictureParameterSetIsParsedAndComparedWithThePanelsPicture) {
    const PictureGeometry own = {1080, 2340, 540, 65, 128};
    struct Case {
        std::vector<uint8_t> bytes;
        std::optional<PictureGeometry> parsed;
        std::vector<ProtocolErrorKind> errors;
    };
    // 89 bytes pass because a panel without a family asks for no particular length. 13 bytes lose
    // the low byte of the slice width, so nothing is parsed. The set for 2400 lines is reported
    // and still stored.
    const Case cases[] = {
        {pps(2340, 1080, 65, 540), own, {}},
        {pps(2340, 1080, 65, 540, 89), own, {}},
        {pps(2400, 1080, 48, 540),
         PictureGeometry{1080, 2400, 540, 48, 128},
         {ProtocolErrorKind::pps_geometry_mismatch}},
        {pps(2340, 1080, 65, 540, 13), std::nullopt, {ProtocolErrorKind::pps_too_short}},
    };
    for (const Case &c : cases) {
        // A new panel for each case keeps one case's errors out of the next.
        DsiPanel p(0, 0x02050A);
        p.set_geometry(own);
        p.receive({0, 0x0A, c.bytes});
        EXPECT_EQ(p.state().pps, c.parsed) << c.bytes.size();
        std::vector<ProtocolErrorKind> kinds;
        for (const display_hw::ProtocolError &e : p.protocol_errors()) {
            kinds.push_back(e.kind);
        }
        EXPECT_EQ(kinds, c.errors) << c.bytes.size();
    }
}

// Without a family the panel obeys both commands; a panel given its family's record takes just the
// ones that family lists.
TEST_F(DsiPanelTest, CompressionFollowsTheCompressionModePacketAndItsEnableRegister) {
    panel.receive({0, 0x07, {0x01, 0x00}});
    EXPECT_TRUE(panel.state().compression_on);
    panel.receive(dcs(0, 0x9D, 0x00));
    EXPECT_FALSE(panel.state().compression_on);
    panel.receive(dcs(0, 0x9D, 0x01));
    EXPECT_TRUE(panel.state().compression_on);
}

}  // namespace
