// A simulated panel of a family: what it asks of the host because of its id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

constexpr uint32_t kKl4ha2 = 0x02050A;
constexpr uint32_t kVt2940 = 0x000100;
constexpr uint32_t kKl4ha3 = 0x40040A;
constexpr uint32_t kKl4fa3 = 0x000004;
constexpr uint32_t kKlfe01 = 0x00402A;
constexpr uint32_t kRm5120 = 0xC00408;
constexpr uint32_t kTq3310 = 0x000408;

// A packet without a time; each test stamps it when it hands it to the panel.
struct Packet {
    uint8_t data_type;
    Bytes bytes;
};

// The vt2940's compression settings as its sequence writes them, and the command that turns
// them on.
const Packet kVt2940Settings = {
    0x39,
    {0x91, 0x89, 0x28, 0x00, 0x1E, 0xD2, 0x00, 0x02, 0x86, 0x03, 0x28, 0x00, 0x0A, 0x03, 0x97, 0x02, 0x8B, 0x10, 0xF0}};
const Packet kVt2940On = {0x39, {0x90, 0x03, 0x03}};

// Works on its own copy, so the shared settings stay intact. The index counts the command byte: at
// 4 it replaces the 0x1E, which is the slice height of 30. at() throws if the index lies past the
// end.
Packet with_byte(Packet p, size_t at, uint8_t value) {
    p.bytes.at(at) = value;
    return p;
}

// A parameter set of this picture and slice size at 8 bits per pixel (or the sixteenths given).
Packet pps(uint16_t w, uint16_t h, uint16_t slice_w, uint16_t slice_h, size_t len = 128, uint16_t bpp_x16 = 128) {
    // The bits per pixel, in sixteenths, spread over two bytes: 128 gives 0x30, 0x80 and 136,
    // which is 8.5 bits, gives 0x30, 0x88. The shift binds tighter than the OR.
    Bytes b = {0x11, 0x00, 0x00, 0x89, static_cast<uint8_t>(0x30 | bpp_x16 >> 8), static_cast<uint8_t>(bpp_x16)};
    for (uint16_t v : {h, w, slice_h, slice_w, slice_w}) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    }
    // The values above end at byte 16; the rest is zeros up to the length asked for, which some
    // families want as 128 and others as 89.
    b.resize(len, 0);
    return {0x0A, b};
}

// Passes the family found for the id, so the panel applies its rules; a panel built without this
// argument has none. The result is built straight into the caller's variable, with no copy or
// move.
DsiPanel panel_of(uint32_t id) { return DsiPanel(0, id, display_hw::panel_family(id)); }

// Drops the times but keeps the order of the errors, so the comparisons below also check which was
// reported first.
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

    // The refusal leaves link 1 as it was: the panel attached before is still there.
    EXPECT_EQ(hw.attach_panel(1, 0x123456), nullptr);
    EXPECT_EQ(display_hw::panel_refusal(0x123456), "no panel family has id 0x123456");
    EXPECT_EQ(hw.panel(1), p);
    // The explicit way to attach an id that no family has; such a panel has a null family. It
    // comes last because it uses link 1, where p has just been checked.
    EXPECT_EQ(hw.attach_unlisted_panel(1, 0x123456).family(), nullptr);
}

// Each id once in the table, each family with its picture.
TEST_F(PanelFamilyTest, EveryFamilyListsItsOwnIdsAndDescribesAPictureThatSlicesEvenly) {
    size_t ids = 0;
    for (const display_hw::PanelFamily &f : display_hw::panel_families()) {
        for (uint32_t id : f.ids) {
            // Compares addresses, so an id listed in two families fails for one of them. An id
            // repeated within one family passes here and shows only in the total below.
            EXPECT_EQ(display_hw::panel_family(id), &f) << std::hex << id;
            ++ids;
        }
        if (f.compressed()) {
            // For example, two slices of 540 fill a width of 1080.
            EXPECT_EQ(f.geometry().slice_width * f.slices, f.width) << f.name;
        }
        // A compressed family learns its slices from a parameter set or from settings registers;
        // an uncompressed one must declare neither.
        EXPECT_EQ(f.compressed(), f.pps_length != 0 || (f.compression & display_hw::settings_registers) != 0) << f.name;
    }
    // Pins the size of the table, so adding or removing an id means changing this number too.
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
    // Sleep out goes at 0, then one packet 1 ms before the wait ends and one right at its end. For
    // 130 ms that is 129, an error, and 130, accepted. One error at that time pins the wait from
    // both sides: a shorter wait would give none, a longer one two.
    for (const auto &c : cases) {
        DsiPanel p = panel_of(c.id);
        p.receive({0, 0x05, {0x11, 0}});
        p.receive({(c.wait_ms - 1) * kMs, 0x05, {0x35, 0}});
        p.receive({c.wait_ms * kMs, 0x05, {0x29, 0}});
        ASSERT_EQ(p.protocol_errors().size(), 1u) << std::hex << c.id;
        EXPECT_EQ(p.protocol_errors()[0].time_ns, (c.wait_ms - 1) * kMs) << std::hex << c.id;
    }
}

