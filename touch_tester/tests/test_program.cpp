// The built tool run as a process against the simulated controller, in both framings.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "run_command.h"
#include "temp_dir.h"

namespace {

const std::string kProgram = std::string(BINARY_ROOT) + "/touch_tester/touch_tester";
const std::string kExamples = std::string(SOURCE_ROOT) + "/examples/touch";
// The verdicts OK, Fail and Error out all follow this text, so a search for the bare prefix asks
// whether any verdict was printed at all.
const char kVerdictPrefix[] = "info: Extended High Resistance (PID$05) - ";

// Runs the tool with these arguments; profile, when given, selects the simulated controller.
CommandOutcome run_tool(const std::string &args, const std::string &profile = "") {
    // The arguments reach the shell unquoted, so a path with a space in it would split in two.
    // Standard error is thrown away, and the checks see none of it.
    std::string command;
    if (!profile.empty())
        command = "ZVK_SIM_PROFILE='" + profile + "' ";
    command += std::string(PROGRAM_RUNNER) + " " + kProgram + " " + args + " 2>/dev/null";
    return run_command(command);
}

// A 4 x 6 sensor around 1600 with a little ripple; broken cells read 900 lower.
std::string baseline_text(const std::vector<int> &broken = {}) {
    std::string text;
    for (int k = 0; k < 24; ++k) {
        // The ripple runs through -2, 0, 2, -1, 1 and repeats, so neighbours in a row or a column
        // differ by 3 at most, far inside the 450 limits of kLimits4x6. Cell 8 gives 56 % 5 - 2 =
        // -1: 1599 when healthy and 699 when broken, which is 901 under the reference of 1600.
        int v = 1600 + (k * 7) % 5 - 2;
        for (int b : broken)
            v -= b == k ? 900 : 0;
        text += std::to_string(v) + (k % 6 == 5 ? "\n" : ", ");
    }
    return text;
}

// The rows, the columns and the 24 cells of baseline_text have to agree with each other and with
// kLimits4x6, so a change to one must be made in all. Numbers are written in decimal: mode 0x0B
// becomes 11.
std::string profile_text(int framing, const std::vector<int> &broken = {}, int mode = 1) {
    return "framing = " + std::to_string(framing) + "\nmode = " + std::to_string(mode) +
           "\npart_number = ZV-TEST-4X6\nconfig_id = CFG-4X6\nbuild_id = 77\nrows = 4\ncols = 6\n"
           "baseline =\n" +
           baseline_text(broken);
}

// Each setting ends in a comma; LimitsFileWithASyntaxError shows what happens to a line without
// one.
const char kLimits4x6[] = "NUM_OF_ROW = 4,\nNUM_OF_COL = 6,\n"
                          "EX_HIGH_RESISTANCE_SURFACE = -400,\n"
                          "EX_HIGH_RESISTANCE_ROE = 450, 450,\n"
                          "\n"
                          "EX_HIGH_RESISTANCE_REF = ,\n"
                          "1600, 1600, 1600, 1600, 1600, 1600,\n1600, 1600, 1600, 1600, 1600, 1600,\n"
                          "1600, 1600, 1600, 1600, 1600, 1600,\n1600, 1600, 1600, 1600, 1600, 1600,\n";

// The parameter is the framing number written into the profile. googletest builds a new fixture
// for each test, so each case has its own dir_.
class TouchTesterProgram : public ::testing::TestWithParam<int> {
protected:
    // Finds the log by its prefix and returns the first match, so a test should run the tool with
    // -log just once before calling this. With no log the result is empty.
    std::string log_file() const {
        for (const std::string &f : dir_.files()) {
            if (f.starts_with("orva_tester_log_"))
                return dir_.path() + "/" + f;
        }
        return "";
    }

