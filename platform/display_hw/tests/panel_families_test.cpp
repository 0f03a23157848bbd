// A simulated panel of a family: what it asks of the host because of its id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datasheet_sets.h"
#include "display_hw/display_hw.h"
#include "display_hw/panel_families.h"
#include "display_hw/panel_frame.h"
#include "trusty_sim/kernel.h"

namespace {

using display_hw::DsiFrame;
using display_hw::DsiPanel;
using display_hw::PictureGeometry;
using display_hw::ProtocolErrorKind;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kMs = 1'000'000;

// Each of these is the first id in its family's list.
constexpr uint32_t kKl4ha2 = 0x02050A;
constexpr uint32_t kVt2940 = 0x000100;
constexpr uint32_t kKl4ha3 = 0x40040A;
constexpr uint32_t kKl4fa3 = 0x000004;
constexpr uint32_t kKlfe01 = 0x00402A;
constexpr uint32_t kRm5120 = 0xC00408;
constexpr uint32_t kTq3310 = 0x000408;

struct Packet {
    uint8_t data_type;
    Bytes bytes;
};

// The vt2940's compression settings as its sequence writes them, and the command that turns
// them on.
const Packet kVt2940Settings = {0x39, datasheet::vt2940_settings};
// A DCS long write whose first byte is the command, 0x90; the other two are its parameters.
const Packet kVt2940On = {0x39, {0x90, 0x03, 0x03}};

// Works on a copy, so shared packets such as kVt2940Settings stay as they are. The index counts
// from the start of the payload: in a parameter set that is the offset in the set, while in a DCS
// write byte 0 is the command. An index past the end throws.
Packet with_byte(Packet p, size_t at, uint8_t value) {
    p.bytes.at(at) = value;
    return p;
}

// A parameter set of the datasheets, of this length.
Packet pps(const datasheet::Head &head, size_t len = 128) { return {0x0A, datasheet::pps(head, len)}; }

// Passes the family's record along with the id, which gives the panel its waits, picture and
// compression rules. An unlisted id would pass null.
DsiPanel panel_of(uint32_t id) { return DsiPanel(0, id, display_hw::panel_family(id)); }

// Keeps the order in which the errors were reported and drops their times.
std::vector<ProtocolErrorKind> kinds(const DsiPanel &p) {
    std::vector<ProtocolErrorKind> out;
    for (const display_hw::ProtocolError &e : p.protocol_errors()) {
        out.push_back(e.kind);
    }
    return out;
}

class PanelFamilyTest : public testing::Test {
protected:
    void SetUp() override { trusty_sim::reset(); }
    void TearDown() override { trusty_sim::reset(); }
};

TEST_F(PanelFamilyTest, AttachedPanelIsOfItsIdsFamilyAndAnIdOfNoFamilyIsRefused) {
    display_hw::DisplayHw hw;
    DsiPanel *p = hw.attach_panel(1, 0x00111E);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->family()->name, "kl4fa5");
    EXPECT_EQ(p->geometry(), (PictureGeometry{1080, 2400, 540, 48, 128}));
    EXPECT_EQ(display_hw::panel_refusal(0x00111E), "");

    // A refused id returns null and leaves the panel attached before in its place, as the check of
    // hw.panel(1) shows. Attaching without a family has its own call.
    EXPECT_EQ(hw.attach_panel(1, 0x123456), nullptr);
    EXPECT_EQ(display_hw::panel_refusal(0x123456), "no panel family has id 0x123456");
    EXPECT_EQ(hw.panel(1), p);
    EXPECT_EQ(hw.attach_unlisted_panel(1, 0x123456).family(), nullptr);
}

// Each id once in the table, each family with its picture.
TEST_F(PanelFamilyTest, EveryFamilyListsItsOwnIdsAndDescribesAPictureThatSlicesEvenly) {
    size_t ids = 0;
    for (const display_hw::PanelFamily &f : display_hw::panel_families()) {
        for (uint32_t id : f.ids) {
            // The lookup returns the first family that lists the id, so an id in two lists fails
            // here when the loop reaches the second one.
            EXPECT_EQ(display_hw::panel_family(id), &f) << std::hex << id;
            ++ids;
        }
        if (f.compressed()) {
            // The slice width is rounded up, so a width that does not divide would come out too
            // large: 1081 columns in 2 slices would give 541 * 2 = 1082.
            EXPECT_EQ(f.geometry().slice_width * f.slices, f.width) << f.name;
        }
        // A family is compressed exactly when it has a way to receive settings, by parameter set
        // or by registers. The klfe01 has neither.
        EXPECT_EQ(f.compressed(), f.pps_length != 0 || (f.compression & display_hw::settings_registers) != 0) << f.name;
    }
    // Must change along with the id lists. It also catches an id repeated within one list, which
    // the lookup check above lets through.
    EXPECT_EQ(ids, 93u);
}

