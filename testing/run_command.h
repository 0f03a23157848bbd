#pragma once
// A program run as a test runs it: a shell command line, its exit status and what it printed.

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct CommandOutcome {
    int status = -1;     // the exit status; -1 when it did not exit, or did not start
    std::string output;  // what the command line sends to standard output
};

inline CommandOutcome run_command(const std::string &line) {
    CommandOutcome r;
    FILE *p = popen(line.c_str(), "r");
    if (p == nullptr)
        return r;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0)
        r.output.append(chunk, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}
