// The secure_display_app program as a client and a person meet it, run as a process: what a
// client draws into its framebuffer is what the panel shows, saved as a PNG.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <display_hw/panel_frame.h>

#include "png_read.h"
#include "run_command.h"

namespace {

// Standard output and standard error together.
CommandOutcome run_program(const std::vector<std::string> &commands) {
    std::string line = std::string(PROGRAM_RUNNER) + " " + SECURE_DISPLAY_APP_PATH;
    for (const std::string &c : commands)
        line += " '" + c + "'";
    return run_command(line + " 2>&1");
}

// Every pixel differs from its neighbours in each of R, G and B; alpha is opaque.
std::vector<uint8_t> noise(uint32_t width, uint32_t height, uint32_t seed) {
    std::vector<uint8_t> pixels(size_t{width} * height * 4);
    for (size_t i = 0; i < pixels.size() / 4; ++i) {
        const uint32_t v = static_cast<uint32_t>(i) * 2654435761u ^ seed * 0x9E3779B9u;
        pixels[4 * i] = uint8_t(v);
        pixels[4 * i + 1] = uint8_t(v >> 8);
        pixels[4 * i + 2] = uint8_t(v >> 16);
        pixels[4 * i + 3] = 0xFF;
    }
    return pixels;
}

PngImage load(const std::string &path) {
    PngImage image;
    std::string why;
    EXPECT_TRUE(read_png(path, &image, &why)) << path << ": " << why;
    return image;
}

// Pixel (x, y) of a width-wide image.
const uint8_t *at(const std::vector<uint8_t> &pixels, uint32_t width, uint32_t x, uint32_t y) {
    return &pixels[(size_t{y} * width + x) * 4];
}

// The test picture stands upright on the panel: red, green, blue and yellow corners clockwise
// from the top left.
void expect_upright_pattern(const PngImage &out) {
    ASSERT_FALSE(out.pixels.empty());
    const uint32_t w = out.width, h = out.height;
    const struct {
        uint32_t x, y;
        uint8_t r, g, b;
    } corners[] = {{0, 0, 0xE0, 0x20, 0x20},
                   {w - 1, 0, 0x20, 0xC0, 0x20},
                   {w - 1, h - 1, 0xF0, 0xE0, 0x20},
                   {0, h - 1, 0x20, 0x40, 0xF0}};
    for (const auto &c : corners) {
        const uint8_t *p = at(out.pixels, w, c.x, c.y);
        EXPECT_EQ((std::vector<uint8_t>{p[0], p[1], p[2]}), (std::vector<uint8_t>{c.r, c.g, c.b}))
            << "corner " << c.x << ", " << c.y;
    }
}

class SecureDisplayAppProgramTest : public ::testing::Test {
protected:
    std::string file(const std::string &name) const {
        return ::testing::TempDir() + "secure_display_" + std::to_string(getpid()) + "_" + name;
    }
    void TearDown() override {
        for (const char *name : {"in.png", "out.png", "pattern.png"})
            std::remove(file(name).c_str());
    }
};

// Display 0 shows the client's buffer as it is.
TEST_F(SecureDisplayAppProgramTest, Display0ShowsTheFilledPngPixelForPixel) {
    const std::vector<uint8_t> in = noise(1080, 2340, 1);
    ASSERT_TRUE(display_hw::write_png(file("in.png"), {1080, 2340}, in));
    CommandOutcome r = run_program({"nwd", "open 0", "show 0", "get_fbs 0", "fill 0 " + file("in.png"), "show 0",
                                    "save 0 " + file("out.png"), "fill 0 pattern", "show 0",
                                    "save 0 " + file("pattern.png"), "release 0"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "nwd: ok\n"
                        "open 0: ok\n"
                        "show 0: -4\n"  // no buffer yet
                        "get_fbs 0: ok id=1 width=1080 height=2340 line_stride=4320 size=10158080\n"
                        "fill 0: ok\n"
                        "show 0: 0\n"
                        "save 0: ok " +
                            file("out.png") +
                            "\n"
                            "fill 0: ok\n"
                            "show 0: 0\n"
                            "save 0: ok " +
                            file("pattern.png") +
                            "\n"
                            "release 0: 0\n");
    const PngImage out = load(file("out.png"));
    ASSERT_EQ(out.width, 1080u);
    ASSERT_EQ(out.height, 2340u);
    EXPECT_TRUE(out.pixels == in);
    expect_upright_pattern(load(file("pattern.png")));
}

// Display 1 of two, a kl4fa5 1080 x 2400 on link 1 driven by DECON 0: the client's 2400 x 1080
// buffer reaches the panel turned a quarter clockwise, and only within the secure display period
// that display 0's client holds.
TEST_F(SecureDisplayAppProgramTest, Display1ShowsTheFilledPngTurned) {
    const std::vector<uint8_t> in = noise(2400, 1080, 2);
    ASSERT_TRUE(display_hw::write_png(file("in.png"), {2400, 1080}, in));
    const uint64_t resolution = 1080 | uint64_t{2340} << 16 | uint64_t{2400} << 32 | uint64_t{1080} << 48;
    CommandOutcome r = run_program(
        {"panel 1 0x00111E", "flag 4 2", "flag 5 " + std::to_string(resolution), "flag 6 0x0104010001030000", "nwd",
         "open 1", "get_fbs 1", "fill 1 " + file("in.png"), "show 1", "open 0", "show 1", "save 1 " + file("out.png"),
         "fill 1 pattern", "show 1", "save 1 " + file("pattern.png"), "release 1", "release 0"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "panel 1: ok\n"
                        "nwd: ok\n"
                        "open 1: ok\n"
                        "get_fbs 1: ok id=1 width=2400 height=1080 line_stride=9600 size=10420224\n"
                        "fill 1: ok\n"
                        "show 1: -10000\n"  // no secure display period yet
                        "open 0: ok\n"
                        "show 1: 0\n"
                        "save 1: ok " +
                            file("out.png") +
                            "\n"
                            "fill 1: ok\n"
                            "show 1: 0\n"
                            "save 1: ok " +
                            file("pattern.png") +
                            "\n"
                            "release 1: 0\n"
                            "release 0: 0\n");
    const PngImage out = load(file("out.png"));
    ASSERT_EQ(out.width, 1080u);
    ASSERT_EQ(out.height, 2400u);
    size_t wrong = 0;
    for (uint32_t y = 0; y < 1080; ++y) {
        for (uint32_t x = 0; x < 2400; ++x)
            wrong += !std::equal(at(in, 2400, x, y), at(in, 2400, x, y) + 3, at(out.pixels, 1080, 1079 - y, x));
    }
    EXPECT_EQ(wrong, 0u);
    expect_upright_pattern(load(file("pattern.png")));
}

// Outcomes that are refusals or errors, each on its line; a failed command fails the run.
TEST_F(SecureDisplayAppProgramTest, RefusalsAndErrorsAreReportedOnTheirLines) {
    ASSERT_TRUE(display_hw::write_png(file("in.png"), {2340, 1080}, noise(2340, 1080, 3)));
    CommandOutcome r = run_program({"open 0", "nwd", "show 0", "open 0", "fill 0 pattern", "get_fbs 0",
                                    "fill 0 " + file("in.png"), "save 1 " + file("out.png"), "panel 2 0x02050A"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "open 0: refused\n"  // no normal-world driver to start the period with
                        "nwd: ok\n"
                        "show 0: error not open\n"
                        "open 0: ok\n"
                        "fill 0: error no buffer\n"
                        "get_fbs 0: ok id=1 width=1080 height=2340 line_stride=4320 size=10158080\n"
                        "fill 0: error " +
                            file("in.png") +
                            " is 2340 x 1080, the buffer 1080 x 2340\n"
                            "save 1: error no panel\n"
                            "error: usage: panel LINK ID (link 0 or 1, a 24-bit id)\n");
}

}  // namespace
