// Detection, application information and production test against the simulated controller, in
// both framings.
#include <stdio.h>

#include "zvk_device_fixture.h"

namespace {

using zvk_sim::Answer;
using zvk_sim::ApplicationFirmware;
using zvk_sim::Profile;

// The parameter is the framing, 1 or 2, so each test body runs once against each kind of
// controller.
class ZvkDeviceTest : public SimDeviceTest, public ::testing::WithParamInterface<int> {
protected:
    Profile profile() const { return profile_in(GetParam()); }

    // Powers up a handle but doesn't detect, so no framing is installed yet. Tests of detection
    // itself start from here.
    void bring_up(const Profile &p) {
        attach(p);
        open_device();
    }

    // Detected and ready for commands.
    void detect(const Profile &p) {
        bring_up(p);
        // A successful detection returns the firmware mode, which need not be the application's.
        // Commands depend on this step, as it installs the message functions.
        ASSERT_EQ(orva_zvk_detect_device(dev), p.mode);
    }

    // A firmware of the test's own behind the node, in the framing under test. The version 2
    // model refers to its firmware, so the fixture keeps it as long as the node may use it.
    void attach_firmware(std::shared_ptr<ApplicationFirmware> fw) {
        // Assigned before the controller is made, because the version 2 controller is handed only
        // a reference. The version 1 model takes the shared pointer itself.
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

// The installed function pointers are the visible result of choosing a framing. The identity
// record is compared byte for byte with the firmware's own, so a shifted or shortened copy is
// noticed.
TEST_P(ZvkDeviceTest, DetectionInstallsTheControllersFraming) {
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

// Walks the ways in which detection can learn the identity: a report already waiting, an answer to
// the identify command, and for version 1 a reset as the last resort. The failing result -19 is
// -ENODEV.
TEST_P(ZvkDeviceTest, DetectionThroughEachProbePath) {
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
        // The reset leaves the controller's identify report waiting to be read before detection
        // sends anything.
        if (c.report_pending)
            firmware->hw_reset();
        StdoutCapture out;
        EXPECT_EQ(orva_zvk_detect_device(dev), c.result);
        if (c.result < 0) {
            // A failed detection leaves no message function behind, so later commands are refused
            // instead of being sent in a guessed framing.
            EXPECT_EQ(dev->write_message, nullptr);
            EXPECT_NE(out.text().find("error: error: Fail to detect Zorvik device, "), std::string::npos);
        } else {
            EXPECT_EQ(memcmp(&dev->id_info, firmware->id_info().data(), sizeof(id_info)), 0);
            // The handle works on: the next command is answered.
            EXPECT_EQ(orva_zvk_get_app_info(dev, nullptr), 0);
        }
        // Each case needs a new handle and controller, since unanswered commands and installed
        // functions would carry over; TearDown cleans up only after the last one.
        close_device();
        zvk_sim::reset();
    }
}

// Detection succeeds and returns the mode even when that mode is unsupported. The difference lies
// in the output: an unsupported mode gives a warning at every level tried, a supported one gives
// an information line that needs level 1.
TEST_P(ZvkDeviceTest, DetectionReportsEachFirmwareMode) {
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
        // rfind with position 0 is a prefix test: it matches only if the line begins with
        // "warning".
        const bool warning = std::string(c.line).rfind("warning", 0) == 0;
        for (int level : {0, 1}) {
            debug_level = level;
            StdoutCapture out;
            EXPECT_EQ(orva_zvk_detect_device(dev), c.mode);
            // Compares presence with expectation, so an information line that shows up at level 0
            // fails the test just as a missing one at level 1 does.
            EXPECT_EQ(out.text().find(c.line) != std::string::npos, warning || level == 1) << out.text();
        }
        debug_level = 0;
        close_device();
        zvk_sim::reset();
    }
}

// What a detection and an application information request print at the debug level.
TEST_P(ZvkDeviceTest, DebugLinesOfDetectionAndApplicationInformation) {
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
    // These lines are required for version 1 only. They trace its probe: the 4 bare bytes begin
    // with a5 and a zero status, so an identify command (0x02) is sent, and its answer announces
    // 32 bytes as 20 00, low byte first.
    if (GetParam() == 1) {
        lines.insert(lines.begin(),
                     {
                         "[log-d] orva_zvk_detect_device: bare data: a5 00 00 00\n",
                         "[log-d] orva_zvk_v1_write_message: Command: 0x02, payload len: 0\n",
                         "[log-d] orva_zvk_v1_read_message: Status code: 0x01, length: 32 (a5 01 20 00)\n",
                         "[log-i] orva_zvk_v1_parse_idinfo: ZVK Fw mode: 0x01\n",
                     });
    }
    for (const std::string &line : lines)
        EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
}

// Sixteen characters fill the field and leave no room for a terminator. The line break right after
// the P shows that printing stops at the field's end instead of running on into the bytes behind
// it.
TEST_P(ZvkDeviceTest, PartNumberFillingItsFieldIsPrintedAsSixteenCharacters) {
    Profile p = profile();
    p.part_number = "ABCDEFGHIJKLMNOP";
    bring_up(p);
    debug_level = 1;
    StdoutCapture out;
    ASSERT_EQ(orva_zvk_detect_device(dev), MODE_APPLICATION_FIRMWARE);
    EXPECT_NE(out.text().find("build id: 3150218, ABCDEFGHIJKLMNOP\n"), std::string::npos);
}

// The record is kept and handed out even when its status is refused, so the caller can look at the
// status. The values derived from it (rows, columns, limits and configuration id) are taken over
// only for status 0 and otherwise stay at zero.
TEST_P(ZvkDeviceTest, ApplicationInformationIsTakenOnlyWithAGoodStatus) {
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
        // The length is bounded because a 16-character id would have no terminator.
        EXPECT_EQ(std::string(dev->config_id, strnlen(dev->config_id, 16)), good ? "ORVA-16X36-R03" : "");
        close_device();
        zvk_sim::reset();
    }
}

// Answers the application information command with only the first bytes of the record.
class ShortAppInfo : public ApplicationFirmware {
public:
    ShortAppInfo(Profile p, size_t keep) : ApplicationFirmware(std::move(p)), keep_(keep) {}
    std::optional<Answer> handle(uint8_t command, const std::vector<uint8_t> &payload) override {
        // The base class handles the command first, so its bookkeeping and the answer's status
        // stay genuine and only the payload is cut. It may give no answer at all, so the optional
        // is tested before it is changed.
        std::optional<Answer> a = ApplicationFirmware::handle(command, payload);
        if (command == CMD_GET_APPLICATION_INFO && a)
            a->payload.resize(keep_);
        return a;
    }

private:
    size_t keep_;
};

// A record cut short must not be used in part: even with 20 or 47 bytes received, the stored
// record stays all zero and no size is taken from it. Detection still succeeds, because only the
// application information answer is shortened.
TEST_P(ZvkDeviceTest, ShortOrEmptyApplicationInformationIsRefused) {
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

TEST_P(ZvkDeviceTest, CommandsOutsideApplicationFirmwareAreNotSent) {
    Profile p = profile();
    p.mode = MODE_BOOTLOADER;
    detect(p);
    // Detection has already sent commands, so the check is that this count doesn't grow. Both
    // calls have to be refused with -22 (-EINVAL) before they reach the wire.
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

TEST_P(ZvkDeviceTest, ProductionTestHandsTheBaselineToTheCaller) {
    detect(profile());
    orva_zvk_buffer data;
    orva_zvk_buf_init(&data);
    // Starts with too little room on purpose: 16 * 36 * 2 = 1152 bytes must fit, so the record has
    // to grow during the call.
    ASSERT_EQ(orva_zvk_buf_alloc(&data, 10), 0);
    ASSERT_EQ(orva_zvk_run_production_test(dev, 5, &data), 0);
    const std::vector<uint8_t> frame = firmware->baseline_frame();
    ASSERT_EQ(data.data_length, 16u * 36u * 2u);
    EXPECT_EQ(std::vector<uint8_t>(data.buf, data.buf + data.data_length), frame);
    EXPECT_GT(data.buf_size, data.data_length);  // grown with a spare zero byte
    EXPECT_EQ(data.buf[data.data_length], 0);
    // The last command received must carry the test number 5 as its one payload byte.
    EXPECT_EQ(firmware->received.back(), (std::pair<uint8_t, std::vector<uint8_t>>{CMD_PRODUCTION_TEST, {5}}));

    // Without a record the command runs all the same.
    EXPECT_EQ(orva_zvk_run_production_test(dev, 5, nullptr), 0);
    EXPECT_EQ(firmware->received.back().first, CMD_PRODUCTION_TEST);
    orva_zvk_buf_release(&data);
}

// The firmware refuses test number 3, and this comes back as a failed command. The caller's record
// must stay empty, so that a failure can't be taken for a frame.
TEST_P(ZvkDeviceTest, RefusedProductionTestIsAnError) {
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
TEST_P(ZvkDeviceTest, DetectionFailsWhenTheBusFails) {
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
        // Set only after power on and handle allocation, so that the first transfer it hits
        // belongs to detection.
        zvk_sim::fail_request(kNode, c.request, EIO);
        StdoutCapture out;
        EXPECT_EQ(orva_zvk_detect_device(dev), -5);
        EXPECT_NE(out.text().find(c.message), std::string::npos) << out.text();
        // A bus error ends detection at once with -5 (-EIO). The message about an undetected
        // device is kept for a bus that works but has no controller that answers.
        EXPECT_EQ(out.text().find("Fail to detect Zorvik device"), std::string::npos);
        EXPECT_EQ(dev->read_message, nullptr);
        EXPECT_EQ(dev->write_message, nullptr);
        EXPECT_EQ(dev->mode, 0);
        close_device();
        zvk_sim::reset();
    }
}

TEST_P(ZvkDeviceTest, CommandThatCannotBeSentIsReported) {
    detect(profile());
    orva_zvk_buffer data;
    orva_zvk_buf_init(&data);
    for (uint8_t command : {CMD_GET_APPLICATION_INFO, CMD_PRODUCTION_TEST}) {
        SCOPED_TRACE(static_cast<int>(command));
        // Set again on each pass: the command after the loop succeeds without the failure being
        // cleared, so it doesn't last beyond the failed command.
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
    std::optional<Answer> handle(uint8_t command, const std::vector<uint8_t> &payload) override {
        // The command still counts as answered with success; only its data is removed, which
        // separates an empty frame from a refused test.
        std::optional<Answer> a = ApplicationFirmware::handle(command, payload);
        if (command == CMD_PRODUCTION_TEST && a)
            a->payload.clear();
        return a;
    }
};

// The answer has length 0, so the result depends on the caller's record. Without bytes the copy
// fails and the call returns -1; with 8 bytes allocated it succeeds.
TEST_P(ZvkDeviceTest, EmptyTestAnswerIsCopiedOnlyIntoARecordWithBytes) {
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
    // A non-zero length beforehand makes the 0 expected below proof that the copy wrote it.
    data.data_length = 8;
    EXPECT_EQ(orva_zvk_run_production_test(dev, 5, &data), 0);
    EXPECT_EQ(data.data_length, 0u);
    orva_zvk_buf_release(&data);
}

// The handle is checked first (-22, -EINVAL), then the mode, then the installed framing (-19,
// -ENODEV). Setting the mode by hand passes the second check without a detection, so the third is
// the one that refuses.
TEST_P(ZvkDeviceTest, NoHandleOrNoInstalledFramingIsRefused) {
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
    // The device is powered but has seen no raw read or write, so all five calls were refused
    // before touching the bus.
    EXPECT_TRUE(transfers().empty());
    orva_zvk_buf_release(&data);
}

}  // namespace
