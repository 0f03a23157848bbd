// The built program on its own: it publishes its simulated HAL and runs against any tty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "bridge_process.h"
#include "case_name.h"
#include "pty_pair.h"

namespace uci_test {
namespace {

using uci_test::PrintTo;

// Starts the built daemon as a separate process on a pseudo-terminal, sends it one packet and
// compares the bytes that come back. Each case names the chip mode passed to the process, with the
// answer expected in that mode.
struct ModeCase {
    const char *name;  // the chip mode
    std::vector<uint8_t> sent;
    std::vector<uint8_t> expected;
};

class ProgramTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ProgramTest, AnswersOverAPseudoTerminal) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // Keeps the line's end open from before the daemon starts until the answer is read, so the raw
    // setting made here stays in place.
    int held = open(pty.linePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(setRaw(held));
    BridgeProcess bridge(PROGRAM_RUNNER, BINARY_ROOT "/uwb_uci_bridge/uwb_uci_bridge", pty.linePath(), GetParam().name);
    ASSERT_TRUE(bridge.started());
    ASSERT_TRUE(pty.write(GetParam().sent));
    // The long limit covers the start of the process too.
    EXPECT_EQ(pty.read(GetParam().expected.size(), std::chrono::seconds(30)), GetParam().expected);
    close(held);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ProgramTest,
    ::testing::Values(ModeCase{"respond", packet(0x20, 0x02, 0x00), packet(0x40, 0x02, 0x00, {0x00})},
                      ModeCase{"echo", packet(0x21, 0x05, 0x00, {1, 2, 3}), packet(0x21, 0x05, 0x00, {1, 2, 3})}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace uci_test
