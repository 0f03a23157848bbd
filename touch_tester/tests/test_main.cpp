// The command line, the bring-up order and the result log file, against a double of the link
// library.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "fake_touch.h"
#include "messages_capture.h"
#include "temp_dir.h"
#include "touch/messages.h"
#include "touch_tester/main.h"
#include "touch_tester/result_log.h"

namespace {

using Calls = std::vector<std::string>;

// Compared in full, tabs and trailing blanks included, so a change to the help text has to be
// repeated here.
const char kUsage[] = "a particular tool to perform following production test \n\n"
                      "usage: touch_tester <TEST> [-cfg <FILE>] [-log <PATH>]\n\n"
                      "       <TEST>\t do testing, e.g. -t all\n"
                      "                \t   0. all                :  run all testing \n"
                      "                \t   1. ex_high_resistance :  extended high resistance (PID$05) \n"
                      "\n"
                      "       -cfg <FILE>\t provide the test limit, e.g. config.txt. otherwise, use defaults\n"
                      "\n"
                      "       -log <PATH>\t provide a valid path for log file saving\n"
                      "\n";
const char kVersion[] = "\nversion: 1.0.0.KPT\n\n";
// The verdict as standard output shows it. In the log file the same line has an empty line before
// it and no "info: ".
const char kVerdictPrefix[] = "info: Extended High Resistance (PID$05) - ";

// The order matters: comparisons with the recorded calls fail on a swapped step, and the bring-up
// failures take the first few entries as their expected calls.
const Calls kBringUp = {"init /dev/zvk0", "allocate 10", "power on", "detect", "app_info own"};
const Calls kTearDown = {"power off", "remove", "release"};

// Takes its left side by value, so the shared constants aren't changed.
Calls operator+(Calls a, const Calls &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A 2 x 3 sensor whose baseline minus this reference is the worked example of the judgement.
const char kLimits2x3[] = "NUM_OF_ROW = 2,\nNUM_OF_COL = 3,\n"
                          "EX_HIGH_RESISTANCE_SURFACE = -2,\n"
                          "EX_HIGH_RESISTANCE_REF = 100, 100, 100, 100, 100, 100,\n"
                          "EX_HIGH_RESISTANCE_ROE = 8, 4,\n"
                          "\n";

// The tool runs inside the test process and works on globals (the board record, the log file, the
// debug level, the test item), so the fixture sets up and clears what one run could pass on to the
// next.
class TouchTesterTool : public ::testing::Test {
protected:
    void SetUp() override {
        fake_touch::reset();
        // reset() replaces the payload too, so a test that resets again and needs a frame must set
        // one. Less the reference of 100, these cells are 10, 20, 12, 26, 9 and 30.
        fake_touch::controller().payload = fake_touch::payload_of({110, 120, 112, 126, 109, 130});
        debug_level = 0;
        log_file = nullptr;
    }
    void TearDown() override {
        // A failed bring-up leaves the handle with the board record, as the tool does at exit.
        if (board.device)
            orva_zvk_remove_device(board.device);
        // Cleared so that the handle can't be removed a second time.
        board.device = nullptr;
    }

    // Runs the tool with these arguments after the program name.
    std::string run(std::vector<std::string> args) {
        // The name goes in before any pointer is taken, since an insertion may move the strings.
        args.insert(args.begin(), "touch_tester");
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        // Ends the array as a real argv does; it isn't part of the count passed below.
        argv.push_back(nullptr);
        StdoutCapture capture;
        // The tool returns 0 whatever happens, failed bring-ups and unknown tests included, so the
        // outcome has to be read from the output.
        EXPECT_EQ(touch_tester_main(static_cast<int>(args.size()), argv.data()), 0);
        return capture.finish();
    }

    // Rewrites the same file each time and returns its path for use after -cfg.
    std::string limits(const char *text = kLimits2x3) { return dir_.write("limits.txt", text); }

    // The one log file in the directory (empty when there is none).
    std::string log_name() const {
        for (const std::string &f : dir_.files()) {
            // Searched for anywhere in the name, because a -log prefix may put text in front of
            // it.
            if (f.find("orva_tester_log_") != std::string::npos)
                return f;
        }
        return "";
    }

    const Calls &calls() const { return fake_touch::controller().calls; }

    TempDir dir_;
};

// Help wins over the options after it and ends the run before any call to the device.
TEST_F(TouchTesterTool, UsageWithoutArgumentsOrWithHelp) {
    EXPECT_EQ(run({}), std::string(kVersion) + kUsage);
    EXPECT_EQ(run({"-h", "-dbg"}), std::string(kVersion) + kUsage);
    EXPECT_TRUE(calls().empty());
}

// The message shows the name in lower case although "-H" was typed. The help option is compared as
// typed, so only "-h" is help.
TEST_F(TouchTesterTool, CapitalHelpIsAnUnknownTest) {
    EXPECT_EQ(run({"-H"}), std::string(kVersion) + "info: target Device node: /dev/zvk0\n"
                                                   "unknown command -h, please use '-h' to find the usage\n\n");
    EXPECT_TRUE(calls().empty());
}

// The test name is checked before the log file is created, so even a valid -log leaves no file
// behind.
TEST_F(TouchTesterTool, UnknownTestTouchesNothing) {
    EXPECT_EQ(run({"selftest", "-log", dir_.path() + "/"}), std::string(kVersion) +
                                                                "info: target Device node: /dev/zvk0\n"
                                                                "unknown command selftest, please use '-h' "
                                                                "to find the usage\n\n");
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(log_name(), "");
}

// A missing node ends the run with the usage text, whereas -cfg and -log without a value let the
// run go on.
TEST_F(TouchTesterTool, DeviceOptionWithoutNode) {
    EXPECT_EQ(run({"all", "-dev"}),
              std::string(kVersion) + "Warning: device node missing. See the usage below\n\n" + kUsage);
    EXPECT_TRUE(calls().empty());
}

TEST_F(TouchTesterTool, TestNamesInAnyCase) {
    for (const char *name : {"all", "ALL", "ex_high_resistance", "Ex_High_Resistance"}) {
        // Empties the call record, so that each name is compared with the calls of its own run.
        fake_touch::reset();
        fake_touch::controller().payload = fake_touch::payload_of({110, 120, 112, 126, 109, 130});
        const std::string out = run({name, "-cfg", limits()});
        EXPECT_NE(out.find(std::string(kVerdictPrefix) + "Fail\n"), std::string::npos) << name;
        EXPECT_EQ(calls(), kBringUp + Calls{"production test 5"} + kTearDown) << name;
    }
}

TEST_F(TouchTesterTool, LaterDebugOptionWins) {
    run({"all", "-i", "-dbg"});
    EXPECT_EQ(debug_level, 2);
    run({"all", "-dbg", "-i"});
    EXPECT_EQ(debug_level, 1);
    // Unknown options are passed over. The level is back at 0 after the run before left it at 1,
    // so the tool sets it afresh on each run.
    run({"all", "unknown", "-x"});
    EXPECT_EQ(debug_level, 0);
}

TEST_F(TouchTesterTool, DeviceNodeOption) {
    const std::string out = run({"all", "-dev", "/dev/zvk-spi1"});
    EXPECT_NE(out.find("info: target Device node: /dev/zvk-spi1\n"), std::string::npos);
    EXPECT_EQ(calls().front(), "init /dev/zvk-spi1");

    fake_touch::reset();
    // The node name is cut, not refused: of 601 characters the first 511 are used, the slash and
    // 510 letters.
    run({"all", "-dev", "/" + std::string(600, 'n')});
    EXPECT_EQ(calls().front(), "init /" + std::string(510, 'n'));
}

// A value is consumed along with its option: "-i" becomes the file name and "-dbg" is still read
// as an option. In the second run "-dev" is a file name too, so no missing node is reported.
TEST_F(TouchTesterTool, OptionValueIsTheNextArgumentWhateverItIs) {
    std::string out = run({"all", "-cfg", "-i", "-dbg"});
    EXPECT_NE(out.find("error: error: can not open -i\n"), std::string::npos) << out;
    EXPECT_EQ(debug_level, 2);

    out = run({"all", "-cfg", "-dev"});
    EXPECT_NE(out.find("error: error: can not open -dev\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("device node missing"), std::string::npos) << out;

    // As the last argument an option has no value: no log file.
    out = run({"all", "-log"});
    EXPECT_EQ(out.find("log file"), std::string::npos) << out;
    EXPECT_EQ(log_file, nullptr);
}

// The defaults have no reference frame, and the run errors out before the production test is sent:
// its call is absent, while the tear-down is complete.
TEST_F(TouchTesterTool, LimitsOptionWithoutFileUsesDefaults) {
    const std::string out = run({"all", "-cfg"});
    EXPECT_NE(out.find("info: use default limits for ex high-resistance pid$05\n"), std::string::npos);
    EXPECT_NE(out.find("error: error: reference frame is not available\n"), std::string::npos);
    EXPECT_NE(out.find(std::string(kVerdictPrefix) + "Error out\n"), std::string::npos);
    EXPECT_EQ(calls(), kBringUp + kTearDown);
}

// One run for each verdict, with the double reset in between so that nothing of the run before is
// left.
TEST_F(TouchTesterTool, VerdictsOfTheRun) {
    // Judged against the worked example's limits: several failure points.
    std::string out = run({"all", "-cfg", limits()});
    EXPECT_NE(out.find("error: error: failure point at ( 0, 1) (limit:  -2)\n"), std::string::npos);
    EXPECT_NE(out.find(std::string(kVerdictPrefix) + "Fail\n"), std::string::npos);

    fake_touch::reset();
    // The baseline equals the reference, so every difference is 0 and no limit is reached.
    fake_touch::controller().payload = fake_touch::payload_of({100, 100, 100, 100, 100, 100});
    out = run({"all", "-cfg", limits()});
    EXPECT_EQ(out.find("failure point"), std::string::npos);
    EXPECT_NE(out.find(std::string(kVerdictPrefix) + "OK\n"), std::string::npos);

    fake_touch::reset();
    // A failed production test gives no values to judge, so the verdict is Error out and not Fail.
    fake_touch::controller().production_test_result = -5;
    out = run({"all", "-cfg", limits()});
    EXPECT_NE(out.find(std::string(kVerdictPrefix) + "Error out\n"), std::string::npos);
}

// The file is accepted, as absent tables are no fault while parsing. The judgement then finds 0
// entries where it needs 1 or 2 x 3 = 6 surface limits and 2 or 2 + 3 = 5 line limits, and must
// not pass the sensor.
TEST_F(TouchTesterTool, LimitsFileWithoutLimitTablesErrorsOut) {
    const std::string out =
        run({"all", "-cfg", limits("NUM_OF_ROW = 2,\nNUM_OF_COL = 3,\nEX_HIGH_RESISTANCE_REF = 1,1,1,1,1,1,\n")});
    EXPECT_NE(out.find("error: error: surface limit table of 0 entries fits neither 1 nor 6 cells\n"
                       "error: error: roe limit table of 0 entries fits neither 2 nor 5 lines\n" +
                       std::string(kVerdictPrefix) + "Error out\n"),
              std::string::npos)
        << out;
}

// The item is global, so a later run in the same process starts from what this one leaves. A freed
// table whose pointer stayed set could be used or freed again.
TEST_F(TouchTesterTool, TablesAreFreedAtTheEnd) {
    run({"all", "-cfg", limits()});
    EXPECT_EQ(test_pid05_ehr_item.enabled, 0);
    EXPECT_EQ(test_pid05_ehr_item.surface_limits, nullptr);
    EXPECT_EQ(test_pid05_ehr_item.roe_limits, nullptr);
    EXPECT_EQ(test_pid05_ehr_item.result_values, nullptr);
    EXPECT_EQ(test_pid05_ehr_item.reference_frame, nullptr);
    EXPECT_EQ(test_pid05_ehr_item.result_values_count, 0);
}

// A failed power off stops neither the remove and release calls nor changes the verdict. The log
// is still open at that point and receives the message, with one "error: " where standard output
// shows two.
TEST_F(TouchTesterTool, PowerOffFailureStillTearsDown) {
    fake_touch::controller().power_off_result = -5;
    const std::string out = run({"all", "-cfg", limits(), "-log", dir_.path() + "/"});
    EXPECT_NE(out.find(std::string(kVerdictPrefix) + "Fail\nerror: error: Fail to power off the Zorvik device\n"),
              std::string::npos);
    EXPECT_EQ(calls(), kBringUp + Calls{"production test 5"} + kTearDown);
    EXPECT_TRUE(TempDir::read(dir_.path() + "/" + log_name())
                    .ends_with("\nExtended High Resistance (PID$05) - Fail\n"
                               "error: Fail to power off the Zorvik device\n"));
}

// The prefix is joined to the name with nothing between them: "/" at the end puts the file in the
// directory, "/run" makes "run" the start of its name.
TEST_F(TouchTesterTool, LogFileNameFollowsThePrefixAsTyped) {
    const std::string out = run({"all", "-cfg", limits(), "-log", dir_.path() + "/"});
    const std::string name = log_name();
    EXPECT_TRUE(std::regex_match(name, std::regex("orva_tester_log_[0-9]+\\.csv"))) << name;
    EXPECT_TRUE(out.ends_with("\ninfo: log file is saved, " + dir_.path() + "/" + name + "\n\n")) << out;
    // log_name() returns the first match, so the first file has to go before the second run is
    // looked up.
    unlink((dir_.path() + "/" + name).c_str());

    run({"all", "-cfg", limits(), "-log", dir_.path() + "/run"});
    EXPECT_TRUE(std::regex_match(log_name(), std::regex("runorva_tester_log_[0-9]+\\.csv"))) << log_name();
}

// The whole log is matched, so the order is checked as well: messages from the limits file, then
// the header once the device is up, then the run's messages and the verdict.
TEST_F(TouchTesterTool, LogFileHoldsHeaderPrintoutAndVerdictInOrder) {
    fake_touch::controller().build_id = 4242;
    fake_touch::controller().part_number = "PART-NUMBER-16CH";  // fills its field without a zero byte
    fake_touch::controller().config_id = "ORVA-2X3";
    // The last line has no comma, which rejects the file and puts its messages ahead of the
    // header. The defaults that replace it have no reference frame, hence the Error out.
    const std::string cfg =
        limits("NUM_OF_ROW = 2,\nNUM_OF_COL = 3,\nEX_HIGH_RESISTANCE_SURFACE = -2,\n"
               "EX_HIGH_RESISTANCE_REF = 100,100,100,100,100,100,\nEX_HIGH_RESISTANCE_ROE = 8, 4,\n\n"
               "EX_HIGH_RESISTANCE_ROE = 8\n");
    run({"all", "-cfg", cfg, "-log", dir_.path() + "/"});
    const std::string log = TempDir::read(dir_.path() + "/" + log_name());
    // The patterns leave open just what varies between runs, the path and the time; the literal
    // dots, brackets and dollar sign are escaped.
    const std::regex expected(
        "error: cfg format is incorrect, ',' is not found\n"
        "error: fail to get limit data\n"
        "error: fail to get the roe limit for ex high resistance\n"
        "error: invalid configuration file\n"
        "error: unable to access the proper test limit from [^\n]*, use default\n\n"
        "Orvane Tester    recorded at [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n\n"
        "Version                   : 1\\.0\\.0\\.KPT\n"
        "Interface                 : Zorvik \\( /dev/zvk0 \\)\n"
        "Device ID                 : PART-NUMBER-16CH\n"
        "Firmware Krelvon ID       :    4242\n"
        "Config ID                 : ORVA-2X3\n"
        "Image Rows                : 2\n"
        "Image Columns             : 3\n"
        "\n\n"
        "error: reference frame is not available\n"
        "\nExtended High Resistance \\(PID\\$05\\) - Error out\n");
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

// The second ROE value, 4, is the limit for the tx lines. The first tx result is 4 as well and is
// reported as a failure point, so reaching the limit is enough to fail.
TEST_F(TouchTesterTool, LogFileWithJudgement) {
    run({"all", "-cfg", limits(), "-log", dir_.path() + "/"});
    const std::string log = TempDir::read(dir_.path() + "/" + log_name());
    const size_t header_end = log.find("Image Columns             : 3\n\n\n");
    ASSERT_NE(header_end, std::string::npos) << log;
    EXPECT_TRUE(log.ends_with("Result: Tx ROE        (size:3)\n"
                              "    4,    0,    0,\n"
                              "error: failure point at tx- 0) (limit:   4)\n"
                              "\nExtended High Resistance (PID$05) - Fail\n"))
        << log;
}

// Runs in the same second write to one file; each run's lines follow those of the run before.
TEST_F(TouchTesterTool, RunsOfOneSecondAppendToOneLogFile) {
    const std::string cfg = limits();
    std::vector<std::string> logs;
    // The two runs share a file only when no second began between them; such a pair runs again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Each attempt starts without log files; a file from an earlier attempt would spoil the
        // count below.
        for (const std::string &f : dir_.files())
            if (f != "limits.txt")
                unlink((dir_.path() + "/" + f).c_str());
        // The first run passes and the second fails, so the two verdicts show which run wrote
        // which part.
        fake_touch::controller().payload = fake_touch::payload_of({100, 100, 100, 100, 100, 100});
        run({"all", "-cfg", cfg, "-log", dir_.path() + "/"});
        fake_touch::controller().payload = fake_touch::payload_of({110, 120, 112, 126, 109, 130});
        run({"all", "-cfg", cfg, "-log", dir_.path() + "/"});
        logs.clear();
        for (const std::string &f : dir_.files())
            if (f != "limits.txt")
                logs.push_back(f);
        if (logs.size() == 1)
            break;
    }
    // Fails if each of the five attempts had a new second begin between its runs.
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = TempDir::read(dir_.path() + "/" + logs[0]);
    const size_t ok = log.find("\nExtended High Resistance (PID$05) - OK\n");
    const size_t fail = log.find("\nExtended High Resistance (PID$05) - Fail\n");
    ASSERT_NE(ok, std::string::npos) << log;
    ASSERT_NE(fail, std::string::npos) << log;
    EXPECT_LT(ok, fail) << log;
    // A header after the first verdict shows that the second run wrote its own and didn't just add
    // a verdict.
    EXPECT_NE(log.find("Orvane Tester", ok), std::string::npos) << log;
}

// Losing the log doesn't stop the test: the run goes on without a file and still gives its
// verdict, and no saved file is announced.
TEST_F(TouchTesterTool, LogThatCannotBeCreated) {
    const std::string prefix = dir_.path() + "/missing/";
    const std::string out = run({"all", "-cfg", limits(), "-log", prefix});
    const std::regex expected("error: fail to create a log file, " + prefix +
                              "orva_tester_log_[0-9]+\\.csv\n"
                              "warning: error: fail to open and create a log at " +
                              prefix +
                              "\n"
                              "warning: error: disable the log\n");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(out, m, expected)) << out;
    EXPECT_NE(out.find(std::string(kVerdictPrefix) + "Fail\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("log file is saved"), std::string::npos);
}

// The name adds 20 fixed characters and its digits to a prefix of more than 990. The tool gives up
// the log instead of cutting the name, so the directory holds nothing but the limits file.
TEST_F(TouchTesterTool, LogPrefixTooLongForTheName) {
    const std::string prefix = dir_.path() + "/" + std::string(990, 'p');
    const std::string out = run({"all", "-cfg", limits(), "-log", prefix});
    EXPECT_NE(out.find("error: error: log path prefix of " + std::to_string(prefix.size()) +
                       " characters is too long for the log file name\nwarning: error: disable the log\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(std::string(kVerdictPrefix) + "Fail\n"), std::string::npos);
    EXPECT_EQ(out.find("log file is saved"), std::string::npos);
    EXPECT_EQ(dir_.files(), std::vector<std::string>{"limits.txt"});
}

// Used as a format, "%n" would write through an argument that was never passed. The node, file and
// test names must reach the output and the log path unchanged.
TEST_F(TouchTesterTool, FormatCharactersInArgumentsAreText) {
    const std::string out = run({"%s%n%s", "-log", dir_.path() + "/%n%s"});
    EXPECT_NE(out.find("unknown command %s%n%s, please"), std::string::npos);
    const std::string out2 = run({"all", "-cfg", dir_.path() + "/%s%n", "-log", dir_.path() + "/%d%n"});
    EXPECT_NE(out2.find("can not open " + dir_.path() + "/%s%n\n"), std::string::npos);
    EXPECT_NE(out2.find("info: log file is saved, " + dir_.path() + "/%d%norva_tester_log_"), std::string::npos);
}

// message is the text as the log file holds it, with one "error: "; standard output puts another
// in front.
struct BringUpFailure {
    const char *what;
    void (*arrange)(fake_touch::Controller &c);
    const char *message;
    size_t steps;  // calls made, the failing one included
};

// The fixture already derives from the test base class, so the parameter comes through the
// interface class; TestWithParam would bring in that base a second time.
class TouchTesterBringUp : public TouchTesterTool, public ::testing::WithParamInterface<BringUpFailure> {};

TEST_P(TouchTesterBringUp, EndsTheRunAtTheFailingStep) {
    const BringUpFailure &f = GetParam();
    f.arrange(fake_touch::controller());
    const std::string out = run({"all", "-cfg", limits(), "-log", dir_.path() + "/"});

    // Neither tear-down nor a later step may appear, not even a power off after a failed power on.
    // A handle that was allocated stays with the board record until the fixture removes it.
    EXPECT_EQ(calls(), Calls(kBringUp.begin(), kBringUp.begin() + static_cast<long>(f.steps)));
    EXPECT_EQ(out.find(kVerdictPrefix), std::string::npos) << "no verdict line";
    EXPECT_NE(out.find(std::string("error: ") + f.message), std::string::npos) << out;
    const std::string name = log_name();
    EXPECT_TRUE(
        out.ends_with(std::string(f.message) + "\ninfo: log file is saved, " + dir_.path() + "/" + name + "\n\n"))
        << out;
    // The header is written after a complete bring-up, so a failed one leaves the message alone in
    // the file.
    EXPECT_EQ(TempDir::read(dir_.path() + "/" + name), f.message) << "only the messages, no header";
    EXPECT_EQ(test_pid05_ehr_item.surface_limits, nullptr) << "limits freed";
}

// The steps follow the bring-up order. A failed allocation and one that succeeds without a handle
// both end at step 2, but with different messages. The last argument turns what into the test's
// name, so it must be unique and hold no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Rows, TouchTesterBringUp,
    ::testing::Values(BringUpFailure{"InterfaceInit", [](fake_touch::Controller &c) { c.init_result = -19; },
                                     "error: Fail to open the native device\n", 1},
                      BringUpFailure{"HandleAllocation", [](fake_touch::Controller &c) { c.allocate_result = -12; },
                                     "error: Fail to allocate Zorvik device handle\n", 2},
                      BringUpFailure{"NoHandle", [](fake_touch::Controller &c) { c.allocate_returns_no_handle = true; },
                                     "error: Invalid Zorvik device handle returned\n", 2},
                      BringUpFailure{"PowerOn", [](fake_touch::Controller &c) { c.power_on_result = -19; },
                                     "error: Fail to power on the Zorvik device\n", 3},
                      BringUpFailure{"Detection", [](fake_touch::Controller &c) { c.detect_result = -19; },
                                     "error: Fail to find the valid Zorvik device\n", 4},
                      BringUpFailure{"ApplicationInfo", [](fake_touch::Controller &c) { c.app_info_result = -22; },
                                     "error: Fail to find the valid application info\n", 5}),
    [](const auto &info) { return std::string(info.param.what); });

// Each operation checks for the null record itself and prints its own message, so four calls give
// four lines and the same -22.
TEST(TouchTesterBoardOperations, RefuseAMissingRecord) {
    StdoutCapture capture;
    EXPECT_EQ(board_open(nullptr, "/dev/zvk0"), -22);
    EXPECT_EQ(board_connect(nullptr), -22);
    EXPECT_EQ(board_power_off(nullptr), -22);
    EXPECT_EQ(board_close(nullptr), -22);
    EXPECT_EQ(capture.finish(), "error: error: Invalid board device\nerror: error: Invalid board device\n"
                                "error: error: Invalid board device\nerror: error: Invalid board device\n");
}

}  // namespace
