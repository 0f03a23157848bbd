/*
 * Runs a program as a child process on a given serial line for as long as the object lives, with
 * the simulated chip's mode passed in the environment.
 */
#include "bridge_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>

#include <cerrno>
#include <cstring>
#include <sstream>

extern char **environ;

namespace uci_test {

namespace {
// The pointers refer into the given strings, which must stay alive and unchanged until the spawn.
// The closing null ends the array as argv and envp require.
std::vector<char *> pointers(std::vector<std::string> &words) {
    std::vector<char *> out;
    for (auto &w : words)
        out.push_back(w.data());
    out.push_back(nullptr);
    return out;
}
}  // namespace

BridgeProcess::BridgeProcess(const std::string &runner, const std::string &program, const std::string &line,
                             const char *chip_mode) {
    // The runner is split at whitespace and may bring arguments of its own; if it is empty, the
    // program itself becomes argv[0].
    std::vector<std::string> args;
    std::istringstream words(runner);
    for (std::string word; words >> word;)
        args.push_back(word);
    args.push_back(program);
    args.push_back(line);
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        // An inherited setting is left out, so the child sees only the one added below.
        if (strncmp(*e, "UWB_SIM_CHIP=", 13) != 0)
            env.emplace_back(*e);
    }
    env.push_back(std::string("UWB_SIM_CHIP=") + chip_mode);
    auto argv = pointers(args);
    auto envp = pointers(env);
    // Failure is reported by the return value, and -1 tells the destructor that there is no child
    // to end.
    if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        pid_ = -1;
}

BridgeProcess::~BridgeProcess() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status;
    // Waiting reaps the child, so that no zombie remains; a signal only restarts the wait.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

bool setRaw(int fd) {
    struct termios t;
    if (tcgetattr(fd, &t) != 0)
        return false;
    // Raw mode turns off echo, line editing and character translation, so binary packets pass
    // unchanged.
    cfmakeraw(&t);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace uci_test
