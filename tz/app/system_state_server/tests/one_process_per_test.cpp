// Test main of the application's tests. Each test boots the application afresh, and the
// application forgets at start what an earlier run learnt, but its static service objects are
// built once per process. So that no test depends on those before it, when more than one test is
// selected each runs in a child process of its own, whatever runs the executable.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs fn in a child process; its exit status, or -1 when it did not exit.
template <typename Fn>
int in_child(Fn fn) {
    std::fflush(stdout);
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0)
        std::exit(fn());
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The names of the selected tests, as GoogleTest's own listing gives them.
std::vector<std::string> selected_tests() {
    int out[2];
    if (pipe(out) != 0)
        return {};
    int rc = in_child([&] {
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        GTEST_FLAG_SET(list_tests, true);
        return RUN_ALL_TESTS();
    });
    close(out[1]);
    std::string listing;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        listing.append(buf, size_t(n));
    close(out[0]);
    std::vector<std::string> names;
    if (rc != 0)
        return names;
    std::istringstream lines(listing);
    std::string suite;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  ", 0) == 0)
            names.push_back(suite + line.substr(2, line.find(' ', 2) - 2));
        else
            suite = line.substr(0, line.find(' '));
    }
    return names;
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    std::vector<std::string> names = selected_tests();
    if (names.size() <= 1)
        return RUN_ALL_TESTS();

    std::vector<std::string> failed;
    for (const std::string &name : names) {
        int rc = in_child([&] {
            GTEST_FLAG_SET(filter, name);
            return RUN_ALL_TESTS();
        });
        if (rc != 0)
            failed.push_back(name);
    }
    std::printf("%zu tests, each in a process of its own: %zu failed\n", names.size(), failed.size());
    for (const std::string &name : failed)
        std::printf("  %s\n", name.c_str());
    return failed.empty() ? 0 : 1;
}
