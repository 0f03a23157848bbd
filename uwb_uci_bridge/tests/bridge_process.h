#pragma once
// The built daemon started as a process of its own on a line, with its simulated chip's mode.

#include <string>
#include <vector>

#include <sys/types.h>

namespace uci_test {

class BridgeProcess {
public:
    // runner: the words put before the program (the emulator of a cross build), may be empty.
    BridgeProcess(const std::string &runner, const std::string &program, const std::string &line,
                  const char *chip_mode);
    // Ends the process it started (by its id) and reaps it.
    ~BridgeProcess();
    BridgeProcess(const BridgeProcess &) = delete;
    BridgeProcess &operator=(const BridgeProcess &) = delete;

    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Sets a line end raw, so that nothing written to it before the daemon is up gets echoed.
bool setRaw(int fd);

}  // namespace uci_test