    TempDir dir_;
};

TEST_P(TouchTesterProgram, HealthySensorPasses) {
    const std::string profile = dir_.write("sensor.profile", profile_text(GetParam()));
    const std::string limits = dir_.write("limits.txt", kLimits4x6);
    const CommandOutcome o = run_tool("all -cfg " + limits + " -log " + dir_.path() + "/", profile);
    EXPECT_EQ(o.status, 0);
    const std::string log = log_file();
    // The tail is pinned in order: the verdict, an empty line, then the log's path, which has to
    // equal the string that log_file() builds.
    EXPECT_TRUE(o.output.ends_with(std::string(kVerdictPrefix) + "OK\n\ninfo: log file is saved, " + log + "\n\n"))
        << o.output;
    EXPECT_EQ(o.output.find("error:"), std::string::npos) << o.output;

    // The sizes follow from the 4 x 6 profile: 4 lines of 6 cells make 24, then come 4 Rx and 6 Tx
    // values. The figures may be any integers, but regex_match has to consume the whole log, so an
    // extra or missing line fails.
    const std::regex expected("Orvane Tester    recorded at [^\n]+\n\n"
                              "Version                   : 1\\.0\\.0\\.KPT\n"
                              "Interface                 : Zorvik \\( /dev/zvk0 \\)\n"
                              "Device ID                 : ZV-TEST-4X6\n"
                              "Firmware Krelvon ID       :      77\n"
                              "Config ID                 : CFG-4X6\n"
                              "Image Rows                : 4\n"
                              "Image Columns             : 6\n\n\n"
                              "Result: Surface       \\(size:24\\)\n(( +-?[0-9]+,){6}\n){4}"
                              "Result: Rx ROE        \\(size:4\\)\n( +-?[0-9]+,){4}\n"
                              "Result: Tx ROE        \\(size:6\\)\n( +-?[0-9]+,){6}\n"
                              "\nExtended High Resistance \\(PID\\$05\\) - OK\n");
    const std::string text = TempDir::read(log);
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

// Cells count along the rows: 8 = 1 * 6 + 2 is reported as ( 1, 2) and 23 = 3 * 6 + 5 as ( 3, 5).
// The exit status stays 0 for a bad sensor; the verdict is in the text alone.
TEST_P(TouchTesterProgram, BrokenCellsFailAtTheirPositions) {
    const std::string profile = dir_.write("sensor.profile", profile_text(GetParam(), {8, 23}));
    const std::string limits = dir_.write("limits.txt", kLimits4x6);
    const CommandOutcome o = run_tool("all -cfg " + limits + " -log " + dir_.path() + "/", profile);
    EXPECT_EQ(o.status, 0);
    // One joined string keeps the two points and the verdict adjacent, so a further failure point
    // between them would break the match.
    EXPECT_NE(o.output.find("error: error: failure point at ( 1, 2) (limit:-400)\n"
                            "error: error: failure point at ( 3, 5) (limit:-400)\n" +
                            std::string(kVerdictPrefix) + "Fail\n"),
              std::string::npos)
        << o.output;
    const std::string text = TempDir::read(log_file());
    EXPECT_NE(text.find("error: failure point at ( 1, 2) (limit:-400)\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\nExtended High Resistance (PID$05) - Fail\n")) << text;
}

// The # and 2046 dashes make up the 2047 characters. With -100000 in force the broken cells, about
// 900 low, would pass, so the expected messages quote the limit of -400 as well.
TEST_P(TouchTesterProgram, CutCommentLineCannotLiftTheSurfaceLimit) {
    // The comment fills the reader's 2047-character line; the setting after it on the same line
    // would make every cell pass.
    const std::string limits =
        std::string(kLimits4x6) + "#" + std::string(2046, '-') + "EX_HIGH_RESISTANCE_SURFACE = -100000,\n";
    const std::string profile = dir_.write("sensor.profile", profile_text(GetParam(), {8, 23}));
    const CommandOutcome o = run_tool("all -cfg " + dir_.write("limits.txt", limits), profile);
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.output.find("error: error: failure point at ( 1, 2) (limit:-400)\n"
                            "error: error: failure point at ( 3, 5) (limit:-400)\n" +
                            std::string(kVerdictPrefix) + "Fail\n"),
              std::string::npos)
        << o.output;
}

TEST_P(TouchTesterProgram, BootloaderIsNotTested) {
    // Mode 0x0B replaces the default 1 and no cell is broken, so the sensor values cannot be what
    // stops this run.
    const std::string profile = dir_.write("sensor.profile", profile_text(GetParam(), {}, 0x0B));
    const CommandOutcome o =
        run_tool("all -i -cfg " + dir_.write("limits.txt", kLimits4x6) + " -log " + dir_.path() + "/", profile);
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.output.find("Device in Bootloader\n"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("error: error: Fail to find the valid application info\n\ninfo: log file is saved"),
              std::string::npos)
        << o.output;
    EXPECT_EQ(o.output.find(kVerdictPrefix), std::string::npos);
    const std::string text = TempDir::read(log_file());
    // The report header that HealthySensorPasses expects must be absent, with the error as the
    // last line of the log.
    EXPECT_EQ(text.find("Orvane Tester"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("error: Fail to find the valid application info\n")) << text;
}

// Each TEST_P runs twice, with framing 1 and 2, and the lambda names the cases V1 and V2 instead
// of by index.
INSTANTIATE_TEST_SUITE_P(Framing, TouchTesterProgram, ::testing::Values(1, 2),
                         [](const auto &info) { return "V" + std::to_string(info.param); });

class TouchTesterFirstUse : public ::testing::Test {
protected:
    TempDir dir_;
};

TEST_F(TouchTesterFirstUse, Help) {
    const CommandOutcome o = run_tool("-h");
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.output.find("usage: " + kProgram + " <TEST> [-cfg <FILE>] [-log <PATH>]\n"), std::string::npos)
        << o.output;
}

TEST_F(TouchTesterFirstUse, UnknownTest) {
    const CommandOutcome o = run_tool("selftest");
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(o.output.ends_with("unknown command selftest, please use '-h' to find the usage\n\n")) << o.output;
}

TEST_F(TouchTesterFirstUse, MissingDeviceNode) {
    const CommandOutcome o = run_tool("all -dev /dev/zvk-none");
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.output.find("error: error: Fail to open the native device\n"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find(kVerdictPrefix), std::string::npos);
}

// Nothing creates none.txt. Unlike a device that cannot be opened, a missing limits file does not
// end the run before a verdict, though that verdict is Error out.
TEST_F(TouchTesterFirstUse, MissingLimitsFileFallsBackToDefaults) {
    const CommandOutcome o = run_tool("all -cfg " + dir_.path() + "/none.txt");
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.output.find("error: error: can not open " + dir_.path() + "/none.txt\n"), std::string::npos)
        << o.output;
    EXPECT_NE(o.output.find("info: use default limits for ex high-resistance pid$05\n"), std::string::npos);
    EXPECT_NE(o.output.find(std::string(kVerdictPrefix) + "Error out\n"), std::string::npos) << o.output;
}

