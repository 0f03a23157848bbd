#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "display_hw/panel_frame.h"

namespace {

using display_hw::DsiFrame;
using display_hw::DsiPanel;
using display_hw::FrameSink;

DsiFrame frame_of(uint32_t w, uint32_t h) {
    DsiFrame f;
    f.size = {w, h};
    for (uint32_t i = 0; i < w * h; ++i) {
        f.pixels.insert(f.pixels.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(3 * i),
                                         static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i & 1)});
    }
    return f;
}

std::string temp_png() { return testing::TempDir() + "panel_frame_test.png"; }

// The PNG holds bytes 0 to 2 of every pixel as red, green and blue, line by line.
TEST(PanelFrame, ShownFrameSavesAsRgbPng) {
    DsiPanel panel(0, 0x02050A);
    FrameSink sink(panel);
    EXPECT_FALSE(sink.save_png(temp_png()));  // nothing shown yet
    const DsiFrame sent = frame_of(7, 5);
    sink.receive(sent);
    ASSERT_TRUE(sink.save_png(temp_png()));
    EXPECT_EQ(sink.shown()->pixel(2, 1), 0x01F61B09u);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, temp_png().c_str()), 0) << image.message;
    EXPECT_EQ(image.width, 7u);
    EXPECT_EQ(image.height, 5u);
    EXPECT_EQ(image.format, PNG_FORMAT_RGB);
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0) << image.message;
    for (size_t i = 0; i < 7 * 5; ++i) {
        ASSERT_EQ(rgb[3 * i], sent.pixels[4 * i]) << i;
        ASSERT_EQ(rgb[3 * i + 1], sent.pixels[4 * i + 1]) << i;
        ASSERT_EQ(rgb[3 * i + 2], sent.pixels[4 * i + 2]) << i;
    }
    std::remove(temp_png().c_str());
    EXPECT_FALSE(sink.save_png("/nonexistent-dir/frame.png"));
}

TEST(PanelFrame, PanelInResetIgnoresTheLink) {
    DsiPanel panel(1, 0x02050A);
    FrameSink sink(panel);
    panel.set_reset_line(false);
    sink.receive(frame_of(2, 2));
    EXPECT_EQ(sink.frames_received(), 0u);
    EXPECT_FALSE(sink.shown());
}

}  // namespace
