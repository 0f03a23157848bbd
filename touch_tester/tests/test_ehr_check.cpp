// Judgement and printout of the test: failure points on the console, the full printout in the log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "messages_capture.h"
#include "touch/messages.h"
#include "touch_tester/test_pid05_ehr.h"

namespace {

// Allocated with calloc because the fixture releases the tables with free(). The spare entry keeps
// the request above zero size for an empty list.
int32_t *table_of(const std::vector<int32_t> &values) {
    auto *t = static_cast<int32_t *>(calloc(values.size() + 1, sizeof(int32_t)));
    std::copy(values.begin(), values.end(), t);
    return t;
}

// Judges hand-made result values without a run. The fixture owns the three tables of item_, while
// debug_level and log_file are globals it has to set and put back around each test.
class TouchTesterCheck : public ::testing::Test {
protected:
    void SetUp() override {
        debug_level = 0;
        // A copy, so the tests never alter the tool's own item.
        item_ = test_pid05_ehr_item;
        // -1 is none of the result codes, so a judgement that leaves the result alone can be told
        // from one that sets it.
        item_.result = -1;
    }
    void TearDown() override {
        free(item_.result_values);
        free(item_.surface_limits);
        free(item_.roe_limits);
        // Covers a test that stopped before check() cleared it.
        log_file = nullptr;
    }

    // Can be called again within a test, as the former tables are freed first. The counts come
    // from the lists and not from rows and cols, which lets a test pass tables that don't fit.
    void arrange(uint32_t rows, uint32_t cols, const std::vector<int32_t> &values, const std::vector<int32_t> &surface,
                 const std::vector<int32_t> &roe) {
        dev_.rows = rows;
        dev_.cols = cols;
        free(item_.result_values);
        free(item_.surface_limits);
        free(item_.roe_limits);
        item_.result_values = table_of(values);
        item_.result_values_count = static_cast<int32_t>(values.size());
        item_.surface_limits = table_of(surface);
        item_.surface_limits_count = static_cast<int32_t>(surface.size());
        item_.roe_limits = table_of(roe);
        item_.roe_limits_count = static_cast<int32_t>(roe.size());
    }

    // Runs the judgement with a log file open; keeps the console and the log text.
    void check() {
        FILE *log = tmpfile();
        log_file = log;
        StdoutCapture capture;
        item_.check_result(&dev_, &item_);
        console_ = capture.finish();
        // Cleared before the file is closed below, so no later message can go to a closed stream.
        log_file = nullptr;
        rewind(log);
        log_.clear();
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, log)) > 0)
            log_.append(chunk, n);
        fclose(log);
    }

    test_item item_{};
    zvk_dev dev_{};
    std::string console_;
    std::string log_;
};

// The 11 values are six surface cells, two Rx and three Tx. Cell 1 (-3) lies below the surface
// limit -2 and cell 4 (-2) equals it; cell 4 is reported as (1,1) because 4 / 3 = 1 and 4 % 3 = 1.
// Both Rx values equal their limit 8 and the first Tx value equals 4, so these fail too.
TEST_F(TouchTesterCheck, WorkedExample) {
    arrange(2, 3, {3, -3, 1, -1, -2, 3, 8, 8, 4, 0, 0}, {-2}, {8, 4});
    check();
    EXPECT_EQ(item_.result, TEST_RESULT_FAIL);
    EXPECT_EQ(log_, "Result: Surface       (size:6)\n"
                    "    3,   -3,    1,\n"
                    "   -1,   -2,    3,\n"
                    "error: failure point at ( 0, 1) (limit:  -2)\n"
                    "error: failure point at ( 1, 1) (limit:  -2)\n"
                    "Result: Rx ROE        (size:2)\n"
                    "    8,    8,\n"
                    "error: failure point at rx- 0) (limit:   8)\n"
                    "error: failure point at rx- 1) (limit:   8)\n"
                    "Result: Tx ROE        (size:3)\n"
                    "    4,    0,    0,\n"
                    "error: failure point at tx- 0) (limit:   4)\n");
    // Without debug mode the console shows the failure points only.
    EXPECT_EQ(console_, "error: error: failure point at ( 0, 1) (limit:  -2)\n"
                        "error: error: failure point at ( 1, 1) (limit:  -2)\n"
                        "error: error: failure point at rx- 0) (limit:   8)\n"
                        "error: error: failure point at rx- 1) (limit:   8)\n"
                        "error: error: failure point at tx- 0) (limit:   4)\n");
}

