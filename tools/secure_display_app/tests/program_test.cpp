// The secure_display_app program as a client and a person meet it, run as a process: what a
// client draws into its framebuffer is what the panel shows, saved as a PNG.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <display_hw/panel_frame.h>
#include <zlib.h>

#include "png_read.h"
#include "run_command.h"
#include "test_pattern.h"

namespace {

// The program in a shell line: `before` it (a pipe into it, a limit), then `after` it.
CommandOutcome run_line(const std::string &before, const std::vector<std::string> &commands, const std::string &after) {
    std::string line = before + std::string(PROGRAM_RUNNER) + " " + SECURE_DISPLAY_APP_PATH;
    for (const std::string &c : commands)
        line += " '" + c + "'";
    return run_command(line + after);
}

// Standard output and standard error together.
CommandOutcome run_program(const std::vector<std::string> &commands) { return run_line("", commands, " 2>&1"); }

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
        for (const char *name : {"in.png", "out.png", "pattern.png", "huge.png", "empty.png", "text.png", "cut.png"})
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
    EXPECT_EQ(r.status, 1) << r.output;  // the first show fails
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
    EXPECT_EQ(r.status, 1) << r.output;  // the show outside the period fails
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
                            "panel 2: error usage: panel LINK ID (link 0 or 1, a 24-bit id)\n");
}

// A command given wrong arguments, or a name no command has, prints its line on standard output
// like any other and fails the run.
TEST_F(SecureDisplayAppProgramTest, CommandsWithBadArgumentsOrMistypedNamesPrintTheirLine) {
    const struct {
        std::string command;
        std::string line;
    } cases[] = {
        {"open 2", "open 2: error usage: open DISPLAY (0 or 1)"},
        {"panel 2 0x02050A", "panel 2: error usage: panel LINK ID (link 0 or 1, a 24-bit id)"},
        {"get_fbs", "get_fbs: error usage: get_fbs DISPLAY (0 or 1)"},
        {"fill 0", "fill 0: error usage: fill DISPLAY FILE.png|pattern"},
        {"save 0", "save 0: error usage: save LINK FILE.png"},
        {"nwd now", "nwd now: error usage: nwd"},
        {"shwo 0", "shwo 0: error unknown command (try help)"},
        {"send x 00", "send x: error no channel x"},
    };
    for (const auto &c : cases) {
        const CommandOutcome r = run_line("", {c.command}, " 2>/dev/null");
        EXPECT_EQ(r.status, 1) << c.command;
        EXPECT_EQ(r.output, c.line + "\n");
    }
}

// The second framebuffer client of the allow-list, as the runner's raw commands connect it.
const std::string kOtherClient = "ta 387a1f2c-22f0-41bc-a55c-c0ef3d438f0a";

// A request the application cannot answer now (its connection waits behind the channel limit,
// or the application waits on a peer the runner plays and never answers) ends with "no answer"
// and the client's channel closed; the run goes on and ends.
TEST_F(SecureDisplayAppProgramTest, RequestsTheApplicationCannotAnswerGiveUpAndTheRunEnds) {
    const struct {
        const char *what;
        std::vector<std::string> commands;
        std::string output;
    } cases[] = {
        {"a connection queued behind two channels",
         {"connect com.android.trusty.secure_fb.1 " + kOtherClient, "open 1", "open 0", "get_fbs 0"},
         "channel 1 com.android.trusty.secure_fb.1\n"
         "open 1: ok\n"
         "open 0: no answer\n"
         "get_fbs 0: error not open\n"},
        {"an init waiting on the driver",
         {"connect com.android.trusty.secure_dpu", "open 0", "show 0"},
         "channel 1 com.android.trusty.secure_dpu\n"
         "open 0: no answer\n"
         "show 0: error not open\n"},
        {"a driver queued behind a raw channel on its port",
         {"connect com.android.trusty.secure_dpu", "nwd", "close 1", "open 0"},
         "channel 1 com.android.trusty.secure_dpu\n"
         "nwd: no answer\n"
         "closed 1\n"
         "open 0: refused\n"},  // the driver gave up: none is there for the period
        {"a buffer request waiting on the driver",
         {"connect com.android.trusty.secure_dpu", "open 1", "get_fbs 1", "recv 1", "show 1"},
         "channel 1 com.android.trusty.secure_dpu\n"
         "open 1: ok\n"
         "get_fbs 1: no answer\n"
         "reply 1 030000000000000000000000\n"  // the allocation it waits for
         "show 1: error not open\n"},
    };
    for (const auto &c : cases) {
        const CommandOutcome r = run_program(c.commands);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.output, c.output) << c.what;
    }
}

