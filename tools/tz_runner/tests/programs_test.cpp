// The programs built on the runner as a person meets them: each prints its own usage, and says
// so when its output cannot be written.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "run_command.h"

namespace {

struct Program {
    const char *name;
    const char *path;
    const char *own_command;  // the start of one of its lines in the usage
};

const Program kPrograms[] = {
    {"tz_runner", TZ_RUNNER_PATH, "\nconnect PORT [ns | ta UUID] "},
    {"secure_display_app", SECURE_DISPLAY_APP_PATH, "\nopen DISPLAY "},
    {"system_state_app", SYSTEM_STATE_APP_PATH, "\nread_chip_id "},
};

struct Outcome {
    int status = -1;  // -1 when it did not exit by itself
    std::string out;
    std::string err;
};

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program with one argument; its standard output goes where `out` says ("" to the test).
Outcome run(const Program &p, const std::string &arg, const std::string &out = "") {
    const std::string err = ::testing::TempDir() + "host_program_err_" + std::to_string(getpid());
    const CommandOutcome r =
        run_command(std::string(PROGRAM_RUNNER) + " " + p.path + " '" + arg + "' " + out + " 2>" + err);
    Outcome o{r.status, r.output, read_file(err)};
    std::remove(err.c_str());
    return o;
}

// The program with its standard output on a pipe whose reader has gone.
Outcome run_into_closed_pipe(const Program &p, const std::string &arg) {
    const std::string err = ::testing::TempDir() + "host_program_err_" + std::to_string(getpid());
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    close(fds[0]);
    const std::string line = std::string("exec ") + PROGRAM_RUNNER + " " + p.path + " '" + arg + "' 2>" + err;
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], STDOUT_FILENO);
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    int status = 0;
    waitpid(child, &status, 0);
    Outcome o{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", read_file(err)};
    std::remove(err.c_str());
    return o;
}

// --help and -h print the program's own name and every command it takes, one line each, on
// standard output; an unknown option is an error with the usage on standard error.
TEST(HostProgramsTest, EachPrintsItsOwnUsage) {
    for (const Program &p : kPrograms) {
        const std::string usage = std::string("usage: ") + p.name + " [--boot NAME]... ";
        for (const char *help : {"--help", "-h"}) {
            const Outcome r = run(p, help);
            EXPECT_EQ(r.status, 0) << p.name << " " << help;
            EXPECT_EQ(r.out.rfind(usage, 0), 0u) << r.out;
            for (const char *line : {p.own_command, "\n--flag N=VALUE ", "\nrecv ID ", "\nquit "})
                EXPECT_NE(r.out.find(line), std::string::npos) << p.name << " " << help << ": no" << line;
            EXPECT_EQ(r.err, "");
        }
        for (const char *bad : {"--frobnicate", "-x"}) {
            const Outcome r = run(p, bad);
            EXPECT_EQ(r.status, 2) << p.name << " " << bad;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind(std::string("error: unknown option ") + bad + "\n" + usage, 0), 0u) << r.err;
        }
    }
}

// Output that does not reach its reader (a full device, a closed descriptor, a pipe nobody reads)
// is said on standard error and fails the run.
TEST(HostProgramsTest, OutputThatCannotBeWrittenFailsTheRunAndIsReported) {
    for (const Program &p : kPrograms) {
        for (const char *arg : {"help", "--help", "--list"}) {
            const Outcome outcomes[] = {run(p, arg, "> /dev/full"), run(p, arg, ">&-"), run_into_closed_pipe(p, arg)};
            const char *reasons[] = {"No space left on device", "Bad file descriptor", "Broken pipe"};
            for (size_t i = 0; i < std::size(outcomes); ++i) {
                EXPECT_EQ(outcomes[i].status, 1) << p.name << " " << arg << ": " << reasons[i];
                EXPECT_EQ(outcomes[i].err, std::string("error: cannot write the output: ") + reasons[i] + "\n")
                    << p.name << " " << arg;
            }
        }
    }
}

}  // namespace