// The single Rx value prints bare, without padding or comma, unlike sections of several entries.
TEST_F(TouchTesterCheck, DebugModeShowsThePrintoutOnTheConsole) {
    debug_level = 2;
    arrange(1, 2, {5, 6, 0, 0, 0}, {-400}, {450, 450});
    check();
    EXPECT_EQ(item_.result, TEST_RESULT_OK);
    EXPECT_EQ(console_, "[log-d] Result: Surface       (size:2)\n"
                        "[log-d]     5,    6,\n"
                        "[log-d] Result: Rx ROE        (size:1)\n"
                        "[log-d] 0\n"
                        "[log-d] Result: Tx ROE        (size:2)\n"
                        "[log-d]     0,    0,\n");
}

struct BoundaryCase {
    int32_t surface, rx, tx;
    int32_t result;
};

class TouchTesterBoundary : public TouchTesterCheck, public ::testing::WithParamInterface<BoundaryCase> {};

// A 1 x 1 image has one value of each kind, so a case can move one of them onto its limit while
// the others pass.
TEST_P(TouchTesterBoundary, SurfacePassesAboveItsLimitRoeBelowIt) {
    const BoundaryCase &c = GetParam();
    arrange(1, 1, {c.surface, c.rx, c.tx}, {-400}, {450, 450});
    check();
    EXPECT_EQ(item_.result, c.result);
}

// The first case sits one step inside each limit and the next three put one value exactly on it.
// The last uses the lowest 16-bit value throughout: it fails through the surface alone, since
// -32768 is well below the ROE limit of 450.
INSTANTIATE_TEST_SUITE_P(DefaultLimits, TouchTesterBoundary,
                         ::testing::Values(BoundaryCase{-399, 449, 449, TEST_RESULT_OK},
                                           BoundaryCase{-400, 449, 449, TEST_RESULT_FAIL},
                                           BoundaryCase{-399, 450, 449, TEST_RESULT_FAIL},
                                           BoundaryCase{-399, 449, 450, TEST_RESULT_FAIL},
                                           BoundaryCase{-32768, -32768, -32768, TEST_RESULT_FAIL}));

// Cell 1 fails with 10 against 10 and cell 3 with 29 against 30, while 1 and 21 lie above their
// limits 0 and 20. Rx 1 fails with 6 against 6. Tx 0 fails with 8 against 7, the third ROE entry,
// which shows that the Tx limits start behind the two Rx limits.
TEST_F(TouchTesterCheck, PerEntryLimits) {
    // Surface limits per cell; ROE limits rows Rx, then cols Tx.
    arrange(2, 2, {1, 10, 21, 29, 4, 6, 8, 7}, {0, 10, 20, 30}, {5, 6, 7, 8});
    check();
    EXPECT_EQ(console_, "error: error: failure point at ( 0, 1) (limit:  10)\n"
                        "error: error: failure point at ( 1, 1) (limit:  30)\n"
                        "error: error: failure point at rx- 1) (limit:   6)\n"
                        "error: error: failure point at tx- 0) (limit:   7)\n");
    EXPECT_EQ(item_.result, TEST_RESULT_FAIL);
}

// Entry 40 of a 36-column image is 1 * 36 + 4, hence (1,4). The zeros elsewhere pass both kinds of
// limit, so this is the one message expected.
TEST_F(TouchTesterCheck, SurfaceCoordinatesAreLineAndPositionOfCols) {
    std::vector<int32_t> values(2 * 36 + 2 + 36, 0);
    values[40] = -500;
    arrange(2, 36, values, {-400}, {450, 450});
    check();
    EXPECT_EQ(console_, "error: error: failure point at ( 1, 4) (limit:-400)\n");
}