// The only line lacks its closing comma. The three messages are searched as one string, so they
// must come in this order, from the format detail up to the whole file.
TEST_F(TouchTesterFirstUse, LimitsFileWithASyntaxError) {
    const std::string limits = dir_.write("limits.txt", "NUM_OF_ROW = 16\n");
    const CommandOutcome o = run_tool("all -cfg " + limits);
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.output.find("error: error: cfg format is incorrect, ',' is not found\n"
                            "error: error: fail to get the cfg of row\n"
                            "error: error: invalid configuration file\n"),
              std::string::npos)
        << o.output;
    EXPECT_NE(o.output.find(std::string(kVerdictPrefix) + "Error out\n"), std::string::npos) << o.output;
}

// The README's main command: the shipped profiles against the shipped limits.
TEST_F(TouchTesterFirstUse, ShippedExamples) {
    const std::string limits = kExamples + "/sensor_16x36.limits";
    CommandOutcome o = run_tool("all -cfg " + limits + " -log " + dir_.path() + "/", kExamples + "/healthy.profile");
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.output.find(std::string(kVerdictPrefix) + "OK\n"), std::string::npos) << o.output;

    // The search stops at the opening bracket, so a failure point at any position counts.
    o = run_tool("all -cfg " + limits, kExamples + "/broken_region.profile");
    EXPECT_NE(o.output.find("error: error: failure point at ("), std::string::npos) << o.output;
    EXPECT_NE(o.output.find(std::string(kVerdictPrefix) + "Fail\n"), std::string::npos) << o.output;
}

}  // namespace
