// Whole runs through the library, as the tool makes them, against the controllers a run can
// select: the built-in one and each shipped profile, in both framings.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "zvk_device_fixture.h"

namespace {

std::string contents(const std::string &path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A run as the tool makes it, against the controller the environment selects; the trace file
// shows what went over the wire.
struct RunResult {
    // The starting values tell a step that was never reached from one that succeeded: app_info and
    // test succeed with 0 and so begin at -1, while detection returns a mode or a negative error
    // and begins at 0.
    int mode = 0;
    int app_info = -1;
    int test = -1;
    uint32_t rows = 0;
    uint32_t cols = 0;
    std::vector<uint8_t> frame;
};

// Returns early with the starting values if the interface can't be opened, and skips the device
// steps if power on or the handle allocation fails. Detection's result isn't checked here, so the
// later steps run even after it failed and their errors end up in the result.
RunResult run_through_library() {
    RunResult run;
    hw_if *hw = nullptr;
    zvk_dev *dev = nullptr;
    if (orva_hw_interface_init(&hw, kNode) != 0)
        return run;
    if (hw->ops_power(hw, true) == 0 && orva_zvk_allocate_device(&dev, hw, 10) == 0) {
        run.mode = orva_zvk_detect_device(dev);
        run.app_info = orva_zvk_get_app_info(dev, &dev->app_info);
        orva_zvk_buffer data;
        orva_zvk_buf_init(&data);
        run.test = orva_zvk_run_production_test(dev, 5, &data);
        // The bytes are copied out before the record is released. If the test failed on an
        // unallocated record, the range is empty and so is the frame.
        run.frame.assign(data.buf, data.buf + data.data_length);
        orva_zvk_buf_release(&data);
        run.rows = dev->rows;
        // The sizes have to be read before the handle is removed.
        run.cols = dev->cols;
        hw->ops_power(hw, false);
        orva_zvk_remove_device(dev);
    }
    // Released last, since the handle was built on this interface; it also covers the paths where
    // no handle was made.
    orva_hw_interface_release(hw);
    return run;
}

// Lowercase digits without separators, the form in which the trace is searched; 0x0a gives "0a".
std::string hex(const uint8_t *data, size_t n) {
    std::string s;
    char two[3];
    for (size_t i = 0; i < n; i++) {
        snprintf(two, sizeof two, "%02x", data[i]);
        s += two;
    }
    return s;
}

class WholeRunTest : public ::testing::Test {
protected:
    // Each test gets a directory of its own, so the trace and profile files of tests running in
    // parallel don't mix.
    void SetUp() override {
        char dir[] = "/tmp/zvk_run_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        trace_ = dir_ + "/trace";
        setenv("ZVK_SIM_TRACE", trace_.c_str(), 1);
    }
    // The environment is cleared before the reset, so nothing of this run's selection is left for
    // later tests. The files go before the directory because rmdir removes only an empty one; a
    // file that was never made is simply not found.
    void TearDown() override {
        unsetenv("ZVK_SIM_TRACE");
        unsetenv("ZVK_SIM_PROFILE");
        zvk_sim::reset();
        std::remove(trace_.c_str());
        std::remove((dir_ + "/profile").c_str());
        rmdir(dir_.c_str());
    }

    // The shipped profile with its framing replaced (a later key wins).
    void select(const std::string &example, int framing) {
        const std::string path = dir_ + "/profile";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the environment names it. The leading line break keeps the framing key on its own
        // line if the profile doesn't end with one.
        std::ofstream(path) << contents(std::string(SOURCE_ROOT) + "/examples/touch/" + example)
                            << "\nframing = " << framing << "\n";
        setenv("ZVK_SIM_PROFILE", path.c_str(), 1);
    }

    // Starts with a reset so that the controller is chosen anew from the current environment. The
    // baseline is expected with the low byte first: 0x1234 becomes 34 12, and 16 * 36 values give
    // 1152 bytes.
    void expect_complete_run(const std::vector<uint16_t> &baseline) {
        zvk_sim::reset();
        const RunResult run = run_through_library();
        EXPECT_EQ(run.mode, MODE_APPLICATION_FIRMWARE);
        EXPECT_EQ(run.app_info, 0);
        EXPECT_EQ(run.test, 0);
        EXPECT_EQ(run.rows, 16u);
        EXPECT_EQ(run.cols, 36u);
        std::vector<uint8_t> expected;
        for (uint16_t v : baseline) {
            expected.push_back(static_cast<uint8_t>(v & 0xFF));
            expected.push_back(static_cast<uint8_t>(v >> 8));
        }
        EXPECT_EQ(run.frame, expected);

        const std::string trace = contents(trace_);
        EXPECT_NE(trace.find("IOC_RAW_WRITE 1 07\n"), std::string::npos) << trace;
        // Looks for the first 16 bytes, that is 8 baseline values, to show that the frame really
        // crossed the simulated wire.
        EXPECT_NE(trace.find(hex(expected.data(), 16)), std::string::npos) << trace;
    }

    std::string dir_;
    std::string trace_;
};

TEST_F(WholeRunTest, BuiltInControllerWithoutAProfile) {
    unsetenv("ZVK_SIM_PROFILE");
    expect_complete_run(zvk_sim::healthy_profile().sensor.baseline);
}

TEST_F(WholeRunTest, EachShippedProfileInBothFramings) {
    for (const char *example : {"healthy.profile", "broken_region.profile"}) {
        // Loaded separately from the run, to get the baseline this profile should produce and to
        // report a parse error by itself.
        const zvk_sim::ProfileResult shipped =
            zvk_sim::load_profile_file(std::string(SOURCE_ROOT) + "/examples/touch/" + example);
        ASSERT_TRUE(shipped.profile) << shipped.error;
        for (int framing : {1, 2}) {
            SCOPED_TRACE(std::string(example) + " framing " + std::to_string(framing));
            select(example, framing);
            expect_complete_run(shipped.profile->sensor.baseline);
            // Without this, text from the previous framing could satisfy the next pass's trace
            // checks.
            std::remove(trace_.c_str());
        }
    }
}

TEST_F(WholeRunTest, RefusedProfileLeavesTheNodeWithoutController) {
    const std::string path = dir_ + "/profile";
    std::ofstream(path) << "rows = 16\nbogus = 1\n";
    setenv("ZVK_SIM_PROFILE", path.c_str(), 1);
    zvk_sim::reset();
    testing::internal::CaptureStderr();
    const RunResult run = run_through_library();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(run.mode, 0);
    EXPECT_NE(err.find(path + ":2: unknown key 'bogus'"), std::string::npos) << err;
}

}  // namespace
