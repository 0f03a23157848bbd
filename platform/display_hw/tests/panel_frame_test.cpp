/*
 * Checks which frames a simulated DSI panel accepts and what is kept of them. Command packets go
 * to the panel, frames to a sink built on that panel; the sink holds the shown picture, while
 * refusals are read from the panel's protocol errors. A refused frame therefore shows in both
 * places, as an error in one and a missing picture in the other. The panel has to be woken before
 * it shows a frame, and the fixture resets the simulator around each test.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "display_hw/panel_families.h"
#include "display_hw/panel_frame.h"
#include "trusty_sim/api.h"
#include "trusty_sim/kernel.h"

namespace {

using display_hw::DsiFrame;
using display_hw::DsiPanel;
using display_hw::FrameSink;
using display_hw::ProtocolErrorKind;

// The four bytes of a pixel follow different patterns, so swapped channels or shifted pixels show
// up in a comparison. The casts wrap values at 256. Pixel 9, for instance, holds 9, 27, 246 and 1.
DsiFrame frame_of(uint32_t w, uint32_t h) {
    DsiFrame f;
    f.size = {w, h};
    f.pixels.resize(size_t{w} * h * 4);
    for (uint32_t i = 0; i < w * h; ++i) {
        f.pixels[4 * i] = static_cast<uint8_t>(i);
        f.pixels[4 * i + 1] = static_cast<uint8_t>(3 * i);
        f.pixels[4 * i + 2] = static_cast<uint8_t>(255 - i);
        f.pixels[4 * i + 3] = static_cast<uint8_t>(i & 1);
    }
    return f;
}

// Compressed as the controller does it: two slices of 540 x 65 across 1080 x 2340.
DsiFrame compressed_frame() {
    DsiFrame f;
    f.size = {1080, 2340};
    f.pixels.assign(size_t{1080} * 2340 * 4, 0);
    f.dsc.enabled = true;
    f.dsc.encoders = 3;
    f.dsc.picture = {1080, 2340};
    // These slices divide the picture evenly: 1080 / 540 = 2 across and 2340 / 65 = 36 down.
    f.dsc.slice = {540, 65};
    return f;
}

// Waits out the default sleep-out time after the packet, whatever it was. That lets wake() follow
// sleep out directly with display on, and lets a frame come straight after the last command.
void send(DsiPanel &panel, uint8_t data_type, std::vector<uint8_t> bytes) {
    panel.receive({trusty_sim::now_ns(), data_type, std::move(bytes)});
    trusty::trusty_nanosleep(0, 0, DsiPanel::kDefaultSleepOutWaitNs);
}

void wake(DsiPanel &panel) {
    send(panel, 0x05, {0x11, 0});  // sleep out
    send(panel, 0x05, {0x29, 0});  // display on
}

// A parameter set of this picture and slice size at 8 bits per pixel.
std::vector<uint8_t> pps(uint16_t w, uint16_t h, uint16_t slice_w, uint16_t slice_h) {
    std::vector<uint8_t> b(128, 0);
    // The parameter set is big-endian, so the high byte goes first: 2340 is 0x0924 and is stored
    // as 0x09, 0x24.
    auto put = [&](size_t at, uint16_t v) {
        b[at] = static_cast<uint8_t>(v >> 8);
        b[at + 1] = static_cast<uint8_t>(v);
    };
    // The low ten bits give bits per pixel in sixteenths: 0x080 is 128, and 128 / 16 = 8.
    put(4, 0x3080);
    // Height precedes width, for the picture and again for the slice, the reverse of the parameter
    // order above.
    put(6, h);
    put(8, w);
    put(10, slice_h);
    put(12, slice_w);
    return b;
}

class PanelFrameTest : public ::testing::Test {
protected:
    void SetUp() override { trusty_sim::reset(); }
    void TearDown() override { trusty_sim::reset(); }

    std::string png_path() const { return testing::TempDir() + "panel_frame_test.png"; }
};

// The PNG holds bytes 0 to 2 of every pixel as red, green and blue, line by line.
TEST_F(PanelFrameTest, ShownFrameSavesAsRgbPng) {
    DsiPanel panel(0, 0x02050A);
    FrameSink sink(panel);
    wake(panel);
    EXPECT_FALSE(sink.save_png(png_path()));  // nothing shown yet
    const DsiFrame sent = frame_of(7, 5);
    sink.receive(sent);
    ASSERT_TRUE(sink.save_png(png_path()));
    // Column 2 of row 1 is pixel 1 * 7 + 2 = 9. Its bytes 0x09, 0x1B, 0xF6, 0x01 read as a
    // little-endian word, with byte 3 on top.
    EXPECT_EQ(sink.shown()->pixel(2, 1), 0x01F61B09u);
    EXPECT_TRUE(panel.protocol_errors().empty());

    png_image image{};
    // libpng's simplified reader refuses an image whose version is not set, and expects the other
    // fields zeroed.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, png_path().c_str()), 0) << image.message;
    EXPECT_EQ(image.width, 7u);
    EXPECT_EQ(image.height, 5u);
    EXPECT_EQ(image.format, PNG_FORMAT_RGB);
    // The buffer size comes from the header just read. The row stride of 0 below means tightly
    // packed rows, so pixel i starts at 3 * i.
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0) << image.message;
    for (size_t i = 0; i < 7 * 5; ++i) {
        ASSERT_EQ(rgb[3 * i], sent.pixels[4 * i]) << i;
        ASSERT_EQ(rgb[3 * i + 1], sent.pixels[4 * i + 1]) << i;
        ASSERT_EQ(rgb[3 * i + 2], sent.pixels[4 * i + 2]) << i;
    }
    std::remove(png_path().c_str());
    // The sink still has a frame here, so this failure can only come from the path.
    EXPECT_FALSE(sink.save_png("/nonexistent-dir/frame.png"));
}

// One refusal: arm spoils the state of a panel that is already showing a picture, then frame is
// sent. The expected data_type is 0x39 for uncompressed frames and 0x0B for compressed ones.
struct RejectCase {
    const char *what;
    std::function<void(DsiPanel &)> arm;
    DsiFrame frame;
    ProtocolErrorKind error;
    uint8_t data_type;
};

// A frame the panel cannot take is a protocol error, and the picture it showed is gone.
TEST_F(PanelFrameTest, FrameThePanelCannotTakeIsAProtocolError) {
    const RejectCase cases[] = {
        {"in reset", [](DsiPanel &p) { p.set_reset_line(false); }, frame_of(4, 4), ProtocolErrorKind::packet_in_reset,
         0x39},
        {"asleep",
         [](DsiPanel &p) {
             send(p, 0x05, {0x10, 0});
         },
         frame_of(4, 4), ProtocolErrorKind::frame_while_asleep, 0x39},
        {"display off",
         [](DsiPanel &p) {
             send(p, 0x05, {0x28, 0});
         },
         frame_of(4, 4), ProtocolErrorKind::frame_while_display_off, 0x39},
        {"compressed, compression off", [](DsiPanel &) {}, compressed_frame(),
         ProtocolErrorKind::frame_compression_mismatch, 0x0B},
        {"uncompressed, compression on",
         [](DsiPanel &p) {
             send(p, 0x07, {1, 0});
         },
         frame_of(4, 4), ProtocolErrorKind::frame_compression_mismatch, 0x39},
        {"slices of another set",
         [](DsiPanel &p) {
             send(p, 0x07, {1, 0});
             // Only the slice width differs from the frame's, 1080 against 540. Compression is
             // turned on first, or the frame would be refused for the compression mismatch
             // instead.
             send(p, 0x0A, pps(1080, 2340, 1080, 65));
         },
         compressed_frame(), ProtocolErrorKind::frame_geometry_mismatch, 0x0B},
        {"not the panel's size",
         [](DsiPanel &p) {
             // The same 4 x 4 frame was accepted before this call; the size set here is what rules
             // it out.
             p.set_geometry({1080, 2340, 540, 65, 128});
         },
         frame_of(4, 4), ProtocolErrorKind::frame_geometry_mismatch, 0x39},
    };
    for (const RejectCase &c : cases) {
        SCOPED_TRACE(c.what);
        DsiPanel panel(0, 0x02050A);
        FrameSink sink(panel);
        wake(panel);
        sink.receive(frame_of(4, 4));
        ASSERT_TRUE(sink.shown());
        c.arm(panel);
        sink.receive(c.frame);
        EXPECT_FALSE(sink.shown());
        // Refused frames count too: the accepted first one plus this one.
        EXPECT_EQ(sink.frames_received(), 2u);
        // Exactly one error also proves that waking, the first frame and arm raised none.
        ASSERT_EQ(panel.protocol_errors().size(), 1u);
        EXPECT_EQ(panel.protocol_errors()[0].kind, c.error);
        EXPECT_EQ(panel.protocol_errors()[0].data_type, c.data_type);
    }
}

// A panel of a family takes high speed only within a few percent of its family's lane rate (the
// kl4ha2's 650 Mbps); one of no family at any rate. A panel that takes the rate goes on to find
// itself asleep.
TEST_F(PanelFrameTest, FamilyPanelTakesHighSpeedOnlyNearItsLaneRate) {
    // The limits are inclusive at 6 percent: 650,000 * 0.06 = 39,000, giving 611,000 to 689,000
    // kbps. The rows one kbps outside pin both edges.
    const struct {
        uint64_t kbps;
        bool family;
        ProtocolErrorKind error;
    } cases[] = {
        {650'000, true, ProtocolErrorKind::frame_while_asleep},
        {611'000, true, ProtocolErrorKind::frame_while_asleep},
        {610'999, true, ProtocolErrorKind::lane_rate_mismatch},
        {689'000, true, ProtocolErrorKind::frame_while_asleep},
        {689'001, true, ProtocolErrorKind::lane_rate_mismatch},
        {1'300'000, true, ProtocolErrorKind::lane_rate_mismatch},
        {1'300'000, false, ProtocolErrorKind::frame_while_asleep},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kbps);
        // Both kinds of panel get the same id, so only the family pointer decides whether the rate
        // is checked.
        DsiPanel panel(0, 0x02050A, c.family ? display_hw::panel_family(0x02050A) : nullptr);
        FrameSink sink(panel);
        // Compression was never turned on either, yet no mismatch is expected: the lane rate and
        // then sleep are judged before it.
        DsiFrame frame = compressed_frame();
        frame.lane_rate_kbps = c.kbps;
        sink.receive(frame);
        ASSERT_EQ(panel.protocol_errors().size(), 1u);
        EXPECT_EQ(panel.protocol_errors()[0].kind, c.error);
    }
}

TEST_F(PanelFrameTest, CompressedFrameOfTheParameterSetIsShown) {
    DsiPanel panel(0, 0x02050A);
    FrameSink sink(panel);
    wake(panel);
    send(panel, 0x07, {1, 0});
    // Picture and slice sizes must both equal the frame's, unlike the refused case with 1080-wide
    // slices.
    send(panel, 0x0A, pps(1080, 2340, 540, 65));
    sink.receive(compressed_frame());
    ASSERT_TRUE(sink.shown());
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(sink.shown()->size, (display_hw::Size{1080, 2340}));
    EXPECT_TRUE(panel.protocol_errors().empty());
}

}  // namespace