// A raw request whose answer waits on the driver gets its reply, so that the channel carries on.
TEST_F(SecureDisplayAppProgramTest, SendWaitsForTheReplyWhileTheApplicationAsksTheDriver) {
    const CommandOutcome r = run_program({"nwd", "connect com.android.trusty.secure_fb.1 " + kOtherClient,
                                          "send 1 02000000", "send 1 02000000", "open 0", "send 1 07000000"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "nwd: ok\n"
                        "channel 1 com.android.trusty.secure_fb.1\n"
                        "reply 1 03000000faffffff\n"  // display 1 has no size: the driver refuses it
                        "reply 1 03000000faffffff\n"
                        "open 0: ok\n"
                        "reply 1 07000000e2ffffff\n");  // an unknown command
}

// Bytes of a PNG chunk: length, type, data, CRC.
void chunk(std::string *png, const char *type, const std::string &data) {
    const auto be32 = [png](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png->push_back(static_cast<char>(v >> shift));
    };
    be32(static_cast<uint32_t>(data.size()));
    const std::string body = type + data;
    *png += body;
    be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(body.data()), body.size())));
}

void write_file(const std::string &path, const std::string &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string read_file(const std::string &path) {
    std::string bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    char block[4096];
    for (size_t n; f != nullptr && (n = std::fread(block, 1, sizeof block, f)) > 0;)
        bytes.append(block, n);
    if (f != nullptr)
        std::fclose(f);
    return bytes;
}

// fill names the file and the reason it cannot use it; a picture of another size is refused from
// its header, before its pixels are decoded (a 32000 x 32000 header over 1000 zero bytes would
// take 4 GiB and then fail in the decoder).
TEST_F(SecureDisplayAppProgramTest, FillRefusesAFileItCannotUseByNameAndReasonBeforeDecoding) {
    std::string huge = "\x89PNG\r\n\x1a\n";
    chunk(&huge, "IHDR", std::string("\0\0\x7d\0\0\0\x7d\0\x08\x06\0\0\0", 13));  // 32000 x 32000 RGBA
    chunk(&huge, "IDAT", std::string(1000, '\0'));
    chunk(&huge, "IEND", "");
    write_file(file("huge.png"), huge);
    write_file(file("empty.png"), "");
    write_file(file("text.png"), "not a picture\n");
    ASSERT_TRUE(display_hw::write_png(file("in.png"), {1080, 2340}, noise(1080, 2340, 4)));
    const std::string whole = read_file(file("in.png"));
    write_file(file("cut.png"), whole.substr(0, whole.size() / 2));
    const std::string dir = ::testing::TempDir();
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {file("missing.png"), file("missing.png") + ": No such file or directory"},
        {dir, dir + ": is a directory"},
        {file("empty.png"), file("empty.png") + ": empty file"},
        {file("text.png"), file("text.png") + ": not a PNG file"},
        {file("cut.png"), file("cut.png") + ": truncated"},
        {file("huge.png"), file("huge.png") + " is 32000 x 32000, the buffer 1080 x 2340"},
    };
    for (const auto &c : cases) {
        const CommandOutcome r = run_program({"nwd", "open 0", "get_fbs 0", "fill 0 " + c.path});
        EXPECT_EQ(r.status, 1) << c.path;
        EXPECT_EQ(r.output.substr(r.output.find("fill 0: ")), "fill 0: error " + c.error + "\n");
    }
}

