// The run of the test item against a double of the link library that returns chosen payloads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "fake_touch.h"
#include "messages_capture.h"
#include "test_faults.h"
#include "touch/messages.h"
#include "touch_tester/test_pid05_ehr.h"

namespace {

// Runs a private copy of the global test item on a 2 x 3 device record. The run's return value,
// its results and its printed text are kept apart, so that a test can check each of them exactly.
class TouchTesterRun : public ::testing::Test {
protected:
    void SetUp() override {
        fake_touch::reset();
        debug_level = 0;
        // Working on a copy keeps the tables allocated here out of the global item, which other
        // tests also start from.
        item_ = test_pid05_ehr_item;
        dev_ = {};
        dev_.rows = 2;
        dev_.cols = 3;
        set_reference(std::vector<int32_t>(6, 0));
    }
    void TearDown() override {
        // Both tables are released here and not by the run, so a test that frees one itself has to
        // null the pointer.
        free(item_.reference_frame);
        free(item_.result_values);
    }

    // Replaces the reference frame and its count together, since the run compares the count with
    // rows x columns. The frame has to come from the malloc family because it is released with
    // free().
    void set_reference(const std::vector<int32_t> &reference) {
        free(item_.reference_frame);
        // The extra element keeps the request above zero bytes even for an empty reference.
        item_.reference_frame = static_cast<int32_t *>(calloc(reference.size() + 1, sizeof(int32_t)));
        std::copy(reference.begin(), reference.end(), item_.reference_frame);
        item_.reference_frame_count = static_cast<int32_t>(reference.size());
    }

    int run() {
        StdoutCapture capture;
        const int ret = item_.run(&dev_, &item_);
        out_ = capture.finish();
        return ret;
    }

    // After a successful run the table holds the surface cells, then one value per row, then one
    // per column: 6 + 2 + 3 = 11 values here. It is copied out, so it can be kept across a second
    // run.
    std::vector<int32_t> results() const {
        return {item_.result_values, item_.result_values + item_.result_values_count};
    }

