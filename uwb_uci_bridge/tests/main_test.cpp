// main: the choice of the serial device, the banner and override lines, the exit statuses.
#include <android/log.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "bridge_fixture.h"
#include "case_name.h"

// Calls the daemon's main as a function inside the test process, against simulated properties,
// service and faults, and judges by exit status, opened paths and log lines. A run that cannot
// open its line or its chip returns 1 by itself, so those tests call it directly. A run that
// reaches the loop would block, so it goes on a background thread: the test waits for the chip's
// log line, stops the run and then expects 0.
int uwb_uci_bridge_main(int argc, char **argv);

namespace uci_test {
namespace {

using uci_test::PrintTo;

constexpr char kDaemonTag[] = "tavik.uwb.UCI-DAEMON";
constexpr char kHalTag[] = "tavik.uwb.UCI-HAL-V2";
constexpr char kProperty[] = "ro.vendor.uwb.uci_tty";

class MainTest : public StandInTest {
protected:
    int runMain(std::vector<std::string> args) {
        // The program's name takes the first place, so the first word of a test's list becomes
        // argv[1].
        args.insert(args.begin(), "uwb_uci_bridge");
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        // Ends the array as the language requires of argv. The null pointer is not part of the
        // count, which comes from args.
        argv.push_back(nullptr);
        return uwb_uci_bridge_main(static_cast<int>(args.size()), argv.data());
    }
    bool logged(int priority, const std::string &text) {
        return android_sim::hasLogLine(priority, std::string(kDaemonTag), text);
    }
};

struct PathCase {
    const char *name;
    // No value leaves the property unset, which is a different case from setting it to an empty
    // string.
    std::optional<std::string> property;
    std::vector<std::string> args;
    std::string expected_path;
};

class MainPathTest : public MainTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(MainPathTest, OpensTheChosenDevice) {
    const PathCase &c = GetParam();
    if (c.property)
        android_sim::setProperty(kProperty, *c.property);
    // The chosen device cannot be opened, so the run ends there and no service is needed.
    EXPECT_EQ(runMain(c.args), 1);
    // One path and no more: a device that fails to open is not replaced by the default.
    EXPECT_EQ(posix_faults::openedPaths(), std::vector<std::string>{c.expected_path});
    // The property is read once, even when an argument decides the path.
    EXPECT_EQ(android_sim::propertyReads(), std::vector<std::string>{kProperty});
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "failed to open transport"));
    // Compares two truth values: the override line must be there with an argument and must be
    // missing without one.
    EXPECT_EQ(logged(ANDROID_LOG_WARN, "Override path with " + c.expected_path), !c.args.empty());
}

// Only an empty value or exactly "0" falls back to the default device. "00" and "0/dev/ttyUSB1"
// are taken as paths, and a second argument is ignored.
INSTANTIATE_TEST_SUITE_P(
    Paths, MainPathTest,
    ::testing::Values(PathCase{"Unset", std::nullopt, {}, "/dev/ttyGS2"}, PathCase{"Empty", "", {}, "/dev/ttyGS2"},
                      PathCase{"Zero", "0", {}, "/dev/ttyGS2"}, PathCase{"TwoZeros", "00", {}, "00"},
                      PathCase{"BeginsWithZero", "0/dev/ttyUSB1", {}, "0/dev/ttyUSB1"},
                      PathCase{"Device", "/nonexistent/ttyACM0", {}, "/nonexistent/ttyACM0"},
                      PathCase{"ArgumentWins", "/nonexistent/ttyACM0", {"/nonexistent/arg"}, "/nonexistent/arg"},
                      PathCase{"ArgumentOverDefault", std::nullopt, {"/nonexistent/arg", "extra"}, "/nonexistent/arg"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MainTest, OverrideLineIgnoresTheLogLevelButTheBannerDoesNot) {
    // Silences the daemon's tag, which hides the banner and the error line but not the override
    // line.
    android_sim::setLogLevel(kDaemonTag, ANDROID_LOG_SILENT);
    EXPECT_EQ(runMain({"/nonexistent/arg"}), 1);
    EXPECT_TRUE(logged(ANDROID_LOG_WARN, "Override path with /nonexistent/arg"));
    EXPECT_FALSE(logged(ANDROID_LOG_INFO, "##### UCI DAEMON #####"));
    EXPECT_FALSE(logged(ANDROID_LOG_ERROR, "failed to open transport"));

    // Clears the earlier lines and also lifts the silent level, so the same run now shows its
    // banner.
    android_sim::resetLog();
    android_sim::setLogEcho(false);
    EXPECT_EQ(runMain({"/nonexistent/arg"}), 1);
    EXPECT_TRUE(logged(ANDROID_LOG_INFO, "##### UCI DAEMON #####"));
}

// Every way the HAL can fail to open ends the run with 1, after the client's own error line.
struct HalCase {
    const char *name;
    // Runs after the property is set and before main, and puts the service of the case in place.
    std::function<void()> arrange;
    // Only the beginning of the client's line, since the description of a failed call follows it.
    std::string hal_line;
};

class MainHalTest : public MainTest, public ::testing::WithParamInterface<HalCase> {};

TEST_P(MainHalTest, HalThatCannotBeOpenedExitsWithOne) {
    // Points main at a line that opens, so that the HAL is what fails.
    android_sim::setProperty(kProperty, pty_.linePath());
    GetParam().arrange();
    EXPECT_EQ(runMain({}), 1);
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "failed to open hal client"));
    const std::string &expected = GetParam().hal_line;
    const auto lines = android_sim::logLines();
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto &l) {
        return l.tag == std::string(kHalTag) && l.text.rfind(expected, 0) == 0;
    })) << expected;
}