// The line break skips position 1, so the first break comes after the second entry and the third
// stands on a line of its own. The single Tx value prints bare.
TEST_F(TouchTesterCheck, SingleColumnPrintsTwoEntriesOnTheFirstLine) {
    arrange(3, 1, {1, 2, 3, 0, 0, 0, 0}, {-400}, {450, 450});
    check();
    EXPECT_EQ(log_, "Result: Surface       (size:3)\n"
                    "    1,    2,\n"
                    "    3,\n"
                    "Result: Rx ROE        (size:3)\n"
                    "    0,    0,    0,\n"
                    "Result: Tx ROE        (size:1)\n"
                    "0\n");
}

// The number is at least 4 wide including a place for the sign, plus a space and a comma. -999
// just fits and gives 6 characters; 1234 needs 5 places with its blank sign and gives 7; -32768
// needs 6 and gives 8.
TEST_F(TouchTesterCheck, WideValuesTakeWiderEntries) {
    char line[32];
    EXPECT_EQ(format_result_value(line, sizeof line, -999), 6);
    EXPECT_STREQ(line, " -999,");
    EXPECT_EQ(format_result_value(line, sizeof line, 1234), 7);
    EXPECT_STREQ(line, "  1234,");
    EXPECT_EQ(format_result_value(line, sizeof line, -32768), 8);
    EXPECT_STREQ(line, " -32768,");
}

TEST_F(TouchTesterCheck, OverlongPrintoutIsCutButStillJudged) {
    // 255 entries of 8 characters pass the 2000-character mark on the one surface line.
    std::vector<int32_t> values(255 + 1 + 255, 0);
    for (int k = 0; k < 255; ++k)
        values[k] = -10000;
    // Lies beyond the cut, which comes after 250 entries, and is the one value below -20000. Its
    // failure point shows that judging doesn't stop with the printout.
    values[254] = -30000;
    arrange(1, 255, values, {-20000}, {450, 450});
    check();
    // Position 0 means that the log begins with this text; what follows the Rx title isn't
    // compared. The warning has no line end, so the failure message continues on its line.
    EXPECT_EQ(log_.find("Result: Surface       (size:255)\n"
                        "warning: log buffer is overflow ...error: failure point at ( 0,254) (limit:-20000)\n"
                        "Result: Rx ROE        (size:1)\n"),
              0u);
    EXPECT_EQ(item_.result, TEST_RESULT_FAIL);
}

// A 2 x 3 image takes 1 or 6 surface limits and 2 or 5 ROE limits. Both tables are wrong here, and
// both messages are expected from one call.
TEST_F(TouchTesterCheck, TablesThatFitNeitherFormAreRefused) {
    arrange(2, 3, std::vector<int32_t>(11, 0), {-400, -400, -400, -400}, {450, 450, 450});
    check();
    EXPECT_EQ(item_.result, TEST_RESULT_ERROR_OUT);
    EXPECT_EQ(log_, "error: surface limit table of 4 entries fits neither 1 nor 6 cells\n"
                    "error: roe limit table of 3 entries fits neither 2 nor 5 lines\n");
}

// Each call returns at its null check, before the size or the tables are looked at, so the unset
// dev_ doesn't matter and the result stays -1.
TEST_F(TouchTesterCheck, MissingArgumentsLeaveTheResult) {
    StdoutCapture capture;
    test_pid05_ehr_check_result(nullptr, &item_);
    test_pid05_ehr_check_result(&dev_, nullptr);
    EXPECT_EQ(capture.finish(), "error: error: invalid parameter, zvk_dev is yet initialized\n"
                                "error: error: invalid parameter, test item is empty\n");
    EXPECT_EQ(item_.result, -1);
}

}  // namespace