// The cases cover each way of turning compression on: kl4ha2 obeys only packet 0x07, kl4ha3 and
// rm5120 only register 0x9D, kl4fa3 either of them, and vt2940 its own 0x90 command. A command of
// the wrong kind is ignored, so the state stays off.
TEST_F(PanelFamilyTest, CompressionTurnsOnOnlyByTheFamilysOwnCommand) {
    const Packet mode = {0x07, {0x01, 0x00}};
    const Packet enable = {0x15, {0x9D, 0x01}};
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
        p.receive({0, c.packet.data_type, c.packet.bytes});
        EXPECT_EQ(p.state().compression_on, c.on) << std::hex << c.id << " " << int{c.packet.bytes[0]};
    }
}

// The set's length and every size in it, bits per pixel to the sixteenth, are the family's.
TEST_F(PanelFamilyTest, ParameterSetOfAnotherLengthOrPictureIsAProtocolError) {
    // Length and picture are checked apart. vt2940 gets a set of its own picture and reports only
    // the length, while klfe01 reports both, although the width and height are its own, because it
    // has no slices to match.
    const struct {
        const char *what;
        uint32_t id;
        Packet set;
        std::vector<ProtocolErrorKind> errors;
    } cases[] = {
        {"kl4fa3's own", kKl4fa3, pps(1080, 2400, 540, 48), {}},
        {"8.5 bits per pixel", kKl4fa3, pps(1080, 2400, 540, 48, 128, 136), {ProtocolErrorKind::pps_geometry_mismatch}},
        {"another slice height", kKl4fa3, pps(1080, 2400, 540, 40), {ProtocolErrorKind::pps_geometry_mismatch}},
        {"89 bytes to a 128-byte family",
         kKl4fa3,
         pps(1080, 2400, 540, 48, 89),
         {ProtocolErrorKind::pps_length_mismatch}},
        {"rm5120's own", kRm5120, pps(1080, 2100, 540, 50, 89), {}},
        {"128 bytes to an 89-byte family", kRm5120, pps(1080, 2100, 540, 50), {ProtocolErrorKind::pps_length_mismatch}},
        {"to a family that takes none", kVt2940, pps(1440, 3120, 720, 30), {ProtocolErrorKind::pps_length_mismatch}},
        {"to an uncompressed family",
         kKlfe01,
         pps(1080, 2340, 540, 65),
         {ProtocolErrorKind::pps_length_mismatch, ProtocolErrorKind::pps_geometry_mismatch}},
    };
    for (const auto &c : cases) {
        // The set goes alone to a panel that was neither woken nor switched to compression, so any
        // error comes from the checks on the set itself.
        DsiPanel p = panel_of(c.id);
        p.receive({0, c.set.data_type, c.set.bytes});
        EXPECT_EQ(kinds(p), c.errors) << c.what;
    }
}

// A frame as the controller compresses it, in two slices, or uncompressed.
DsiFrame frame(uint32_t w, uint32_t h, uint32_t slice_h) {
    // A slice height of 0 asks for an uncompressed frame. Otherwise each slice is half the width:
    // 1440 gives 720. The pixel value is arbitrary, as the cases look only at sizes and
    // compression.
    DsiFrame f;
    f.size = {w, h};
    f.pixels.assign(size_t{w} * h * 4, 0x5A);
    if (slice_h != 0) {
        f.dsc.enabled = true;
        f.dsc.encoders = 3;
        f.dsc.dual_slice = true;
        f.dsc.picture = f.size;
        f.dsc.slice = {w / 2, slice_h};
    }
    return f;
}

TEST_F(PanelFamilyTest, FrameIsShownWhenTheFamilysCompressionIsSetUpAsItAsks) {
    // Wrong settings are reported twice, on arrival and again when a frame does not fit them.
    // Missing settings show only at the frame. Settings cut short are reported for their length,
    // yet the frame is still shown. An uncompressed frame to kl4ha2 is an error even with
    // compression never turned on, because its family expects compressed pixels.
    const struct {
        const char *what;
        uint32_t id;
        std::vector<Packet> packets;
        DsiFrame frame;
        std::vector<ProtocolErrorKind> errors;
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
         {{0x07, {1, 0}}, pps(1080, 2340, 540, 65)},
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
        DsiPanel p = panel_of(c.id);
        // The sink works on p, so it is declared after it and destroyed before it.
        display_hw::FrameSink sink(p);
        p.receive({0, 0x05, {0x11, 0}});
        for (const Packet &packet : c.packets) {
            // 200 ms lies past the longest sleep-out wait in these tests, 130 ms, so no wait error
            // mixes with the expected ones.
            p.receive({200 * kMs, packet.data_type, packet.bytes});
        }
        // The display goes on after the settings, so the frame meets a panel that is awake and on,
        // and only its compression or size can be refused.
        p.receive({200 * kMs, 0x05, {0x29, 0}});
        sink.receive(c.frame);
        EXPECT_EQ(kinds(p), c.errors);
        EXPECT_EQ(sink.shown().has_value(), c.shown);
    }
}

}  // namespace
