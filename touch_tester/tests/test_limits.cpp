// The limits file reader: value lists, blocks over several lines, and the fall-back to defaults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "messages_capture.h"
#include "temp_dir.h"
#include "test_faults.h"
#include "touch/messages.h"
#include "touch_tester/limits.h"
#include "touch_tester/test_pid05_ehr.h"

namespace {

using V = std::vector<int32_t>;

// The last line printed whenever the defaults are installed, whether they were asked for outright
// or follow a missing or rejected file.
const char kDefaultsLine[] = "info: use default limits for ex high-resistance pid$05\n";

// result and values can differ in length: when a text overflows the capacity, result is capacity +
// 1, while values lists just what was stored.
struct ValuesCase {
    const char *text;
    int32_t capacity;
    int result;
    V values;
};

class TouchTesterParseValues : public ::testing::TestWithParam<ValuesCase> {};

TEST_P(TouchTesterParseValues, OneValueText) {
    const ValuesCase &c = GetParam();
    // The parser is handed a plain char pointer, so each case gives it a writable copy of its
    // literal.
    std::string text = c.text;
    // One slot more than the parser is told about. It keeps its 0x5A5A mark unless something is
    // written past the capacity.
    V values(static_cast<size_t>(c.capacity) + 1, 0x5A5A);
    StdoutCapture capture;
    const int n = cfg_parse_values(text.data(), values.data(), c.capacity);
    // The capture ends before the checks, so that their failure reports reach the real output.
    capture.finish();
    EXPECT_EQ(n, c.result);
    for (size_t i = 0; i < c.values.size(); ++i)
        EXPECT_EQ(values[i], c.values[i]) << "value " << i;
    EXPECT_EQ(values[static_cast<size_t>(c.capacity)], 0x5A5A) << "nothing is stored beyond the capacity";
}

// The first value's form sets the scale for the whole list. "0.5, 1, 2," starts with a fraction,
// so every value is in thousandths: 500, 1000, 2000. "1, 0.5, 2," starts with a whole number, so
// 0.5 is cut to 0. Cutting is toward zero (-1.0005 gives -1000), text that is no number gives 0,
// and values beyond 32 bits saturate. Empty entries are skipped, but a text needs a comma, and one
// before the '=' doesn't count.
INSTANTIATE_TEST_SUITE_P(
    Cases, TouchTesterParseValues,
    ::testing::Values(ValuesCase{"16,", 1, 1, {16}}, ValuesCase{" 7 , \t, 8 ,\r\n", 4, 2, {7, 8}},
                      ValuesCase{",", 4, 0, {}}, ValuesCase{"16", 1, -1, {}}, ValuesCase{"1,=2", 4, -1, {}},
                      ValuesCase{"8, 9,", 1, 2, {8}}, ValuesCase{"0.5, 1, 2,", 4, 3, {500, 1000, 2000}},
                      ValuesCase{"1, 0.5, 2,", 4, 3, {1, 0, 2}},
                      ValuesCase{"-0.4, 1.5, 123.4567, -1.0005,", 4, 4, {-400, 1500, 123456, -1000}},
                      ValuesCase{"2.5x, abc, -12y,", 4, 3, {2500, 0, -12000}},
                      ValuesCase{"2, 2.5, abc, -12y,", 4, 4, {2, 2, 0, -12}},
                      ValuesCase{"99999999999, -99999999999,", 2, 2, {INT32_MAX, INT32_MIN}},
                      ValuesCase{"3.0e9, -3.0e9,", 2, 2, {INT32_MAX, INT32_MIN}},
                      ValuesCase{"0.5, nan, inf, -inf,", 4, 4, {500, 0, INT32_MAX, INT32_MIN}}));

// Each test parses into its own copy of the item, and the fixture owns the tables the parser hangs
// on that copy.
class TouchTesterLimits : public ::testing::Test {
protected:
    void SetUp() override {
        // At level 0 the [log-d] and [log-i] lines stay out of the output, which many tests
        // compare in full.
        debug_level = 0;
        // A shallow copy: freeing its tables in TearDown is right only while the global item
        // carries none itself.
        item_ = test_pid05_ehr_item;
    }
    void TearDown() override {
        free(item_.surface_limits);
        free(item_.roe_limits);
        free(item_.reference_frame);
    }

    // A second call in the same test parses into the item the first one left behind, so it also
    // exercises the replacement of existing tables.
    void parse(const std::string &text) {
        path_ = dir_.write("limits.txt", text);
        StdoutCapture capture;
        result_ = test_pid05_ehr_parse_cfg_file(&item_, false, path_.c_str());
        out_ = capture.finish();
    }

