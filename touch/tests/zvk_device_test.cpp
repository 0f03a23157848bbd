// Detection, application information and production test against the simulated controller, in
// both framings, and whole runs through the library against the controllers a run can select.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "zvk_device_fixture.h"

namespace {

using zvk_sim::Answer;
using zvk_sim::ApplicationFirmware;
using zvk_sim::Profile;

std::string contents(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ZvkDeviceTest : public SimDeviceTest, public ::testing::WithParamInterface<int> {
protected:
    Profile profile() const { return profile_in(GetParam()); }

    void bring_up(const Profile &p)
    {
        attach(p);
        open_device();
    }

    // Detected and ready for commands.
    void detect(const Profile &p)
    {
        bring_up(p);
        ASSERT_EQ(orva_zvk_detect_device(dev), p.mode);
    }

    // A firmware of the test's own behind the node, in the framing under test. The version 2
    // model refers to its firmware, so the fixture keeps it as long as the node may use it.
    void attach_firmware(std::shared_ptr<ApplicationFirmware> fw)
    {
        held_firmware = fw;
        if (GetParam() == 1)
            attach_v1(fw, 256);
        else
            zvk_sim::attach_controller(kNode, std::make_shared<zvk_sim::V2Controller>(*fw, zvk_sim::V2Config{256}));
    }

    std::shared_ptr<ApplicationFirmware> held_firmware;
};

INSTANTIATE_TEST_SUITE_P(Framing, ZvkDeviceTest, ::testing::Values(1, 2),
                         [](const auto &info) { return "v" + std::to_string(info.param); });

TEST_P(ZvkDeviceTest, DetectionInstallsTheControllersFraming)
{
    detect(profile());
    if (GetParam() == 1) {
        EXPECT_EQ(dev->write_message, &orva_zvk_v1_write_message);
        EXPECT_EQ(dev->read_message, &orva_zvk_v1_read_message);
    } else {
        EXPECT_EQ(dev->write_message, &orva_zvk_v2_write_message);
        EXPECT_EQ(dev->read_message, &orva_zvk_v2_read_message);
    }
    EXPECT_EQ(dev->build_id, 3150218u);
    EXPECT_EQ(memcmp(&dev->id_info, firmware->id_info().data(), sizeof(id_info)), 0);
    // Detection may be repeated: the mode is found again.
    EXPECT_EQ(orva_zvk_detect_device(dev), MODE_APPLICATION_FIRMWARE);
}

TEST_P(ZvkDeviceTest, DetectionThroughEachProbePath)
{
    const bool v1 = GetParam() == 1;
    const struct {
        const char *name;
        std::vector<uint8_t> unanswered;
        bool report_pending;
        int result;
    } cases[] = {
        {"identify report pending", {}, true, MODE_APPLICATION_FIRMWARE},
        {"identify answered", {}, false, MODE_APPLICATION_FIRMWARE},
        // Only version 1 falls back to a reset, whose identify report then identifies.
        {"identify unanswered", {CMD_IDENTIFY}, false, v1 ? MODE_APPLICATION_FIRMWARE : -19},
        {"nothing answered", {CMD_IDENTIFY, CMD_RESET}, false, -19},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bring_up(profile());
        for (uint8_t code : c.unanswered)
            firmware->never_answer(code);
        if (c.report_pending)
            firmware->hw_reset();
        StdoutCapture out;
        EXPECT_EQ(orva_zvk_detect_device(dev), c.result);
        if (c.result < 0) {
            EXPECT_EQ(dev->write_message, nullptr);
            EXPECT_NE(out.text().find("error: error: Fail to detect Zorvik device, "), std::string::npos);
        } else {
            EXPECT_EQ(memcmp(&dev->id_info, firmware->id_info().data(), sizeof(id_info)), 0);
            // The handle works on: the next command is answered.
            EXPECT_EQ(orva_zvk_get_app_info(dev, nullptr), 0);
        }
        close_device();
        zvk_sim::reset();
    }
}

TEST_P(ZvkDeviceTest, DetectionReportsEachFirmwareMode)
{
    const struct {
        uint8_t mode;
        const char *line;
    } cases[] = {
        {0x01, "[log-i] orva_zvk_detect_device: Device in Application FW, build id: 3150218, ZV7636-B2\n"},
        {0x04, "[log-i] orva_zvk_detect_device: Device in ROMBoot uBL\n"},
        {0x0B, "[log-i] orva_zvk_detect_device: Device in Bootloader\n"},
        {0x0C, "[log-i] orva_zvk_detect_device: Device in Bootloader\n"},
        {0xAB, "[log-i] orva_zvk_detect_device: Device in multi-chip TDDI Bootloader\n"},
        {0x02, "warning: error: Found Zorvik device, but unsupported mode: 0x02\n"},
        {0x00, "warning: error: Found Zorvik device, but unsupported mode: 0x00\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        Profile p = profile();
        p.mode = c.mode;
        bring_up(p);
        const bool warning = std::string(c.line).rfind("warning", 0) == 0;
        for (int level : {0, 1}) {
            debug_level = level;
            StdoutCapture out;
            EXPECT_EQ(orva_zvk_detect_device(dev), c.mode);
            EXPECT_EQ(out.text().find(c.line) != std::string::npos, warning || level == 1) << out.text();
        }
        debug_level = 0;
        close_device();
        zvk_sim::reset();
    }
}

// What a detection and an application information request print at the debug level.
TEST_P(ZvkDeviceTest, DebugLinesOfDetectionAndApplicationInformation)
{
    bring_up(profile());
    debug_level = 2;
    StdoutCapture out;
    ASSERT_EQ(orva_zvk_detect_device(dev), MODE_APPLICATION_FIRMWARE);
    ASSERT_EQ(orva_zvk_get_app_info(dev, nullptr), 0);
    const std::string text = out.text();
    std::vector<std::string> lines = {
        "[log-i] orva_zvk_detect_device: Device in Application FW, build id: 3150218, ZV7636-B2\n",
        "[log-d] orva_zvk_get_app_info: App info version: 258, status: 0\n",
        "[log-d] orva_zvk_get_app_info: App info: max_objs: 10, max_x:1079, max_y: 2399, img: 16x36\n",
    };
    if (GetParam() == 1) {
        lines.insert(lines.begin(), {
            "[log-d] orva_zvk_detect_device: bare data: a5 00 00 00\n",
            "[log-d] orva_zvk_v1_write_message: Command: 0x02, payload len: 0\n",
            "[log-d] orva_zvk_v1_read_message: Status code: 0x01, length: 32 (a5 01 20 00)\n",
            "[log-i] orva_zvk_v1_parse_idinfo: ZVK Fw mode: 0x01\n",
        });
    }
    for (const std::string &line : lines)
        EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
}

TEST_P(ZvkDeviceTest, PartNumberFillingItsFieldIsPrintedAsSixteenCharacters)
{
    Profile p = profile();
    p.part_number = "ABCDEFGHIJKLMNOP";
    bring_up(p);
    debug_level = 1;
    StdoutCapture out;
    ASSERT_EQ(orva_zvk_detect_device(dev), MODE_APPLICATION_FIRMWARE);
    EXPECT_NE(out.text().find("build id: 3150218, ABCDEFGHIJKLMNOP\n"), std::string::npos);
}

TEST_P(ZvkDeviceTest, ApplicationInformationIsTakenOnlyWithAGoodStatus)
{
    const struct {
        uint16_t status;
        int result;
        const char *message;
    } cases[] = {
        {0x0000, 0, ""},
        {0x00FF, -19, "error: error: Bad application firmware, status: 0xff\n"},
        {0x0100, -19, "error: error: Incorrect application status, 0x100\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        Profile p = profile();
        p.app_status = c.status;
        detect(p);
        app_info out{};
        StdoutCapture capture;
        EXPECT_EQ(orva_zvk_get_app_info(dev, &out), c.result);
        EXPECT_EQ(capture.text(), c.message);
        EXPECT_EQ(out.app_status, c.status);
        EXPECT_EQ(memcmp(&dev->app_info, firmware->app_info().data(), sizeof(app_info)), 0);
        const bool good = c.result == 0;
        EXPECT_EQ(dev->rows, good ? 16u : 0u);
        EXPECT_EQ(dev->cols, good ? 36u : 0u);
        EXPECT_EQ(dev->max_x, good ? 1079u : 0u);
        EXPECT_EQ(dev->max_y, good ? 2399u : 0u);
        EXPECT_EQ(dev->max_objs, good ? 10u : 0u);
        EXPECT_EQ(std::string(dev->config_id, strnlen(dev->config_id, 16)), good ? "ORVA-16X36-R03" : "");
        close_device();
        zvk_sim::reset();
    }
}

// Answers the application information command with only the first bytes of the record.
class ShortAppInfo : public ApplicationFirmware {
public:
    ShortAppInfo(Profile p, size_t keep) : ApplicationFirmware(std::move(p)), keep_(keep) {}
    std::optional<Answer> handle(uint8_t command, const std::vector<uint8_t> &payload) override
    {
        std::optional<Answer> a = ApplicationFirmware::handle(command, payload);
        if (command == CMD_GET_APPLICATION_INFO && a)
            a->payload.resize(keep_);
        return a;
    }

private:
    size_t keep_;
};

TEST_P(ZvkDeviceTest, ShortOrEmptyApplicationInformationIsRefused)
{
    for (size_t keep : {size_t{20}, size_t{47}, size_t{0}}) {
        SCOPED_TRACE(keep);
        attach_firmware(std::make_shared<ShortAppInfo>(profile(), keep));
        open_device();
        ASSERT_EQ(orva_zvk_detect_device(dev), MODE_APPLICATION_FIRMWARE);
        app_info out{};
        StdoutCapture capture;
        EXPECT_EQ(orva_zvk_get_app_info(dev, &out), -1);
        EXPECT_NE(capture.text().find("error: error: Fail to copy application info\n"), std::string::npos);
        EXPECT_EQ(dev->rows, 0u);
        EXPECT_EQ(dev->cols, 0u);
        const app_info zero{};
        EXPECT_EQ(memcmp(&dev->app_info, &zero, sizeof zero), 0);
        close_device();
        zvk_sim::reset();
    }
}

TEST_P(ZvkDeviceTest, CommandsOutsideApplicationFirmwareAreNotSent)
{
    Profile p = profile();
    p.mode = MODE_BOOTLOADER;
    detect(p);
    const size_t received = firmware->received.size();
    orva_zvk_buffer data;
    orva_zvk_buf_init(&data);
    StdoutCapture out;
    EXPECT_EQ(orva_zvk_get_app_info(dev, nullptr), -22);
    EXPECT_EQ(orva_zvk_run_production_test(dev, 5, &data), -22);
    EXPECT_EQ(out.text(), "error: error: Device is not in application fw mode, mode: b\n"
                          "error: error: Device is not in application fw mode, mode: b\n");
    EXPECT_EQ(firmware->received.size(), received);
    orva_zvk_buf_release(&data);
}

TEST_P(ZvkDeviceTest, ProductionTestHandsTheBaselineToTheCaller)
{
    detect(profile());
    orva_zvk_buffer data;
    orva_zvk_buf_init(&data);
    ASSERT_EQ(orva_zvk_buf_alloc(&data, 10), 0);
    ASSERT_EQ(orva_zvk_run_production_test(dev, 5, &data), 0);
    const std::vector<uint8_t> frame = firmware->baseline_frame();
    ASSERT_EQ(data.data_length, 16u * 36u * 2u);
    EXPECT_EQ(std::vector<uint8_t>(data.buf, data.buf + data.data_length), frame);
    EXPECT_GT(data.buf_size, data.data_length);  // grown with a spare zero byte
    EXPECT_EQ(data.buf[data.data_length], 0);
    EXPECT_EQ(firmware->received.back(), (std::pair<uint8_t, std::vector<uint8_t>>{CMD_PRODUCTION_TEST, {5}}));

    // Without a record the command runs all the same.
    EXPECT_EQ(orva_zvk_run_production_test(dev, 5, nullptr), 0);
    EXPECT_EQ(firmware->received.back().first, CMD_PRODUCTION_TEST);
    orva_zvk_buf_release(&data);
}

TEST_P(ZvkDeviceTest, RefusedProductionTestIsAnError)
{
    detect(profile());
    orva_zvk_buffer data;
    orva_zvk_buf_init(&data);
    StdoutCapture out;
    EXPECT_LT(orva_zvk_run_production_test(dev, 3, &data), 0);
    EXPECT_NE(out.text().find("error: error: Fail to send command 0x2a\n"), std::string::npos);
    EXPECT_EQ(data.data_length, 0u);
    orva_zvk_buf_release(&data);
}

// The detection byte must go out and the 4 probe bytes come in before anything is judged.
TEST_P(ZvkDeviceTest, DetectionFailsWhenTheBusFails)
{
    const struct {
        const char *name;
        unsigned long request;
        const char *message;
    } cases[] = {
        {"detection byte not written", IOC_RAW_WRITE, "error: error: Fail to write magic to bus\n"},
        {"probe bytes not read", IOC_RAW_READ, "error: error: Fail to retrieve 4-byte data from bus\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bring_up(profile());
        zvk_sim::fail_request(kNode, c.request, EIO);
        StdoutCapture out;
        EXPECT_EQ(orva_zvk_detect_device(dev), -5);
        EXPECT_NE(out.text().find(c.message), std::string::npos) << out.text();
        EXPECT_EQ(out.text().find("Fail to detect Zorvik device"), std::string::npos);
        EXPECT_EQ(dev->read_message, nullptr);
        EXPECT_EQ(dev->write_message, nullptr);
        EXPECT_EQ(dev->mode, 0);
        close_device();
        zvk_sim::reset();
    }
}

TEST_P(ZvkDeviceTest, CommandThatCannotBeSentIsReported)
{
    detect(profile());
    orva_zvk_buffer data;
    orva_zvk_buf_init(&data);
    for (uint8_t command : {CMD_GET_APPLICATION_INFO, CMD_PRODUCTION_TEST}) {
        SCOPED_TRACE(static_cast<int>(command));
        zvk_sim::fail_request(kNode, IOC_RAW_WRITE, EIO);
        StdoutCapture out;
        const int rc = command == CMD_GET_APPLICATION_INFO ? orva_zvk_get_app_info(dev, nullptr)
                                                           : orva_zvk_run_production_test(dev, 5, &data);
        EXPECT_LT(rc, 0);
        char line[64];
        snprintf(line, sizeof line, "error: error: Fail to send command 0x%02x\n", command);
        EXPECT_NE(out.text().find(line), std::string::npos) << out.text();
    }
    EXPECT_EQ(data.data_length, 0u);
    EXPECT_EQ(dev->rows, 0u);
    // A failed command leaves the handle usable.
    EXPECT_EQ(orva_zvk_get_app_info(dev, nullptr), 0);
    orva_zvk_buf_release(&data);
}

// Answers the production test with no data.
class EmptyTestAnswer : public ApplicationFirmware {
public:
    using ApplicationFirmware::ApplicationFirmware;
    std::optional<Answer> handle(uint8_t command, const std::vector<uint8_t> &payload) override
    {
        std::optional<Answer> a = ApplicationFirmware::handle(command, payload);
        if (command == CMD_PRODUCTION_TEST && a)
            a->payload.clear();
        return a;
    }
};

TEST_P(ZvkDeviceTest, EmptyTestAnswerIsCopiedOnlyIntoARecordWithBytes)
{
    attach_firmware(std::make_shared<EmptyTestAnswer>(profile()));
    open_device();
    ASSERT_EQ(orva_zvk_detect_device(dev), MODE_APPLICATION_FIRMWARE);
    orva_zvk_buffer data;
    orva_zvk_buf_init(&data);
    {
        StdoutCapture out;
        EXPECT_EQ(orva_zvk_run_production_test(dev, 5, &data), -1);
        EXPECT_EQ(out.text(), "error: error: Fail to copy data to caller, size: 0\n"
                              "error: error: Fail to copy testing data\n");
    }
    ASSERT_EQ(orva_zvk_buf_alloc(&data, 8), 0);
    data.data_length = 8;
    EXPECT_EQ(orva_zvk_run_production_test(dev, 5, &data), 0);
    EXPECT_EQ(data.data_length, 0u);
    orva_zvk_buf_release(&data);
}

TEST_P(ZvkDeviceTest, NoHandleOrNoInstalledFramingIsRefused)
{
    bring_up(profile());
    orva_zvk_buffer data;
    orva_zvk_buf_init(&data);
    StdoutCapture out;
    EXPECT_EQ(orva_zvk_detect_device(nullptr), -22);
    EXPECT_EQ(orva_zvk_get_app_info(nullptr, nullptr), -22);
    EXPECT_EQ(orva_zvk_run_production_test(nullptr, 5, &data), -22);
    // In application mode but never detected: there is nothing to send the command with.
    dev->mode = MODE_APPLICATION_FIRMWARE;
    EXPECT_EQ(orva_zvk_get_app_info(dev, nullptr), -19);
    EXPECT_EQ(orva_zvk_run_production_test(dev, 5, &data), -19);
    EXPECT_EQ(out.text(), "error: error: Invalid zvk device handle\n"
                          "error: error: Invalid zvk device handle\n"
                          "error: error: Invalid zvk device handle\n"
                          "error: error: Invalid Zorvik rw operations\n"
                          "error: error: Invalid Zorvik rw operations\n");
    EXPECT_TRUE(transfers().empty());
    orva_zvk_buf_release(&data);
}

// A run as the tool makes it, against the controller the environment selects; the trace file
// shows what went over the wire.
struct RunResult {
    int mode = 0;
    int app_info = -1;
    int test = -1;
    uint32_t rows = 0;
    uint32_t cols = 0;
    std::vector<uint8_t> frame;
};

RunResult run_through_library()
{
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
        run.frame.assign(data.buf, data.buf + data.data_length);
        orva_zvk_buf_release(&data);
        run.rows = dev->rows;
        run.cols = dev->cols;
        hw->ops_power(hw, false);
        orva_zvk_remove_device(dev);
    }
    orva_hw_interface_release(hw);
    return run;
}

std::string hex(const uint8_t *data, size_t n)
{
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
    void SetUp() override
    {
        char dir[] = "/tmp/zvk_run_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        trace_ = dir_ + "/trace";
        setenv("ZVK_SIM_TRACE", trace_.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("ZVK_SIM_TRACE");
        unsetenv("ZVK_SIM_PROFILE");
        zvk_sim::reset();
        std::remove(trace_.c_str());
        std::remove((dir_ + "/profile").c_str());
        rmdir(dir_.c_str());
    }

    // The shipped profile with its framing replaced (a later key wins).
    void select(const std::string &example, int framing)
    {
        const std::string path = dir_ + "/profile";
        std::ofstream(path) << contents(std::string(SOURCE_ROOT) + "/examples/touch/" + example)
                            << "\nframing = " << framing << "\n";
        setenv("ZVK_SIM_PROFILE", path.c_str(), 1);
    }

    void expect_complete_run(const std::vector<uint16_t> &baseline)
    {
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
        EXPECT_NE(trace.find(hex(expected.data(), 16)), std::string::npos) << trace;
    }

    std::string dir_;
    std::string trace_;
};

TEST_F(WholeRunTest, BuiltInControllerWithoutAProfile)
{
    unsetenv("ZVK_SIM_PROFILE");
    expect_complete_run(zvk_sim::healthy_profile().sensor.baseline);
}

TEST_F(WholeRunTest, EachShippedProfileInBothFramings)
{
    for (const char *example : {"healthy.profile", "broken_region.profile"}) {
        const zvk_sim::ProfileResult shipped =
            zvk_sim::load_profile_file(std::string(SOURCE_ROOT) + "/examples/touch/" + example);
        ASSERT_TRUE(shipped.profile) << shipped.error;
        for (int framing : {1, 2}) {
            SCOPED_TRACE(std::string(example) + " framing " + std::to_string(framing));
            select(example, framing);
            expect_complete_run(shipped.profile->sensor.baseline);
            std::remove(trace_.c_str());
        }
    }
}

TEST_F(WholeRunTest, RefusedProfileLeavesTheNodeWithoutController)
{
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
