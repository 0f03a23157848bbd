// The built program on its own: it publishes its simulated HAL and runs against any tty.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "pty_pair.h"

extern char** environ;

namespace uci_test {
namespace {

// Starts the program (through the runner of a cross build) on the line, in the chip mode given.
class Program {
 public:
  Program(const std::string& line, const char* chip_mode) {
    std::istringstream runner(PROGRAM_RUNNER);
    for (std::string word; runner >> word;) args_.push_back(word);
    args_.push_back(BINARY_ROOT "/uwb_uci_bridge/uwb_uci_bridge");
    args_.push_back(line);
    std::vector<char*> argv;
    for (auto& a : args_) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
      if (strncmp(*e, "UWB_SIM_CHIP=", 13) != 0) env_strings.emplace_back(*e);
    }
    env_strings.push_back(std::string("UWB_SIM_CHIP=") + chip_mode);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  }
  ~Program() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  bool started() const { return pid_ > 0; }

 private:
  std::vector<std::string> args_;
  pid_t pid_ = -1;
};

// The line is set raw here too, so that nothing written before the program is up gets echoed.
void setRaw(int fd) {
  struct termios t;
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  cfmakeraw(&t);
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
}

struct ModeCase {
  const char* mode;
  std::vector<uint8_t> sent;
  std::vector<uint8_t> expected;
};

class ProgramTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ProgramTest, AnswersOverAPseudoTerminal) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  int held = open(pty.linePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  setRaw(held);
  Program program(pty.linePath(), GetParam().mode);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(pty.write(GetParam().sent));
  EXPECT_EQ(pty.read(GetParam().expected.size(), std::chrono::seconds(30)), GetParam().expected);
  close(held);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ProgramTest,
    ::testing::Values(ModeCase{"respond", packet(0x20, 0x02, 0x00), packet(0x40, 0x02, 0x00, {0x00})},
                      ModeCase{"echo", packet(0x21, 0x05, 0x00, {1, 2, 3}), packet(0x21, 0x05, 0x00, {1, 2, 3})}),
    [](const auto& info) { return std::string(info.param.mode); });

}  // namespace
}  // namespace uci_test