TEST_F(PanelFamilyTest, SleepOutWaitIsTheFamilysAndTheKl4ha4sFollowsItsRevision) {
    const struct {
        uint32_t id;
        uint64_t wait_ms;
    } cases[] = {
        {kKl4ha2, 120},  {kKlfe01, 10}, {kRm5120, 10}, {0x04400A, 130},  // kl4ha4 revision 8
        {0x04480A, 130},                                                 // revision 10
        {0x04600A, 120},                                                 // revision 12
        {0x07680A, 120},                                                 // revision 14, unknown
    };
    // One packet comes 1 ms before the wait ends and one exactly at its end. A single error at the
    // earlier time fixes the wait from both sides: a shorter wait would give no error, a longer
    // one two.
    for (const auto &c : cases) {
        DsiPanel p = panel_of(c.id);
        p.receive({0, 0x05, {0x11, 0}});
        p.receive({(c.wait_ms - 1) * kMs, 0x05, {0x35, 0}});
        p.receive({c.wait_ms * kMs, 0x05, {0x29, 0}});
        ASSERT_EQ(p.protocol_errors().size(), 1u) << std::hex << c.id;
        EXPECT_EQ(p.protocol_errors()[0].time_ns, (c.wait_ms - 1) * kMs) << std::hex << c.id;
    }
}

TEST_F(PanelFamilyTest, CompressionTurnsOnOnlyByTheFamilysOwnCommand) {
    const Packet mode = {0x07, {0x01, 0x00}};
    const Packet enable = {0x15, {0x9D, 0x01}};
    // The kl4fa3 takes both standard commands, while the kl4ha2 and tq3310 want the mode packet
    // and the kl4ha3 and rm5120 the register. The vt2940 has a command of its own and the klfe01
    // has none. A command that is not the family's leaves compression off.
    const struct {
        uint32_t id;
        Packet packet;
        bool on;
    } cases[] = {
        {kKl4ha2, mode, true},      {kKl4ha2, enable, false},    {kKl4ha3, mode, false}, {kKl4ha3, enable, true},
        {kKl4fa3, mode, true},      {kKl4fa3, enable, true},     {kRm5120, mode, false}, {kRm5120, enable, true},
        {kTq3310, enable, false},   {kKlfe01, mode, false},      {kVt2940, mode, false}, {kVt2940, enable, false},
        {kVt2940, kVt2940On, true}, {kKl4ha3, kVt2940On, false},
    };
    for (const auto &c : cases) {
        DsiPanel p = panel_of(c.id);
        // The panel is still asleep at this point; the compression switch does not depend on sleep
        // out.
        p.receive({0, c.packet.data_type, c.packet.bytes});
        EXPECT_EQ(p.state().compression_on, c.on) << std::hex << c.id << " " << int{c.packet.bytes[0]};
    }
}

