// Host runner of the simulated device: boots chosen trusted applications beside the stand-in
// kernel and its services, then acts as their peer from commands.
//
// An application's own host executable links tz_runner_core and calls tz_runner::main with its
// BootableApp; the tz_runner program does the same with the applications linked into it.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "session.h"
#include "trusty_sim/kernel.h"

namespace tz_runner {

struct BootableApp {
    std::string name;
    std::function<trusty_sim::AppSpec()> spec;
    // Attaches the application's hardware models and sets its configuration flags (--flag
    // options are applied after it, so they override) before it starts; the returned object
    // owns them for the run (may be null). A non-empty *error stops the run before any start.
    std::function<std::shared_ptr<void>(std::string *error)> setup;
    // After the last command, while every application still runs: the peers the setup made
    // leave, so that the applications clean up after them before they stop (may be empty).
    std::function<void(const std::vector<trusty_sim::App *> &apps)> finish = nullptr;
    // The peers with threads of their own that the setup made, as they are now, which the
    // runner waits for as it waits for the applications (may be empty).
    std::function<Identities()> peers = nullptr;
};

// argv: [--boot NAME]... [--flag N=VALUE]... [--log] [--list] [--help | -h] [COMMAND]...
// Each COMMAND argument is one command line; without any, commands are read from `in`.
// `commands` are added to the runner's own; --help prints them with the usage, under argv[0]'s
// name. Returns 0 when every command succeeded and its output was written, 1 otherwise (2 for a
// bad option or a failed setup).
int run(int argc, const char *const *argv, const std::vector<BootableApp> &apps, std::istream &in, std::ostream &out,
        std::ostream &err, const std::vector<Command> &commands = {});
int main(int argc, char **argv, const std::vector<BootableApp> &apps, const std::vector<Command> &commands = {});

}  // namespace tz_runner