    static V table(const int32_t *t, int32_t count) { return t ? V(t, t + count) : V{}; }
    V surface() const { return table(item_.surface_limits, item_.surface_limits_count); }
    V roe() const { return table(item_.roe_limits, item_.roe_limits_count); }
    V ref() const { return table(item_.reference_frame, item_.reference_frame_count); }

    // The defaults are the short forms: one surface limit for all cells and one limit each for the
    // two line directions. They bring no reference frame, and the count must be 0 along with the
    // null pointer.
    void expect_defaults() const {
        EXPECT_EQ(surface(), V{-400});
        EXPECT_EQ(roe(), (V{450, 450}));
        EXPECT_EQ(item_.reference_frame, nullptr);
        EXPECT_EQ(item_.reference_frame_count, 0);
    }
    // The tail that every rejected file prints.
    std::string rejected() const {
        // Built from path_, so it is right only after parse() has set the path.
        return "error: error: invalid configuration file\n"
               "warning: error: unable to access the proper test limit from " +
               path_ + ", use default\n\n" + kDefaultsLine;
    }

    TempDir dir_;
    test_item item_{};
    std::string path_;
    std::string out_;
    int result_ = 0;
};

// With 2 rows and 3 columns a full surface or reference table has 2 x 3 = 6 entries and a full ROE
// table 2 + 3 = 5. Surface and ROE use their short forms here, and the reference block runs on
// past a comment line.
const char kGood2x3[] = "# limits of a 2 x 3 sensor\n"
                        "NUM_OF_ROW = 2,\n"
                        "NUM_OF_COL = 3,\n"
                        "EX_HIGH_RESISTANCE_SURFACE = -0.4,\n"
                        "EX_HIGH_RESISTANCE_ROE = 8, 4,\n"
                        "\n"
                        "EX_HIGH_RESISTANCE_REF = 1, 2, 3,\n"
                        "# a comment inside the block\n"
                        "   4, 5, 6,   \n";

// Level 2 brings out both kinds of log line. The sizes printed are the values read (1, 2 and 6),
// not the room allocated, and -0.4 is stored in thousandths as -400.
TEST_F(TouchTesterLimits, GoodFile) {
    debug_level = 2;
    parse(kGood2x3);
    EXPECT_EQ(result_, 0);
    EXPECT_EQ(surface(), V{-400});
    EXPECT_EQ(roe(), (V{8, 4}));
    EXPECT_EQ(ref(), (V{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(out_, "[log-d] test_pid05_ehr_parse_cfg_file: " + path_ +
                        " open\n"
                        "[log-d] test_pid05_ehr_parse_cfg_file: num_of_row = 2\n"
                        "[log-d] test_pid05_ehr_parse_cfg_file: num_of_col = 3\n"
                        "[log-d] test_pid05_ehr_parse_cfg_file: size of surface limit:1\n"
                        "[log-d] test_pid05_ehr_parse_cfg_file: size of roe limit:2\n"
                        "[log-d] test_pid05_ehr_parse_cfg_file: size of ref frame:6\n"
                        "[log-i] test_pid05_ehr_parse_cfg_file: test limits are parsed and configured\n");
}

TEST_F(TouchTesterLimits, DefaultsWhenNoFileIsGiven) {
    StdoutCapture capture;
    EXPECT_EQ(test_pid05_ehr_parse_cfg_file(&item_, true, nullptr), 0);
    EXPECT_EQ(capture.finish(), kDefaultsLine);
    expect_defaults();
}

// Without a path or a wish for defaults the call succeeds silently. The one message captured
// belongs to the second call, which refuses the null item.
TEST_F(TouchTesterLimits, NoPathAndNoDefaultsChangesNothing) {
    StdoutCapture capture;
    EXPECT_EQ(test_pid05_ehr_parse_cfg_file(&item_, false, nullptr), 0);
    EXPECT_EQ(test_pid05_ehr_parse_cfg_file(nullptr, true, nullptr), -22);
    EXPECT_EQ(capture.finish(), "error: error: invalid parameter, test item is empty\n");
    EXPECT_EQ(item_.surface_limits, nullptr);
}

// The result is negative although the defaults are in place: it tells that the file wasn't used,
// not that the item is unusable.
TEST_F(TouchTesterLimits, MissingFile) {
    path_ = dir_.path() + "/none.txt";
    StdoutCapture capture;
    EXPECT_LT(test_pid05_ehr_parse_cfg_file(&item_, false, path_.c_str()), 0);
    EXPECT_EQ(capture.finish(), "error: error: can not open " + path_ +
                                    "\n\n"
                                    "warning: error: unable to access the proper test limit from " +
                                    path_ + ", use default\n\n" + kDefaultsLine);
    expect_defaults();
}

// A number without its closing comma isn't taken as 16; it rejects the file.
TEST_F(TouchTesterLimits, DimensionWithoutCommaIsRefused) {
    parse("NUM_OF_ROW = 16\n");
    EXPECT_EQ(out_, "error: error: cfg format is incorrect, ',' is not found\n"
                    "error: error: fail to get the cfg of row\n" +
                        rejected());
    expect_defaults();
}

// The first value is the one kept: the reference is accepted with 1 x 8 = 8 entries, which
// wouldn't fit 9 columns.
TEST_F(TouchTesterLimits, SurplusDimensionValueIsOnlyWarnedAbout) {
    parse("NUM_OF_ROW = 1,\nNUM_OF_COL = 8, 9,\nEX_HIGH_RESISTANCE_REF = 1,2,3,4,5,6,7,8,\n");
    EXPECT_EQ(out_, "warning: error: no enough space in the given buffer\n");
    EXPECT_EQ(ref(), (V{1, 2, 3, 4, 5, 6, 7, 8}));
}

// Three values on the key line are more than the single-value form, so the block goes on to the
// next line. It is full at six and stops there, which leaves the ROE line to be read as a key
// line.
TEST_F(TouchTesterLimits, BlockOverSeveralLinesStopsWhenFull) {
    parse("NUM_OF_ROW = 2,\nNUM_OF_COL = 3,\n"
          "EX_HIGH_RESISTANCE_SURFACE = 1,2,3,\n4,5,6,\n"
          "EX_HIGH_RESISTANCE_ROE = 7, 9,\n");
    EXPECT_EQ(surface(), (V{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(roe(), (V{7, 9}));
}

// A block whose first line would hold one value needs this form, since one value beside the key is
// taken as the complete single-value form.
TEST_F(TouchTesterLimits, LoneCommaStartsABlock) {
    parse("NUM_OF_ROW = 2,\nNUM_OF_COL = 3,\n"
          "EX_HIGH_RESISTANCE_SURFACE = ,\n1,2,3,\n4,5,6,\n");
    EXPECT_EQ(surface(), (V{1, 2, 3, 4, 5, 6}));
}

// The messages run from the innermost step outwards: the value parser, the block reader, the key,
// then the file as a whole.
TEST_F(TouchTesterLimits, KeyLineWithoutValueIsRefused) {
    parse("NUM_OF_ROW = 2,\nNUM_OF_COL = 3,\nEX_HIGH_RESISTANCE_SURFACE =\n");
    EXPECT_EQ(out_, "error: error: cfg format is incorrect, ',' is not found\n"
                    "error: error: fail to get limit data\n"
                    "error: error: fail to get the surface limit for ex high resistance\n" +
                        rejected());
}

// The blank line ends the block at 5 of 6 values. The surface limit of -100 had already been read,
// yet it gives way to the default -400: a file counts as a whole or not at all.
TEST_F(TouchTesterLimits, ShortReferenceBlockDropsTheWholeFile) {
    parse("NUM_OF_ROW = 2,\nNUM_OF_COL = 3,\nEX_HIGH_RESISTANCE_SURFACE = -100,\n"
          "EX_HIGH_RESISTANCE_REF = 1,2,3,\n4,5,\n\nEX_HIGH_RESISTANCE_ROE = 1, 1,\n");
    EXPECT_EQ(out_, "error: error: size of ref frame for ex high resistance is mismatching (5)\n" + rejected());
    expect_defaults();
}

// The last line counts even without a line end: 3 + 1 = 4 values are read and 6 - 4 = 2 remain.
// Unlike a blank line, the end of the file adds a message of its own.
TEST_F(TouchTesterLimits, FileEndingInsideABlock) {
    parse("NUM_OF_ROW = 2,\nNUM_OF_COL = 3,\nEX_HIGH_RESISTANCE_REF = 1,2,3,\n4,");
    EXPECT_EQ(out_, "error: error: fail to read lines from file, 4 is read (remaining:2)\n"
                    "error: error: size of ref frame for ex high resistance is mismatching (4)\n" +
                        rejected());
}

TEST_F(TouchTesterLimits, OverfullBlockLine) {
    parse("NUM_OF_ROW = 2,\nNUM_OF_COL = 3,\nEX_HIGH_RESISTANCE_REF = 1,\n2,3,4,5,6,7,8,\n");
    // The first text holds one value: that is the single-value form, which a frame can't take.
    EXPECT_EQ(out_, "error: error: size of ref frame for ex high resistance is mismatching (1)\n" + rejected());

    // After the 1, five places are left for seven values. The parser reports an overflow as room +
    // 1, here 6, so the total is 1 + 6 = 7 and not the 8 values in the file.
    parse("NUM_OF_ROW = 2,\nNUM_OF_COL = 3,\nEX_HIGH_RESISTANCE_REF = ,\n1,\n2,3,4,5,6,7,8,\n");
    EXPECT_EQ(out_, "warning: error: no enough space in the given buffer\n"
                    "error: error: size of ref frame for ex high resistance is mismatching (7)\n" +
                        rejected());
}

// The values before the bad line still count, hence 2 read, 6 - 2 = 4 remaining and a mismatch of
// 2.
TEST_F(TouchTesterLimits, BadBlockLine) {
    parse("NUM_OF_ROW = 2,\nNUM_OF_COL = 3,\nEX_HIGH_RESISTANCE_REF = 1,2,\n3 4\n");
    EXPECT_EQ(out_, "error: error: cfg format is incorrect, ',' is not found\n"
                    "error: error: fail to get limit data, 2 is read (remaining:4)\n"
                    "error: error: size of ref frame for ex high resistance is mismatching (2)\n" +
                        rejected());
}

// Tables are sized when their key is met. Both dimensions are still 0 then, and an array of zero
// entries is refused, so the dimensions must come first in a file.
TEST_F(TouchTesterLimits, TableBeforeItsDimensions) {
    parse("EX_HIGH_RESISTANCE_SURFACE = -400,\nNUM_OF_ROW = 2,\nNUM_OF_COL = 3,\n");
    EXPECT_EQ(out_, "error: error: Invalid parameter\n"
                    "error: error: fail to allocate the surface limit for ex high resistance\n" +
                        rejected());
}

// 100000 x 100000 is beyond 32 bits as a count. 600000000 x 1 is within them, but at 4 bytes an
// entry it comes to 2400000000, above 2147483647. In the last case both dimensions saturate to the
// 32-bit limits and their product is negative.
TEST_F(TouchTesterLimits, TableTooLargeForThirtyTwoBits) {
    // The last row's count times the entry width overflows 64 bits: refused before any product.
    const struct {
        const char *lines;
        const char *table;  // as the message names it
    } cases[] = {
        {"NUM_OF_ROW = 100000,\nNUM_OF_COL = 100000,\nEX_HIGH_RESISTANCE_REF = 1,\n", "ref frame"},
        {"NUM_OF_ROW = 600000000,\nNUM_OF_COL = 1,\nEX_HIGH_RESISTANCE_REF = 1,\n", "ref frame"},
        {"NUM_OF_ROW = -3000000000,\nNUM_OF_COL = 3000000000,\nEX_HIGH_RESISTANCE_SURFACE = -400,\n", "surface limit"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines);
        parse(c.lines);
        EXPECT_EQ(out_, "error: error: Invalid parameter\n"
                        "error: error: fail to allocate the " +
                            std::string(c.table) + " for ex high resistance\n" + rejected());
    }
}

// A '#' hides a key line in the main loop and, after blanks, a line inside a block. The ROE table
// stays null: an accepted file gets no defaults for the keys it leaves out.
TEST_F(TouchTesterLimits, CommentLines) {
    parse("NUM_OF_ROW = 2,\nNUM_OF_COL = 3,\n"
          "#EX_HIGH_RESISTANCE_ROE = 1, 1,\n"
          "EX_HIGH_RESISTANCE_REF = 1,2,\n  # 9, 9, 9,\n3,4,5,6,\n");
    EXPECT_EQ(item_.roe_limits, nullptr);
    EXPECT_EQ(ref(), (V{1, 2, 3, 4, 5, 6}));
}

// The surface block has room for six values, so after -250 it reads on and takes the ROE line as
// its end. That line isn't looked at again, and the old ROE limits 11 and 12 survive. One value is
// a valid surface count, so the file is accepted.
TEST_F(TouchTesterLimits, BlockEndsAtTheNextKeyLineAndUsesItUp) {
    // Allocated like the parser's own tables, because TearDown releases it with free.
    item_.roe_limits = static_cast<int32_t *>(calloc(2, sizeof(int32_t)));
    item_.roe_limits[0] = 11;
    item_.roe_limits[1] = 12;
    item_.roe_limits_count = 2;
    parse("NUM_OF_ROW = 2,\nNUM_OF_COL = 3,\n"
          "EX_HIGH_RESISTANCE_SURFACE = ,\n-250,\nEX_HIGH_RESISTANCE_ROE = 7, 9,\n");
    EXPECT_EQ(surface(), V{-250});
    EXPECT_EQ(roe(), (V{11, 12}));
}

// The table grows from the short form of 2 values to the full 2 + 3 = 5, so the later key must
// replace the count as well as the values.
TEST_F(TouchTesterLimits, RepeatedKeyReplacesItsTable) {
    parse("NUM_OF_ROW = 2,\nNUM_OF_COL = 3,\nEX_HIGH_RESISTANCE_ROE = 1, 2,\n\nEX_HIGH_RESISTANCE_ROE = 1,2,3,4,5,\n");
    EXPECT_EQ(roe(), (V{1, 2, 3, 4, 5}));
}

// The overflow is reported as 1 + 1 = 2, the very count of a complete short form, so the count
// alone can't decide.
TEST_F(TouchTesterLimits, RoeTableMustHoldItsShortForm) {
    // rows + cols is 1: two values are more than the table holds, whatever form they seem to be.
    parse("NUM_OF_ROW = 1,\nNUM_OF_COL = 0,\nEX_HIGH_RESISTANCE_ROE = 450, 450,\n");
    EXPECT_EQ(out_, "warning: error: no enough space in the given buffer\n"
                    "error: error: size of roe limit for ex high resistance is mismatching (2)\n" +
                        rejected());
}

// One calloc fails and later ones succeed, so the defaults can still be allocated after the file's
// table could not.
TEST_F(TouchTesterLimits, TableThatCannotBeAllocated) {
    test_faults::fail_nth_calloc(1);
    parse("NUM_OF_ROW = 2,\nNUM_OF_COL = 3,\nEX_HIGH_RESISTANCE_SURFACE = -100,\n");
    test_faults::fail_nth_calloc(0);
    EXPECT_EQ(out_, "error: error: fail to allocate the surface limit for ex high resistance\n" + rejected());
    expect_defaults();
}

// The two default tables are independent: losing the surface table leaves the ROE limits in place.
// Its count stays 0, so nobody reads entries through the null pointer.
TEST_F(TouchTesterLimits, DefaultTableThatCannotBeAllocatedStaysEmpty) {
    StdoutCapture capture;
    test_faults::fail_nth_calloc(1);
    test_pid05_ehr_parse_cfg_file(&item_, true, nullptr);
    test_faults::fail_nth_calloc(0);
    capture.finish();
    EXPECT_EQ(item_.surface_limits, nullptr);
    EXPECT_EQ(item_.surface_limits_count, 0);
    EXPECT_EQ(roe(), (V{450, 450}));
}

// The second piece has the remaining 53 blanks before the key, which is still recognised. Two
// reference values are accepted only if the row count of 1 was read from it.
TEST_F(TouchTesterLimits, OverlongLineIsReadAsTwoLines) {
    // The first 2047 characters are blanks; the rest of the line is a key line of its own.
    parse(std::string(2100, ' ') + "NUM_OF_ROW = 1,\nNUM_OF_COL = 2,\nEX_HIGH_RESISTANCE_REF = 5, 6,\n");
    EXPECT_EQ(out_, "");
    EXPECT_EQ(ref(), (V{5, 6}));
}

TEST_F(TouchTesterLimits, RestOfACutCommentLineIsComment) {
    // 2047 characters fill the line buffer; what follows on the same line is still comment, in
    // the main loop and inside a block.
    const std::string comment = "#" + std::string(2046, 'c');
    // Read as lines of their own, the tails would do visible harm: the first would turn the
    // surface limit into -100000, and the second has four entries for the four places left in the
    // block.
    parse("NUM_OF_ROW = 2,\nNUM_OF_COL = 3,\nEX_HIGH_RESISTANCE_SURFACE = -400,\n" + comment +
          "EX_HIGH_RESISTANCE_SURFACE = -100000,\n"
          "EX_HIGH_RESISTANCE_REF = 1,2,\n  " +
          comment + "9, 9, 9, 9,\n3,4,5,6,\n");
    EXPECT_EQ(out_, "");
    EXPECT_EQ(surface(), V{-400});
    EXPECT_EQ(ref(), (V{1, 2, 3, 4, 5, 6}));
}

}  // namespace