// The set's length and every size in it, bits per pixel to the sixteenth, are the family's.
TEST_F(PanelFamilyTest, ParameterSetOfAnotherLengthOrPictureIsAProtocolError) {
    // Byte 5 is the low byte of bits per pixel, where 0x88 is 136 sixteenths, or 8.5. Byte 11 is
    // the low byte of the slice height, 40 in place of 48. The vt2940's case sets that byte to 30
    // so that the picture is the family's own and the length is the one thing wrong. The klfe01
    // expects both errors, length first.
    const struct {
        const char *what;
        uint32_t id;
        Packet set;
        std::vector<ProtocolErrorKind> errors;
    } cases[] = {
        {"kl4fa3's own", kKl4fa3, pps(datasheet::set_1080x2400), {}},
        {"8.5 bits per pixel",
         kKl4fa3,
         with_byte(pps(datasheet::set_1080x2400), 5, 0x88),
         {ProtocolErrorKind::pps_geometry_mismatch}},
        {"another slice height",
         kKl4fa3,
         with_byte(pps(datasheet::set_1080x2400), 11, 40),
         {ProtocolErrorKind::pps_geometry_mismatch}},
        {"89 bytes to a 128-byte family",
         kKl4fa3,
         pps(datasheet::set_1080x2400, 89),
         {ProtocolErrorKind::pps_length_mismatch}},
        {"rm5120's own", kRm5120, pps(datasheet::rm5120, 89), {}},
        {"128 bytes to an 89-byte family", kRm5120, pps(datasheet::rm5120), {ProtocolErrorKind::pps_length_mismatch}},
        {"to a family that takes none",
         kVt2940,
         with_byte(pps(datasheet::set_1440x3120), 11, 30),
         {ProtocolErrorKind::pps_length_mismatch}},
        {"to an uncompressed family",
         kKlfe01,
         pps(datasheet::kl4ha2_1080x2340),
         {ProtocolErrorKind::pps_length_mismatch, ProtocolErrorKind::pps_geometry_mismatch}},
    };
    for (const auto &c : cases) {
        DsiPanel p = panel_of(c.id);
        p.receive({0, c.set.data_type, c.set.bytes});
        // Comparing whole lists also fails on an extra error or a changed order.
        EXPECT_EQ(kinds(p), c.errors) << c.what;
    }
}

// A frame as the controller compresses it, in two slices, or uncompressed.
DsiFrame frame(uint32_t w, uint32_t h, uint32_t slice_h) {
    DsiFrame f;
    f.size = {w, h};
    // The fill value is arbitrary, since the checks look at sizes and compression but not at the
    // pixels. Four bytes a pixel matches the layout that DsiFrame::pixel() reads.
    f.pixels.assign(size_t{w} * h * 4, 0x5A);
    // A slice height of 0 asks for an uncompressed frame and leaves the compression fields at
    // their defaults.
    if (slice_h != 0) {
        f.dsc.enabled = true;
        f.dsc.encoders = 3;
        f.dsc.dual_slice = true;
        f.dsc.picture = f.size;
        // Half the width fits the two slices that every compressed family in the table has; 1848
        // columns give 924.
        f.dsc.slice = {w / 2, slice_h};
    }
    return f;
}

// What came of a frame: the errors from the packets and the frame together, and whether the sink
// kept the picture.
struct Shown {
    std::vector<ProtocolErrorKind> errors;
    bool shown;
};

// A panel of the id woken, sent these packets and turned on, then sent the frame.
Shown show(uint32_t id, const std::vector<Packet> &packets, const DsiFrame &frame) {
    DsiPanel p = panel_of(id);
    // The sink checks frames against this panel and reports to it, so the panel is declared first
    // and outlives it.
    display_hw::FrameSink sink(p);
    p.receive({0, 0x05, {0x11, 0}});
    for (const Packet &packet : packets) {
        // 200 ms is past the longest sleep-out wait in the table, 130 ms, so no timing error mixes
        // with the ones under test.
        p.receive({200 * kMs, packet.data_type, packet.bytes});
    }
    p.receive({200 * kMs, 0x05, {0x29, 0}});
    sink.receive(frame);
    return {kinds(p), sink.shown().has_value()};
}