// Gives back a function instead of installing at once, because the table of cases is built before
// any test runs.
std::function<void()> failing(uwb_sim::Call call) {
    return [call] { uwb_sim::install()->fail(call, "down"); };
}

INSTANTIATE_TEST_SUITE_P(Hal, MainHalTest,
                         ::testing::Values(HalCase{"NoService", [] {}, "no service"},
                                           HalCase{"WrongService", [] { uwb_sim::installForeignService(); },
                                                   "wrong service"},
                                           HalCase{"GetChipsFails", failing(uwb_sim::Call::GetChips), "getChips "},
                                           HalCase{"NoChips", [] { uwb_sim::install({}); }, "no chips"},
                                           HalCase{"GetChipFails", failing(uwb_sim::Call::GetChip), "getChip "},
                                           HalCase{"OpenFails", failing(uwb_sim::Call::Open), "open "}),
                         [](const auto &info) { return std::string(info.param.name); });

// However the loop ends, the chip and then the line are closed and the exit status is 0 (the end
// through a failed wait is the whole run below).
struct EndCase {
    const char *name;
    std::function<void()> before_run;  // faults armed before main starts
    // Makes the chip refuse to close, which must change neither the exit status nor the closing of
    // the line.
    bool close_fails;
};

class MainEndTest : public MainTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(MainEndTest, LoopEndClosesAndExitsWithZero) {
    auto hal = uwb_sim::install();
    if (GetParam().close_fails)
        hal->fail(uwb_sim::Call::Close, "stuck");
    // Main sets up its waiting soon after the chip opens, so the faults have to be armed before it
    // starts.
    GetParam().before_run();
    // Stays -1 unless main returns, so a run that never finished cannot pass for a clean exit.
    int status = -1;
    Background run([&] { status = runMain({pty_.linePath()}); });
    // This line shows that the chip was reached. Stopping earlier could end the run before the
    // part under test.
    ASSERT_TRUE(android_sim::waitForLogText("chips nr 1, chip name #1 uwb0", kWaitLimit));
    ASSERT_TRUE(run.stop());
    EXPECT_EQ(status, 0);
    // The chip is still open exactly in the case where its close was made to fail.
    EXPECT_EQ(hal->chip(0)->isOpen(), GetParam().close_fails);
    EXPECT_EQ(android_sim::hasLogLine(ANDROID_LOG_ERROR, std::string(kHalTag), "close " + description("stuck")),
              GetParam().close_fails);
    EXPECT_TRUE(pty_.waitForLineClosed());
}

INSTANTIATE_TEST_SUITE_P(Ends, MainEndTest,
                         ::testing::Values(EndCase{"EpollCreateFails", [] { posix_faults::failEpollCreate(EMFILE); },
                                                   false},
                                           EndCase{"EpollCtlFails", [] { posix_faults::failEpollCtl(EPERM); }, false},
                                           EndCase{"ChipCloseFails", [] {}, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A whole run: the line and the chip are opened, packets flow both ways, and when waiting on the
// line fails the chip and then the line are closed and the exit status is 0.
TEST_F(MainTest, RunRelaysUntilWaitingFailsThenClosesAndExitsWithZero) {
    auto hal = uwb_sim::install();
    int status = -1;
    Background run([&] { status = runMain({pty_.linePath()}); });
    ASSERT_TRUE(android_sim::waitForLogText("chips nr 1, chip name #1 uwb0", kWaitLimit));
    const auto command = packet(0x20, 0x02, 0x00);
    ASSERT_TRUE(pty_.write(command));
    // The answer proves that the loop is serving the line before the chip sends anything on its
    // own.
    EXPECT_EQ(pty_.readPacket(), uwb_sim::responseTo(command));
    ASSERT_TRUE(hal->chip(0)->notify(packet(0x60, 0x01, 0x00, {0x01})));
    EXPECT_EQ(pty_.readPacket(), packet(0x60, 0x01, 0x00, {0x01}));

    // Stopping makes the loop's wait fail, and main then goes through its normal closing.
    ASSERT_TRUE(run.stop());
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(hal->chip(0)->isOpen());
    EXPECT_TRUE(pty_.waitForLineClosed());
}

}  // namespace
}  // namespace uci_test
