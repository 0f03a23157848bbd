/*
 * Drives log_error, log_warning and log_debug with the process-wide settings debug_level and
 * log_file, and compares the exact text on standard output with the text in the log file. Console
 * output is taken through StdoutCapture and log content through file_text, so both streams are
 * flushed before they are compared. The fixture puts both globals back after each test, because
 * the next test in the same process would otherwise inherit them.
 */
#include "messages.h"

#include <gtest/gtest.h>

#include "messages_capture.h"

namespace {

class Messages : public ::testing::Test {
protected:
    // Also runs after a failed ASSERT, so a log file that a test leaves open is closed here. A
    // test that closes it itself must set log_file to null, or it would be closed twice.
    void TearDown() override {
        if (log_file)
            fclose(log_file);
        log_file = nullptr;
        debug_level = 0;
    }
};

enum class Fn { error, warning, debug };

struct Case {
    Fn fn;
    int level;
    bool with_log;
    const char *console;
    // The log receives the bare message without the console's prefix, and debug messages reach it
    // even at level 0.
    const char *logged;
};

// The message texts of the system carry their own "error: " word.
const Case cases[] = {
    {Fn::error, 0, false, "error: error: no node 3\n", ""},
    {Fn::error, 0, true, "error: error: no node 3\n", "error: no node 3\n"},
    {Fn::error, 2, true, "error: error: no node 3\n", "error: no node 3\n"},
    {Fn::warning, 0, false, "warning: error: no node 3\n", ""},
    {Fn::warning, 1, true, "warning: error: no node 3\n", "error: no node 3\n"},
    {Fn::debug, 0, false, "", ""},
    {Fn::debug, 0, true, "", "error: no node 3\n"},
    {Fn::debug, 1, true, "", "error: no node 3\n"},
    {Fn::debug, 2, false, "[log-d] error: no node 3\n", ""},
    {Fn::debug, 2, true, "[log-d] error: no node 3\n", "error: no node 3\n"},
};

TEST_F(Messages, ConsoleAndLogFileByFunctionAndLevel) {
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "fn " << static_cast<int>(c.fn) << " level " << c.level << " log "
                                        << c.with_log);
        debug_level = c.level;
        log_file = c.with_log ? tmpfile() : nullptr;
        std::string console;
        {
            // The inner scope restores standard output before the EXPECT lines, whose failure
            // reports would otherwise go into the temporary file.
            StdoutCapture out;
            switch (c.fn) {
            case Fn::error:
                log_error("error: no node %d\n", 3);
                break;
            case Fn::warning:
                log_warning("error: no node %d\n", 3);
                break;
            case Fn::debug:
                log_debug("error: no node %d\n", 3);
                break;
            }
            console = out.text();
        }
        EXPECT_EQ(console, c.console);
        if (log_file) {
            EXPECT_EQ(file_text(log_file), c.logged);
            fclose(log_file);
            log_file = nullptr;
        }
    }
}

// Both writes format from their own copy of the arguments: a single shared va_list would leave
// the second write reading past the arguments.
TEST_F(Messages, ArgumentsFormatAlikeOnBothOutputs) {
    log_file = tmpfile();
    debug_level = 2;
    StdoutCapture out;
    log_error("%s:%d:%x:%.1f\n", "node", -7, 0xbeefu, 2.5);
    log_debug("%s=%ld\n", "count", 123456789L);
    EXPECT_EQ(out.text(), "error: node:-7:beef:2.5\n[log-d] count=123456789\n");
    EXPECT_EQ(file_text(log_file), "node:-7:beef:2.5\ncount=123456789\n");
}

TEST_F(Messages, FailedLogWriteIsIgnoredAndKeepsTheFile) {
    char name[] = "/tmp/messages_ro_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    // Writing to a stream opened for reading fails in stdio itself, whatever rights the test's
    // user has.
    FILE *read_only = fopen(name, "r");
    ASSERT_NE(read_only, nullptr);
    log_file = read_only;
    StdoutCapture out;
    log_warning("error: still shown\n");
    EXPECT_EQ(out.text(), "warning: error: still shown\n");
    EXPECT_EQ(log_file, read_only);
    unlink(name);
}

}  // namespace