TEST_F(PanelFamilyTest, FrameIsShownWhenTheFamilysCompressionIsSetUpAsItAsks) {
    // The vt2940 cases break one step at a time. Settings without the on command fail on
    // compression; the on command without settings passes that check and fails on geometry. Slice
    // height 0x20 is 32 lines in place of 30, and it is reported twice, when the settings arrive
    // and again when the frame does. Settings cut to 10 bytes are reported for their length, yet
    // they still describe the right picture and the frame is shown.
    const struct {
        const char *what;
        uint32_t id;
        std::vector<Packet> packets;
        DsiFrame frame;
        // In order of arrival: errors from the set-up packets come before the frame's.
        std::vector<ProtocolErrorKind> errors;
        // Kept apart from the errors because an error on a packet does not by itself stop the
        // frame from being shown.
        bool shown;
    } cases[] = {
        {"vt2940 with its settings registers", kVt2940, {kVt2940Settings, kVt2940On}, frame(1440, 3120, 30), {}, true},
        {"vt2940, settings not turned on",
         kVt2940,
         {kVt2940Settings},
         frame(1440, 3120, 30),
         {ProtocolErrorKind::frame_compression_mismatch},
         false},
        {"vt2940 without settings",
         kVt2940,
         {kVt2940On},
         frame(1440, 3120, 30),
         {ProtocolErrorKind::frame_geometry_mismatch},
         false},
        {"vt2940 settings of another slice height",
         kVt2940,
         {with_byte(kVt2940Settings, 4, 0x20), kVt2940On},
         frame(1440, 3120, 30),
         {ProtocolErrorKind::pps_geometry_mismatch, ProtocolErrorKind::frame_geometry_mismatch},
         false},
        {"vt2940 settings of one slice per line",
         kVt2940,
         {with_byte(kVt2940Settings, 2, 0x18), kVt2940On},
         frame(1440, 3120, 30),
         {ProtocolErrorKind::pps_geometry_mismatch, ProtocolErrorKind::frame_geometry_mismatch},
         false},
        {"vt2940 settings cut short",
         kVt2940,
         {{0x39, Bytes(kVt2940Settings.bytes.begin(), kVt2940Settings.bytes.begin() + 10)}, kVt2940On},
         frame(1440, 3120, 30),
         {ProtocolErrorKind::pps_length_mismatch},
         true},
        {"kl4ha2 with its parameter set",
         kKl4ha2,
         {{0x07, {1, 0}}, pps(datasheet::kl4ha2_1080x2340)},
         frame(1080, 2340, 65),
         {},
         true},
        {"kl4ha2 without a parameter set",
         kKl4ha2,
         {{0x07, {1, 0}}},
         frame(1080, 2340, 65),
         {ProtocolErrorKind::frame_geometry_mismatch},
         false},
        {"kl4ha2 sent uncompressed pixels",
         kKl4ha2,
         {},
         frame(1080, 2340, 0),
         {ProtocolErrorKind::frame_compression_mismatch},
         false},
        {"klfe01 uncompressed", kKlfe01, {}, frame(1080, 2340, 0), {}, true},
        {"klfe01 of another size",
         kKlfe01,
         {},
         frame(1080, 2400, 0),
         {ProtocolErrorKind::frame_geometry_mismatch},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Shown r = show(c.id, c.packets, c.frame);
        EXPECT_EQ(r.errors, c.errors);
        EXPECT_EQ(r.shown, c.shown);
    }
}

// The compression standard derives these fields from the picture; each family's datasheet set
// has them as it does.
TEST_F(PanelFamilyTest, EveryFamilysDatasheetSettingsAreTaken) {
    // Covers every family but the klfe01, which takes no settings. Families with the same picture
    // share one datasheet set. The vt2940 gets its settings as a register write, the others as a
    // parameter set packet of their family's length.
    const struct {
        uint32_t id;
        Packet set;
    } cases[] = {
        {kKl4ha2, pps(datasheet::kl4ha2_1080x2340)},
        {0x22854A, {0x0A, datasheet::pps(datasheet::kl4ha2_1440x3040, 128, 0x63)}},
        {kKl4ha3, pps(datasheet::set_1440x3120)},
        {0x04400A, pps(datasheet::set_1440x3120)},  // kl4ha4
        {kKl4fa3, pps(datasheet::set_1080x2400)},
        {0x00101A, pps(datasheet::set_1080x2400)},  // kl4fa3_zb7
        {0x00000A, pps(datasheet::set_1080x2400)},  // kl4fa3_qv5
        {0x00100A, pps(datasheet::set_1080x2400)},  // kl4fa3_jx5
        {0x00111E, pps(datasheet::set_1080x2400)},  // kl4fa5
        {kRm5120, pps(datasheet::rm5120, 89)},
        {kTq3310, pps(datasheet::tq3310, 89)},
        {kVt2940, kVt2940Settings},
    };
    for (const auto &c : cases) {
        DsiPanel p = panel_of(c.id);
        p.receive({0, c.set.data_type, c.set.bytes});
        // An empty list means that the length, the picture and the derived fields all passed.
        EXPECT_EQ(kinds(p), std::vector<ProtocolErrorKind>{}) << std::hex << c.id;
    }
}

// One byte off in a field the standard derives, or in the bits per component that some of them
// depend on, deep in a set that describes the right picture.
TEST_F(PanelFamilyTest, DerivedFieldNotAsTheStandardDerivesItIsAProtocolError) {
    const Packet kl4fa3 = pps(datasheet::set_1080x2400);
    // The altered bytes leave the picture alone, so a geometry error cannot hide the one under
    // test. A slice of 540 pixels at 8 bits per pixel makes a chunk of 540 bytes, 0x021C, so 0x1D
    // in byte 15 claims 541. A first-line BPG offset of 0x0D, 13, is wrong for the kl4fa3 although
    // it is the value the table gives the vt2940.
    const struct {
        const char *what;
        uint32_t id;
        Packet set;
    } cases[] = {
        {"bits per component", kKl4fa3, with_byte(kl4fa3, 3, 0xC9)},
        {"chunk size", kKl4fa3, with_byte(kl4fa3, 15, 0x1D)},
        {"initial transmission delay", kKl4fa3, with_byte(kl4fa3, 17, 0x01)},
        {"initial scale value", kKl4fa3, with_byte(kl4fa3, 21, 0x1F)},
        {"scale increment interval", kKl4fa3, with_byte(kl4fa3, 23, 0xA7)},
        {"scale decrement interval", kKl4fa3, with_byte(kl4fa3, 25, 0x08)},
        {"first line's BPG offset", kKl4fa3, with_byte(kl4fa3, 27, 0x0D)},
        {"other lines' BPG offset", kKl4fa3, with_byte(kl4fa3, 29, 0x0C)},
        {"slice's BPG offset", kKl4fa3, with_byte(kl4fa3, 31, 0x1E)},
        {"initial offset", kKl4fa3, with_byte(kl4fa3, 32, 0x17)},
        {"final offset", kKl4fa3, with_byte(kl4fa3, 35, 0xF1)},
        {"rate-control model size", kKl4fa3, with_byte(kl4fa3, 38, 0x21)},
        {"tq3310's scale increment interval", kTq3310, with_byte(pps(datasheet::tq3310, 89), 23, 0xE8)},
        {"vt2940's bits per component", kVt2940, with_byte(kVt2940Settings, 1, 0xC9)},
        {"vt2940's first line's BPG offset", kVt2940, with_byte(kVt2940Settings, 5, 0xC2)},
        {"vt2940's initial transmission delay", kVt2940, with_byte(kVt2940Settings, 6, 0x01)},
        {"vt2940's scale increment interval", kVt2940, with_byte(kVt2940Settings, 10, 0x29)},
        {"vt2940's scale decrement interval", kVt2940, with_byte(kVt2940Settings, 12, 0x0B)},
        {"vt2940's other lines' BPG offset", kVt2940, with_byte(kVt2940Settings, 14, 0x98)},
        {"vt2940's slice's BPG offset", kVt2940, with_byte(kVt2940Settings, 16, 0x8A)},
        {"vt2940's final offset", kVt2940, with_byte(kVt2940Settings, 18, 0xF1)},
    };
    for (const auto &c : cases) {
        DsiPanel p = panel_of(c.id);
        p.receive({0, c.set.data_type, c.set.bytes});
        // One error is expected for the whole set, also where a changed byte, such as bits per
        // component, puts several derived fields out of step.
        EXPECT_EQ(kinds(p), std::vector{ProtocolErrorKind::pps_derived_field_mismatch}) << c.what;
    }
}

// Builds a column (0x2A) or page (0x2B) address command. Both ends are sent high byte first and
// the last one is included, so 0 to 1079, sent as 00 00 04 37 (hex), covers 1080 columns.
Packet address(uint8_t command, uint16_t first, uint16_t last) {
    return {0x39,
            {command, static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first), static_cast<uint8_t>(last >> 8),
             static_cast<uint8_t>(last)}};
}

