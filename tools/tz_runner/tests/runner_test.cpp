#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>

#include "echo_app.h"
#include "run_command.h"
#include "runner.h"
#include "trusty_sim/kernel_services.h"

namespace {

struct Result {
    int status;
    std::string out;
    std::string err;
};

const std::vector<tz_runner::BootableApp> kApps = {{"echo", trusty_echo_app::spec, nullptr}};

// Puts the program name in front, since argv[0] is not an option or a command. Without further
// arguments the commands come from input, one a line.
Result run(std::vector<const char *> args, const std::string &input = "",
           const std::vector<tz_runner::BootableApp> &apps = kApps,
           const std::vector<tz_runner::Command> &commands = {}) {
    args.insert(args.begin(), "tz_runner");
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    int status = tz_runner::run(static_cast<int>(args.size()), args.data(), apps, in, out, err, commands);
    return {status, out.str(), err.str()};
}

TEST(TzRunnerTest, ActsAsEitherWorldAndPrintsEachReplyInHex) {
    Result r = run({}, "connect com.android.trusty.test.echo.any\n"
                       "send 1 0a:0b 0c\n"
                       "connect com.android.trusty.test.echo ta 00000000-0000-0000-0000-0000000000a1\n"
                       "send 2 ff\n"
                       "close 1\n"
                       "recv 2\n");
    EXPECT_EQ(r.status, 1);  // the send that got no reply
    EXPECT_EQ(r.out,
              "channel 1 com.android.trusty.test.echo.any\n"
              "reply 1 0a0b0c\n"
              "channel 2 com.android.trusty.test.echo\n"
              "no reply 2\n"  // one channel at a time: the second waits for the first
              "closed 1\n"
              "reply 2 ff\n");
    EXPECT_EQ(r.err, "");
}

TEST(TzRunnerTest, ErrorsAreReportedAndTheRunGoesOn) {
    Result r = run({"connect com.android.trusty.test.echo", "connect no.such.port",
                    "connect com.android.trusty.test.echo ta 00000000-0000-0000-0000-0000000000ff",
                    "connect com.android.trusty.test.echo.any ta not-a-uuid",
                    "connect com.android.trusty.test.echo.any", "send 1 abc", "send 1 xy", "send 9 00", "launch"});
    EXPECT_EQ(r.status, 1);
    // Each failure is its command's line, in order with the others.
    EXPECT_EQ(r.out, "connect com.android.trusty.test.echo: error port com.android.trusty.test.echo refuses the "
                     "normal world\n"
                     "connect no.such.port: error unknown port no.such.port\n"
                     "connect com.android.trusty.test.echo: error port com.android.trusty.test.echo refuses trusted "
                     "app 00000000-0000-0000-0000-0000000000ff\n"
                     "connect com.android.trusty.test.echo.any: error bad uuid \"not-a-uuid\"\n"
                     "channel 1 com.android.trusty.test.echo.any\n"
                     "send 1: error bad hex \"abc\"\n"
                     "send 1: error bad hex \"xy\"\n"
                     "send 9: error no channel 9\n"
                     "launch: error unknown command (try help)\n");
    EXPECT_EQ(r.err, "");
}

TEST(TzRunnerTest, HangUpAndRefusalAtConnectAreShown) {
    Result r = run({}, "connect com.android.trusty.test.echo.any\nsend 1 ee\n"
                       "connect com.android.trusty.test.echo ta 00000000-0000-0000-0000-0000000000b2\nrecv 2\n");
    EXPECT_EQ(r.status, 1);  // a hang-up is no reply
    EXPECT_EQ(r.out, "channel 1 com.android.trusty.test.echo.any\nhung up 1\n"
                     "channel 2 com.android.trusty.test.echo\nhung up 2\n");
}

// The third group of each request is the flag number, low byte first, and the reply ends with the
// flag's value in eight bytes: 4=2 gives 0200000000000000, and 0x10 gives 1000000000000000. Flag 4
// is set by an option and flag 5 by a command between the two requests, so both ways are covered.
TEST(TzRunnerTest, KernelServicesAnswerWithoutAnyApplication) {
    Result r = run({"--boot", "echo", "--flag", "4=2", "connect com.android.trusty.kernel.cdt",
                    "send 1 02000000 00000000 04000000", "flag 5 0x10", "connect com.android.trusty.kernel.cdt",
                    "send 2 02000000 00000000 05000000"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "channel 1 com.android.trusty.kernel.cdt\n"
                     "reply 1 03000000000000000400000000000000"
                     "0200000000000000\n"
                     "channel 2 com.android.trusty.kernel.cdt\n"
                     "reply 2 03000000000000000500000000000000"
                     "1000000000000000\n");
}

TEST(TzRunnerTest, BadOptionsAndUnknownApplicationsStopBeforeBooting) {
    EXPECT_EQ(run({"--boot", "nothing"}).status, 2);
    EXPECT_EQ(run({"--flag", "4"}).status, 2);
    EXPECT_EQ(run({"--flag", "4=-1"}).status, 2);  // no sign wraps round to a huge value
    // The same bad value given as a command is a failed command, status 1, and not a bad option,
    // status 2.
    EXPECT_EQ(run({"flag 4 -1"}).status, 1);
    EXPECT_EQ(run({"--frobnicate"}).status, 2);
    Result list = run({"--list"});
    EXPECT_EQ(list.out, "echo\n");
}

// An added command: sends its one argument byte to the echo port and prints what comes back.
const tz_runner::Command kEchoByte = {
    "echo_byte", "HH   send byte HH to the echo port", [](tz_runner::Session &s, const std::vector<std::string> &args) {
        uint8_t b = static_cast<uint8_t>(std::stoul(args.at(0), nullptr, 16));
        std::optional<std::vector<uint8_t>> reply = s.request("com.android.trusty.test.echo.any", "ns", {b});
        if (reply) {
            s.out() << "echoed " << reply->size() << " byte(s)\n";
        }
        // request has already reported a failure, so this adds no text of its own and only passes
        // the outcome on.
        return reply.has_value();
    }};

TEST(TzRunnerTest, AddedCommandsKeepOneChannelPerPortAndReopenAfterAHangUp) {
    // The echo service admits one channel at a time: a second channel would get no reply.
    Result r = run({"echo_byte 01", "echo_byte 02", "echo_byte ee", "echo_byte 03", "help"}, "", kApps, {kEchoByte});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(0, r.out.find("connect PORT")),
              "echoed 1 byte(s)\nechoed 1 byte(s)\necho_byte ee: error com.android.trusty.test.echo.any hung up\n"
              "echoed 1 byte(s)\n");
    EXPECT_NE(r.out.find("\necho_byte HH   send byte HH to the echo port\n"), std::string::npos);
}

// Setup gives flag 4 the value 1 and flag 5 the value 7, then the option sets flag 4 to 2. The
// replies have to show 2 and 7: the option wins where both set a flag, and the setup's other flag
// survives.
TEST(TzRunnerTest, SetupRunsBeforeTheFlagOptionsAndItsFailureStopsTheRun) {
    auto setup = [](std::string *) {
        trusty_sim::kservices::set_flag(4, 1);
        trusty_sim::kservices::set_flag(5, 7);
        return std::shared_ptr<void>();
    };
    const std::vector<tz_runner::BootableApp> apps = {{"echo", trusty_echo_app::spec, setup}};
    Result r = run({"--flag", "4=2", "connect com.android.trusty.kernel.cdt", "send 1 02000000 00000000 04000000",
                    "connect com.android.trusty.kernel.cdt", "send 2 02000000 00000000 05000000"},
                   "", apps);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("reply 1 03000000000000000400000000000000"
                         "0200000000000000\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("reply 2 03000000000000000500000000000000"
                         "0700000000000000\n"),
              std::string::npos);

    // A null result is no failure in itself, as the setup above also returns one; it is the text
    // in *why that stops the run.
    const std::vector<tz_runner::BootableApp> broken = {{"echo", trusty_echo_app::spec, [](std::string *why) {
                                                             *why = "no such fuse file";
                                                             return std::shared_ptr<void>();
                                                         }}};
    r = run({"connect com.android.trusty.test.echo.any"}, "", broken);
    EXPECT_EQ(r.status, 2);
    // Empty output shows that the connect command was not run.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: echo: no such fuse file\n");
}

TEST(TzRunnerTest, ProgramTakesCommandsFromItsArguments) {
    // The single quotes keep each command one argument through the shell. 2>&1 folds the error
    // stream into the output, so an unexpected error text would break the comparison below.
    std::string cmd = std::string(PROGRAM_RUNNER) + " " + TZ_RUNNER_PATH +
                      " 'connect com.android.trusty.test.echo.any' 'send 1 0102' 2>&1";
    const CommandOutcome r = run_command(cmd);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "channel 1 com.android.trusty.test.echo.any\nreply 1 0102\n");
}

}  // namespace
