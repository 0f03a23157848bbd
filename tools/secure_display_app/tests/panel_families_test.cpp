// Every panel family, and the revisions whose sequences differ, shows the test picture through
// secure_display_app as a person runs it: the program's commands, in this process, with one
// more that lists what the panel found wrong in the packets and frames it received.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app_spec.h"
#include "display_device.h"
#include "png_read.h"
#include "runner.h"
#include "test_pattern.h"

namespace {

// One panel to try. The id goes to the panel command, while width and height set flag 5 and are
// also the size expected of the saved picture.
struct FamilyCase {
    const char *name;
    uint32_t id;
    uint32_t width;
    uint32_t height;
};

// The names become part of the test names, so each must be unique and consist of letters, digits
// and underscores.
const FamilyCase kCases[] = {
    {"kl4ha2", 0x02050A, 1080, 2340},          {"kl4ha2_1440x3040", 0x22854A, 1440, 3040},
    {"vt2940_rev1", 0x000100, 1440, 3120},     {"vt2940_rev8", 0x004010, 1440, 3120},
    {"vt2940_rev9", 0x044420, 1440, 3120},     {"vt2940_rev12", 0x046030, 1440, 3120},
    {"kl4ha3", 0x40040A, 1440, 3120},          {"kl4ha3_other_power", 0x09040A, 1440, 3120},
    {"kl4ha4_rev8", 0x04400A, 1440, 3120},     {"kl4ha4_rev14_unknown", 0x07680A, 1440, 3120},
    {"kl4fa3_rev0", 0x000004, 1080, 2400},     {"kl4fa3_rev8", 0x40402A, 1080, 2400},
    {"kl4fa3_zb7", 0x00101A, 1080, 2400},      {"kl4fa3_qv5_rev0", 0x00000A, 1080, 2400},
    {"kl4fa3_qv5_rev8", 0x00400A, 1080, 2400}, {"kl4fa3_jx5", 0x00100A, 1080, 2400},
    {"kl4fa5", 0x00111E, 1080, 2400},          {"klfe01", 0x00402A, 1080, 2340},
    {"rm5120", 0xC00408, 1080, 2100},          {"tq3310", 0x000408, 1848, 2208},
};

std::string hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

struct Outcome {
    int status = -1;
    std::string output;  // standard output, then standard error
};

// The program run in this process with these commands, and `panel_errors LINK`, which prints the
// protocol errors of the panel on that link (kind, virtual time and data type of each), and
// `slow_panel LINK`, which puts a panel with kl4ha2's id there that needs a second after sleep out.
Outcome run(const std::vector<std::string> &commands) {
    DisplayRig rig;
    std::vector<tz_runner::Command> extra = rig.commands();
    extra.push_back({"panel_errors", "LINK  the protocol errors of the panel there",
                     [device = rig.device](tz_runner::Session &s, const std::vector<std::string> &args) {
                         std::shared_ptr<DisplayDevice> d = device->lock();
                         const display_hw::DsiPanel *p = d && !args.empty() ? d->hw.panel(args[0] == "1") : nullptr;
                         if (p == nullptr)
                             return s.error("no panel");
                         s.out() << "panel_errors:";
                         for (const display_hw::ProtocolError &e : p->protocol_errors())
                             s.out() << " " << display_hw::protocol_error_name(e.kind) << "@" << e.time_ns << "/"
                                     << hex(e.data_type);
                         s.out() << "\n";
                         return true;
                     }});
    extra.push_back({"slow_panel", "LINK  a panel with kl4ha2's id that needs a second after sleep out",
                     [device = rig.device](tz_runner::Session &s, const std::vector<std::string> &args) {
                         std::shared_ptr<DisplayDevice> d = device->lock();
                         if (!d || args.empty())
                             return s.error("usage: slow_panel LINK");
                         d->hw.attach_unlisted_panel(args[0] == "1", 0x02050A).set_sleep_out_wait_ns(1'000'000'000);
                         return true;
                     }});
    const std::vector<tz_runner::BootableApp> apps = {secure_display_app_on(rig)};
    std::vector<const char *> argv = {"secure_display_app"};
    for (const std::string &c : commands)
        argv.push_back(c.c_str());
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    Outcome o;
    o.status = tz_runner::run(static_cast<int>(argv.size()), argv.data(), apps, in, out, err, extra);
    o.output = out.str() + err.str();
    return o;
}

class PanelFamilyProgramTest : public testing::TestWithParam<FamilyCase> {
protected:
    // Runs after a failed test too, so that the next case cannot mistake an old picture for its
    // own.
    void TearDown() override { std::remove(png_.c_str()); }
    // The process id keeps test processes that run at the same time from sharing a file.
    std::string png_ = testing::TempDir() + "panel_family_" + std::to_string(getpid()) + ".png";
};

TEST_P(PanelFamilyProgramTest, ShowsTheTestPicturePixelForPixelWithoutProtocolError) {
    const FamilyCase &c = GetParam();
    // The flags and the panel replace the defaults set by the device's constructor, and come
    // before the client opens its port. For 1440 x 3120 flag 5 is 0xC3005A0, the height 0xC30
    // above the width 0x5A0. panel_errors runs before release, so its list covers the frame but
    // not the teardown.
    const Outcome r = run({"flag 4 1", "flag 5 " + hex(c.width | uint64_t{c.height} << 16), "flag 6 0x01030000",
                           "panel 0 " + hex(c.id), "nwd", "open 0", "get_fbs 0", "fill 0 pattern", "show 0",
                           "save 0 " + png_, "panel_errors 0", "release 0"});
    EXPECT_EQ(r.status, 0) << r.output;
    // The line breaks on both sides make this match the whole line: a zero status followed by
    // hardware errors in parentheses does not pass.
    EXPECT_NE(r.output.find("\nshow 0: 0\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\npanel_errors:\n"), std::string::npos) << r.output;
    PngImage shown;
    std::string why;
    // Asserted, since without a picture the comparisons below would say nothing.
    ASSERT_TRUE(read_png(png_, &shown, &why)) << why << "\n" << r.output;
    EXPECT_EQ(shown.width, c.width);
    EXPECT_EQ(shown.height, c.height);
    // Display 0 gets the pattern unturned, so the saved frame must equal it byte for byte.
    EXPECT_TRUE(shown.pixels == test_pattern(c.width, c.height));
}

INSTANTIATE_TEST_SUITE_P(Panels, PanelFamilyProgramTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FamilyCase> &info) { return std::string(info.param.name); });

TEST(PanelCommandTest, IdOfNoFamilyIsRefusedAndTheLinkKeepsItsPanel) {
    // The refused command comes first and the rest must still run, which shows both that a failure
    // does not stop the program and that the default panel still works.
    const Outcome r = run({"panel 0 0x123456", "nwd", "open 0", "get_fbs 0", "show 0", "panel_errors 0"});
    // One failed command is enough for status 1, although all the later ones succeed.
    EXPECT_EQ(r.status, 1);
    // The whole output is compared, so an extra message on either stream fails the test. The
    // stride is 1080 * 4 = 4320, and the image's 10108800 bytes fit the reported size.
    EXPECT_EQ(r.output, "panel 0: error no panel family has id 0x123456\n"
                        "nwd: ok\n"
                        "open 0: ok\n"  // the default kl4ha2 is still there
                        "get_fbs 0: ok id=1 width=1080 height=2340 line_stride=4320 size=10158080\n"
                        "show 0: 0\n"
                        "panel_errors:\n");
}

// What the hardware recorded during an open (the panels' bring-up) or a show is on that command's
// line, named by the link it happened on, and fails the run.
TEST(PanelCommandTest, HardwareErrorsDuringARequestAreOnItsLineWithTheirLink) {
    const uint64_t two = 1080 | uint64_t{2340} << 16 | uint64_t{2340} << 32 | uint64_t{1080} << 48;
    const struct {
        std::vector<std::string> commands;
        std::string line;
    } cases[] = {
        {{"slow_panel 0", "nwd", "open 0"}, "open 0: ok (panel 0: packet_before_sleep_out_wait"},
        {{"flag 4 2", "flag 5 " + hex(two), "flag 6 0x0104010001030000", "slow_panel 1", "nwd", "open 0"},
         "open 0: ok (panel 1: packet_before_sleep_out_wait"},
        // TE not wired: the new panel, never woken, would send none.
        {{"flag 6 0x00030000", "nwd", "open 0", "get_fbs 0", "fill 0 pattern", "show 0", "panel 0 0x02050A", "show 0"},
         "show 0: 0 (panel 0: frame_while_asleep)\n"},
    };
    for (const auto &c : cases) {
        const Outcome r = run(c.commands);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("\n" + c.line), std::string::npos) << r.output;
    }
}

}  // namespace