    test_item item_{};
    zvk_dev dev_{};
    std::string out_;
};

using V = std::vector<int32_t>;

TEST_F(TouchTesterRun, WorkedExampleFromTheBaseline) {
    fake_touch::controller().payload = fake_touch::payload_of({10, 20, 12, 26, 9, 30});
    ASSERT_EQ(run(), 1);
    // The reference is all zero, so the baseline itself is the delta frame. The device is asked
    // exactly once and nothing is printed at debug level 0.
    EXPECT_EQ(results(), (V{3, -3, 1, -1, -2, 3, 8, 8, 4, 0, 0}));
    EXPECT_EQ(fake_touch::controller().calls, (std::vector<std::string>{"production test 5"}));
    EXPECT_EQ(out_, "");
}

TEST_F(TouchTesterRun, ReferenceAboveTheBaseline) {
    set_reference(V(6, 300));
    fake_touch::controller().payload = fake_touch::payload_of({100, 400, 250, 300, 310, 290});
    ASSERT_EQ(run(), 1);
    // 100 - 300 = -200 must stay negative: the deltas are -200, 100, -50, 0, 10, -10.
    EXPECT_EQ(results(), (V{-125, 125, 0, 0, 35, -35, 25, 25, 25, 0, 25}));
}

TEST_F(TouchTesterRun, ReferenceTakesPartWithItsLow16BitsAndExtraPayloadIsIgnored) {
    std::vector<uint16_t> baseline = {4464, 4470, 4400, 4464, 5000, 4464};
    std::vector<uint8_t> payload = fake_touch::payload_of(baseline);
    // Six cells need 12 bytes; these three bytes come on top and must not alter any value.
    payload.insert(payload.end(), {0xFF, 0x7F, 0x01});
    fake_touch::controller().payload = payload;
    // 70000 - 65536 = 4464, so this reference has to act exactly like the 4464 of the second run.
    set_reference(V(6, 70000));
    ASSERT_EQ(run(), 1);
    const V wide = results();

    fake_touch::controller().payload = fake_touch::payload_of(baseline);
    set_reference(V(6, 4464));
    ASSERT_EQ(run(), 1);
    EXPECT_EQ(results(), wide);
}

TEST_F(TouchTesterRun, DebugLineAtLevelTwo) {
    fake_touch::controller().payload = fake_touch::payload_of({1, 2, 3, 4, 5, 6});
    debug_level = 2;
    ASSERT_EQ(run(), 1);
    EXPECT_EQ(out_, "[log-d] test_pid05_ehr_run: rows = 2, cols = 3\n");
}

// One way to make the run fail. arrange spoils the device double, the device record or the item
// just before the run, and output is the complete text expected. what becomes part of the test's
// name, so it may hold only letters, digits and underscores.
struct FailureCase {
    const char *what;
    void (*arrange)(zvk_dev &dev, test_item &item);
    int result;
    const char *output;
    // False for faults that must be noticed before the production test is requested from the
    // device.
    bool asks_device;
};

class TouchTesterRunFailure : public TouchTesterRun, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TouchTesterRunFailure, ReportsAndReturnsNegative) {
    const FailureCase &c = GetParam();
    fake_touch::controller().payload = fake_touch::payload_of({1, 2, 3, 4, 5, 6});
    // This comes after the good payload is set, so a case can shorten or replace it.
    c.arrange(dev_, item_);
    EXPECT_EQ(run(), c.result);
    EXPECT_EQ(out_, c.output);
    EXPECT_EQ(fake_touch::controller().calls.size(), c.asks_device ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TouchTesterRunFailure,
    ::testing::Values(
        FailureCase{"ProductionTestFails",
                    [](zvk_dev &, test_item &) { fake_touch::controller().production_test_result = -110; }, -110,
                    "error: error: Fail to run PID 05\n", true},
        FailureCase{"ShortPayload", [](zvk_dev &, test_item &) { fake_touch::controller().payload.pop_back(); }, -22,
                    "error: error: invalid buffer size\nerror: error: Fail to get the baseline\n", true},
        FailureCase{"PayloadLengthBeyondItsBuffer",
                    [](zvk_dev &, test_item &) {
                        // Only 4 bytes are held while 12 are claimed, which is just what 2 x 3
                        // cells need. A check of the claimed length alone would let this pass.
                        fake_touch::controller().payload.resize(4);
                        fake_touch::controller().claimed_length = 12;
                    },
                    -22, "error: error: invalid buffer size\nerror: error: Fail to get the baseline\n", true},
        FailureCase{"NoPayloadData",
                    [](zvk_dev &, test_item &) { fake_touch::controller().payload_without_data = true; }, -22,
                    "error: error: invalid data buffer given\nerror: error: Fail to get the baseline\n", true},
        FailureCase{"ReferenceOfOtherSize", [](zvk_dev &, test_item &item) { item.reference_frame_count = 5; }, -22,
                    "error: error: reference frame is not available\n", false},
        FailureCase{"NoReference",
                    [](zvk_dev &, test_item &item) {
                        free(item.reference_frame);
                        // Without the null, TearDown would free the same block a second time.
                        item.reference_frame = nullptr;
                    },
                    -22, "error: error: reference frame is not available\n", false},
        FailureCase{"TooManyRows", [](zvk_dev &dev, test_item &) { dev.rows = 256; }, -22,
                    "error: error: image of 256 rows and 3 columns is not supported (at most 255 each)\n", false},
        FailureCase{"TooManyColumns", [](zvk_dev &dev, test_item &) { dev.cols = 1000; }, -22,
                    "error: error: image of 2 rows and 1000 columns is not supported (at most 255 each)\n", false},
        FailureCase{"NoRows",
                    [](zvk_dev &dev, test_item &item) {
                        dev.rows = 0;
                        // 0 rows x 3 columns matches a count of 0, so the reference check passes
                        // and the run gets as far as allocating its first frame, which refuses the
                        // empty size.
                        item.reference_frame_count = 0;
                    },
                    -12,
                    "error: error: Invalid parameter\n"
                    "error: error: fail to allocate memory for frame-reference\n",
                    false}),
    [](const auto &info) { return std::string(info.param.what); });

// Each allocation of the run and of its computation is failed in turn: every one ends in its own
// message and a negative result, except the payload buffer, whose failure is not fatal.
TEST_F(TouchTesterRun, EveryFailedAllocationIsReported) {
    const std::vector<uint16_t> baseline = {10, 20, 12, 26, 9, 30};
    std::set<std::string> reported;
    // Round n fails the n-th calloc. The loop has no fixed end: it stops at the first round in
    // which the run makes fewer than n calls, because then nothing was failed and the run must
    // succeed.
    for (int n = 1;; ++n) {
        // The payload and the call list start afresh in each round, while item_ and its reference
        // are carried over.
        fake_touch::reset();
        fake_touch::controller().payload = fake_touch::payload_of(baseline);
        test_faults::fail_nth_calloc(n);
        const int ret = run();
        const int made = test_faults::calloc_calls();
        test_faults::fail_nth_calloc(0);
        if (made < n) {
            ASSERT_EQ(ret, 1) << "no allocation left to fail";
            break;
        }
        // The failed allocation was not fatal, so the results must be the same as without it.
        if (ret == 1) {
            EXPECT_EQ(results(), (V{3, -3, 1, -1, -2, 3, 8, 8, 4, 0, 0})) << "calloc " << n;
            continue;
        }
        // A failure inside the production test request comes back as -1, the others as -12.
        EXPECT_EQ(ret, out_.ends_with("Fail to run PID 05\n") ? -1 : -12) << "calloc " << n << ": " << out_;
        // One failure can print several messages in a row; the last one is kept as the name of the
        // step that failed.
        const size_t last = out_.rfind("error: error: ");
        reported.insert(last == std::string::npos ? out_ : out_.substr(last));
    }
    // Comparing whole sets demands that every listed message turned up and that no other did.
    // Allocations that share a message count once.
    EXPECT_EQ(reported, (std::set<std::string>{
                            "error: error: fail to allocate buffer to store test result\n",
                            "error: error: fail to allocate memory for frame-reference\n",
                            "error: error: fail to allocate memory for frame-baseline\n",
                            "error: error: fail to allocate memory for frame-delta\n",
                            "error: error: Fail to run PID 05\n",
                            "error: error: fail to allocate memory for result\n",
                            "error: error: fail to allocate memory for the median computation\n",
                        }));
}

// These calls bypass the fixture's run(), which passes valid pointers. The text shows one message
// per call, in the order of the calls.
TEST_F(TouchTesterRun, MissingDeviceOrItem) {
    StdoutCapture capture;
    EXPECT_EQ(test_pid05_ehr_run(nullptr, &item_), -22);
    EXPECT_EQ(test_pid05_ehr_run(&dev_, nullptr), -22);
    EXPECT_EQ(capture.finish(), "error: error: invalid parameter, zvk_dev is yet initialized\n"
                                "error: error: invalid parameter, test item is empty\n");
}

}  // namespace