// A frame the panel did not take shows on the show's line, with what the panel recorded during
// that show only: here a new panel on the link, which never woke, takes the place of the one the
// application brought up. Its TE is not wired, so that the controller sends to it without
// waiting for the TE it would never send.
TEST_F(SecureDisplayAppProgramTest, ShowSaysWhatThePanelRecordedDuringIt) {
    const CommandOutcome r = run_program({"flag 6 0x00030000", "nwd", "open 0", "get_fbs 0", "fill 0 pattern", "show 0",
                                          "panel 0 0x02050A", "show 0", "show 0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output.substr(r.output.find("show 0")), "show 0: 0\n"
                                                        "panel 0: ok\n"
                                                        "show 0: 0 (panel 0: frame_while_asleep)\n"
                                                        "show 0: 0 (panel 0: frame_while_asleep)\n");
}

// So does a frame that never reached a panel: DECON 2's data path feeds no DSI host.
TEST_F(SecureDisplayAppProgramTest, ShowSaysWhatThePipelineCouldNotDeliver) {
    const CommandOutcome r = run_program(
        {"panel 0 0x00402A", "flag 6 0x01030002", "nwd", "open 0", "get_fbs 0", "fill 0 pattern", "show 0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("\nshow 0: 0 (pipeline: frame_without_link)\n"), std::string::npos) << r.output;
}

// The run's exit status is 0 only when every command did what it asked.
TEST_F(SecureDisplayAppProgramTest, ExitStatusIsZeroOnlyWhenEveryCommandSucceeded) {
    const struct {
        std::vector<std::string> commands;
        int status;
    } cases[] = {
        {{"nwd", "open 0", "get_fbs 0", "fill 0 pattern", "show 0", "save 0 " + file("out.png"), "release 0"}, 0},
        {{"open 0"}, 1},                      // refused: no driver for the period
        {{"nwd", "open 1", "get_fbs 1"}, 1},  // error -6: display 1 has no size
        {{"nwd", "open 0", "show 0"}, 1},     // -4: no buffer
        {{"nwd", "open 1", "get_fbs 0"}, 1},  // not open
        {{"nwd", "open 0", "get_fbs 0", "fill 0 " + file("missing.png")}, 1},
        // Raw commands: a reply is success, none or a hang-up is not.
        {{"nwd", "connect com.android.trusty.secure_fb.1 " + kOtherClient, "send 1 02000000"}, 0},
        {{"connect com.android.trusty.secure_dpu", "recv 1"}, 1},
        {{"connect com.android.trusty.secure_dpu", "send 1 02000000"}, 1},  // the driver's words go unanswered
        {{"nwd", "connect com.android.trusty.secure_fb.1 " + kOtherClient, "send 1 02000000", "recv 1"}, 1},
    };
    for (const auto &c : cases) {
        const CommandOutcome r = run_program(c.commands);
        EXPECT_EQ(r.status, c.status) << r.output;
    }
}

// A picture is read once, from its start: a pipe or a FIFO gives what the file gives, and one of
// another size is still refused from its header.
TEST_F(SecureDisplayAppProgramTest, FillTakesAPictureFromAPipeOrFifoAsFromItsFile) {
    // A picture quick to decode and encode: what matters is that every byte of it arrives.
    const std::vector<uint8_t> in = test_pattern(1080, 2340);
    ASSERT_TRUE(display_hw::write_png(file("in.png"), {1080, 2340}, in));
    ASSERT_TRUE(display_hw::write_png(file("huge.png"), {2340, 1080}, test_pattern(2340, 1080)));
    const std::string fifo = file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string before;  // what feeds the picture
        std::string source;  // the name fill is given
        std::string fill;    // fill's outcome
    } cases[] = {
        {"", file("in.png"), "ok"},
        {"cat " + file("in.png") + " | ", "/dev/stdin", "ok"},
        {"cat " + file("in.png") + " > " + fifo + " & ", fifo, "ok"},
        {"cat " + file("huge.png") + " | ", "/dev/stdin", "error /dev/stdin is 2340 x 1080, the buffer 1080 x 2340"},
        {"cat " + file("huge.png") + " > " + fifo + " & ", fifo,
         "error " + fifo + " is 2340 x 1080, the buffer 1080 x 2340"},
    };
    for (const auto &c : cases) {
        std::remove(file("out.png").c_str());
        const CommandOutcome r = run_line(
            c.before, {"nwd", "open 0", "get_fbs 0", "fill 0 " + c.source, "show 0", "save 0 " + file("out.png")},
            " 2>&1");
        EXPECT_NE(r.output.find("\nfill 0: " + c.fill + "\n"), std::string::npos) << c.before << "\n" << r.output;
        if (c.fill == "ok") {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_TRUE(load(file("out.png")).pixels == in) << c.before;
        }
    }
    std::remove(fifo.c_str());
}

// The names in a directory.
std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A directory of its own for each test that saves, so that a file left behind shows.
class SaveTest : public SecureDisplayAppProgramTest {
protected:
    void SetUp() override {
        std::string name = ::testing::TempDir() + "secure_display_save_XXXXXX";
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir_ = name + "/";
        // The file a save replaces: a good PNG that is not the frame.
        ASSERT_TRUE(display_hw::write_png(dir_ + "old.png", {4, 4}, noise(4, 4, 7)));
        old_ = read_file(dir_ + "old.png");
        // Bytes without pattern, which compress quickly and least: a save takes a short while
        // and writes many blocks.
        std::vector<uint8_t> random(size_t{1080} * 2340 * 4);
        std::mt19937 next(9);
        for (uint8_t &b : random)
            b = static_cast<uint8_t>(next());
        ASSERT_TRUE(display_hw::write_png(file("in.png"), {1080, 2340}, random));
    }
    void TearDown() override {
        SecureDisplayAppProgramTest::TearDown();
        std::filesystem::remove_all(dir_);
    }
    // The commands up to a frame worth saving.
    std::vector<std::string> shown() const {
        return {"nwd", "open 0", "get_fbs 0", "fill 0 " + file("in.png"), "show 0"};
    }

    std::string dir_;
    std::string old_;
};

// A save that cannot be made says why, names the file, leaves what was there and no other file,
// and libpng says nothing of its own.
TEST_F(SaveTest, AFailedSaveSaysWhyAndLeavesTheOldFileAndNoOther) {
    ASSERT_EQ(mkdir((dir_ + "sub").c_str(), 0700), 0);
    const struct {
        std::string before;  // a limit on the program
        std::string target;
        std::string why;
    } cases[] = {
        {"", dir_ + "missing/x.png", "No such file or directory"},
        {"", dir_ + "sub", "Is a directory"},
        // A full disk, as the program meets it: a write that stops short.
        {"trap '' XFSZ; ulimit -f 64; ", dir_ + "old.png", "File too large"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> commands = shown();
        commands.push_back("save 0 " + c.target);
        const CommandOutcome r = run_line(c.before, commands, " 2>&1");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output.substr(r.output.find("show 0")),
                  "show 0: 0\nsave 0: error " + c.target + ": " + c.why + "\n");
        EXPECT_EQ(entries(dir_), (std::vector<std::string>{"old.png", "sub"})) << c.target;
        EXPECT_TRUE(read_file(dir_ + "old.png") == old_) << c.target;
    }
}

// A program stopped by a signal while it saves leaves the old PNG or a new one whole under the
// name, and no other file.
TEST_F(SaveTest, ASaveStoppedByASignalLeavesTheOldOrTheNewPictureAndNoOtherFile) {
    // The test picture is quick to draw, so that the saves take most of the run.
    std::vector<std::string> commands = {"nwd", "open 0", "get_fbs 0", "fill 0 pattern", "show 0"};
    for (int i = 0; i < 3; ++i)
        commands.push_back("save 0 " + dir_ + "old.png");
    std::string line = std::string("exec ") + PROGRAM_RUNNER + " " + SECURE_DISPLAY_APP_PATH;
    for (const std::string &c : commands)
        line += " '" + c + "'";
    line += " > /dev/null 2>&1";
    // Runs the program and stops it with `sig` as soon as a save is under way, which shows as a
    // second file in the directory: its first save, or one after the first replaced the old
    // file; false when the run ended before that.
    const auto stop_during_save = [&](int sig, bool after_first) {
        const pid_t child = fork();
        if (child == 0) {
            execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        while (waitpid(child, &status, WNOHANG) == 0) {
            std::error_code ec;
            const bool first_done = std::filesystem::file_size(dir_ + "old.png", ec) != old_.size();
            if (entries(dir_).size() > 1 && first_done == after_first) {
                kill(child, sig);
                waitpid(child, &status, 0);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    };
    size_t replaced = 0;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        for (const bool after_first : {false, true}) {
            ASSERT_TRUE(display_hw::write_png(dir_ + "old.png", {4, 4}, noise(4, 4, 7)));
            const std::string when =
                std::string(strsignal(sig)) + (after_first ? " during a later save" : " during the first save");
            ASSERT_TRUE(stop_during_save(sig, after_first)) << when << ": no save seen under way";
            EXPECT_EQ(entries(dir_), std::vector<std::string>{"old.png"}) << when;
            if (read_file(dir_ + "old.png") == old_)
                continue;
            ++replaced;
            PngImage image;
            std::string why;
            EXPECT_TRUE(read_png(dir_ + "old.png", &image, &why)) << when << ": " << why;
            EXPECT_EQ(image.width, 1080u) << when;
        }
    }
    EXPECT_GT(replaced, 0u);  // stops during a later save find the first one's picture
}

// The hardware trace of a run stands alone: the file is written anew. A path that cannot be
// written is a warning that names it, and the run goes on.
TEST_F(SaveTest, HardwareTraceIsWrittenAnewAndAnUnwritablePathIsAWarning) {
    const std::string unwritable = dir_ + "missing/trace";
    const struct {
        std::string path;
        std::string warning;
    } cases[] = {
        {dir_ + "old.png", ""},  // any file that was there: the trace replaces it
        {unwritable,
         "warning: cannot write trace file " + unwritable + " (DISPLAY_HW_TRACE): No such file or directory\n"},
    };
    for (const auto &c : cases) {
        const CommandOutcome r = run_line("DISPLAY_HW_TRACE='" + c.path + "' ", {"nwd", "open 0"}, " 2>&1");
        EXPECT_EQ(r.status, 0) << r.output;
        std::string output = r.output;
        const size_t warning = output.find(c.warning);
        ASSERT_NE(warning, std::string::npos) << output;
        EXPECT_EQ(output.erase(warning, c.warning.size()), "nwd: ok\nopen 0: ok\n");
        if (c.warning.empty()) {
            const std::string trace = read_file(c.path);
            EXPECT_EQ(trace.substr(0, trace.find(' ', trace.find(' ') + 1) + 1), "0 W ") << trace.substr(0, 80);
        }
    }
}

}  // namespace