// Frame memory takes a frame that fills the column and page address window, the whole screen
// unless set; the tq3310 drops the 8 columns that pad its 1840 to two slices of 924.
TEST_F(PanelFamilyTest, FrameIsShownOnlyWhenItFillsTheAddressWindow) {
    // Compression has to be set up first, or the frame would be refused for that before its window
    // is looked at.
    const std::vector<Packet> tq3310 = {{0x07, {1, 0}}, pps(datasheet::tq3310, 89)};
    // Takes both lists by value, so the shared set-up stays unchanged from case to case.
    auto with = [](std::vector<Packet> packets, std::vector<Packet> more) {
        packets.insert(packets.end(), more.begin(), more.end());
        return packets;
    };
    // A window must match the frame and also lie on the screen. Pages 1 to 2340 are 2340 rows, as
    // many as the frame has, but the last is beyond row 2339. For the tq3310 the window spans its
    // 1840 real columns, 0 to 1839, although the frame is 1848 wide; a window as wide as the frame
    // is refused.
    const struct {
        const char *what;
        uint32_t id;
        std::vector<Packet> packets;
        DsiFrame frame;
        bool shown;
    } cases[] = {
        {"whole screen after reset", kKlfe01, {}, frame(1080, 2340, 0), true},
        {"whole screen as set", kKlfe01, {address(0x2A, 0, 1079), address(0x2B, 0, 2339)}, frame(1080, 2340, 0), true},
        {"page address one row long", kKlfe01, {address(0x2B, 0, 2340)}, frame(1080, 2340, 0), false},
        {"page address one row short", kKlfe01, {address(0x2B, 0, 2338)}, frame(1080, 2340, 0), false},
        {"pages of the frame's height off the screen", kKlfe01, {address(0x2B, 1, 2340)}, frame(1080, 2340, 0), false},
        {"column address one column short", kKlfe01, {address(0x2A, 0, 1078)}, frame(1080, 2340, 0), false},
        {"start after the end", kKlfe01, {address(0x2A, 1079, 0)}, frame(1080, 2340, 0), false},
        {"tq3310's screen", kTq3310, with(tq3310, {address(0x2A, 0, 1839)}), frame(1848, 2208, 32), true},
        {"tq3310 columns past its screen", kTq3310, with(tq3310, {address(0x2A, 0, 1847)}), frame(1848, 2208, 32),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Shown r = show(c.id, c.packets, c.frame);
        // A bad window draws no error when its command arrives, not even with the start after the
        // end. The one error comes with the frame.
        EXPECT_EQ(r.errors,
                  c.shown ? std::vector<ProtocolErrorKind>{} : std::vector{ProtocolErrorKind::frame_window_mismatch});
        EXPECT_EQ(r.shown, c.shown);
    }
}

TEST_F(PanelFamilyTest, ResetReturnsTheAddressWindowToTheWholeScreen) {
    DsiPanel p = panel_of(kKlfe01);
    // Rows 0 to 1169 are the upper half of the 2340.
    const Packet pages = address(0x2B, 0, 1169);
    p.receive({0, pages.data_type, pages.bytes});
    EXPECT_EQ(p.state().pages, (display_hw::AddressRange{0, 1169}));
    EXPECT_FALSE(p.fits_address_window(1080, 2340));
    p.set_reset_line(false);
    p.set_reset_line(true);
    // Empty means that no range has been set, in which case the whole screen counts as the window.
    EXPECT_EQ(p.state().pages, std::nullopt);
    EXPECT_TRUE(p.fits_address_window(1080, 2340));
}

// Every family's host turns TE on; a panel of no family sends TE whenever it is out of reset.
TEST_F(PanelFamilyTest, PanelSendsTeFromTeOnToTeOffAndNotInReset) {
    for (const display_hw::PanelFamily &f : display_hw::panel_families()) {
        EXPECT_TRUE(f.te_on_by_host) << f.name;
    }
    DsiPanel p = panel_of(kKl4fa3);
    // TE is off until the host asks for it, even though the panel is not held in reset.
    EXPECT_FALSE(p.sends_te());
    p.receive({0, 0x05, {0x35, 0}});
    EXPECT_TRUE(p.sends_te());
    p.receive({0, 0x05, {0x34, 0}});
    EXPECT_FALSE(p.sends_te());
    // TE goes on again, this time by the form with a parameter, so that the reset has something to
    // turn off. Releasing the line does not bring it back.
    p.receive({0, 0x15, {0x35, 0x00}});
    p.set_reset_line(false);
    p.set_reset_line(true);
    EXPECT_FALSE(p.sends_te());

    // Built without a family record, so no TE-on command is expected of the host and the reset
    // line alone decides.
    DsiPanel unlisted(0, 0x123456);
    EXPECT_TRUE(unlisted.sends_te());
    unlisted.set_reset_line(false);
    EXPECT_FALSE(unlisted.sends_te());
}

}  // namespace
