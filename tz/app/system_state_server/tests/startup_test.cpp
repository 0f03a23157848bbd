// Start-up of system_state_app: each failing step, its message and result, and no later step;
// the ports admitting only the peers they are for; and each run starting afresh.
#include <algorithm>
#include <functional>

#include <otp_mgr/IOtpMgr_wire.h>
#include <trusty_sim/faults.h>

#include "app_fixture.h"

namespace {

using trusty_sim::Fault;
using trusty_sim::Op;

Fault map_fails(uint32_t id) {
    Fault f{Op::mmap};
    f.map_id = id;
    return f;
}

Fault port_fails(const char *port) {
    Fault f{Op::port_create, ERR_NO_RESOURCES};
    f.port = port;
    return f;
}

// Every step of start-up that can fail, in the order the application takes them.
std::vector<Fault> startup_steps() {
    Fault hset{Op::alloc, ERR_NO_MEMORY};
    return {map_fails(20),
            map_fails(21),
            map_fails(22),
            hset,
            port_fails(kSystemStatePort),
            port_fails(kBootDonePort),
            map_fails(23),
            map_fails(24),
            port_fails(kRealPort),
            port_fails(kMockPort)};
}

struct StartupCase {
    const char *what;
    size_t step;  // in startup_steps()
    int exit_code;
    std::vector<std::string> lines;  // tag and message of each log line
};

// "tag: line: message" without the source line.
std::string without_line_number(const std::string &line) {
    size_t tag_end = line.find(": ");
    size_t number_end = tag_end == std::string::npos ? tag_end : line.find(": ", tag_end + 2);
    return number_end == std::string::npos ? line : line.substr(0, tag_end) + line.substr(number_end);
}

TEST_F(SystemStateAppTest, FailingStartupStepLogsItsMessageReturnsItsCodeAndRunsNoLaterStep) {
    const StartupCase cases[] = {
        {"fuses1", 0, 1, {"system_state_server: Failed to map fuses1.", "system_state_server: setup() failed"}},
        {"fuses2", 1, 1, {"system_state_server: Failed to map fuses2.", "system_state_server: setup() failed"}},
        {"rom heap", 2, 1, {"system_state_server: Failed to map rom heap.", "system_state_server: setup() failed"}},
        {"handle set", 3, ERR_NO_MEMORY, {"system_state_server: failed (-5) to create handle set"}},
        {"system state port",
         4,
         ERR_NO_RESOURCES,
         {"system_state_server: failed (-41) to initialize system state service"}},
        {"boot done port", 5, ERR_NO_RESOURCES, {"system_state_server: failed (-41) to initialize boot_done service"}},
        {"otp_sfr",
         6,
         ERR_BAD_HANDLE,
         {"otp_mgr_service: memory mapping of otp_sfr failed",
          "system_state_server: failed (-42) to initialize otp mgr service"}},
        {"ap_sram",
         7,
         ERR_BAD_HANDLE,
         {"otp_mgr_service: memory mapping of ap_sram failed",
          "system_state_server: failed (-42) to initialize otp mgr service"}},
        {"otp mgr port", 8, ERR_NO_RESOURCES, {"system_state_server: failed (-41) to initialize otp mgr service"}},
        {"mock port", 9, ERR_NO_RESOURCES, {"system_state_server: failed (-41) to initialize otp mgr mock service"}},
    };
    const std::vector<Fault> steps = startup_steps();
    for (const StartupCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Every later step would fail too, so a step that ran would add its own message.
        for (size_t i = c.step; i < steps.size(); ++i)
            trusty_sim::inject(steps[i]);
        start();
        EXPECT_EQ(app_->join(), c.exit_code);
        std::vector<std::string> lines;
        for (const std::string &line : log_lines())
            lines.push_back(without_line_number(line));
        EXPECT_EQ(lines, c.lines);
        app_.reset();
        trusty_sim::reset();
        hw_ = std::make_unique<fuse_hw::FuseHw>();
        set_ready_for_provision(0);
    }
}

TEST_F(SystemStateAppTest, EachPortAdmitsOnlyThePeersItIsFor) {
    start();
    EXPECT_LT(ns_->connect(kSystemStatePort, false), 0);
    for (const char *port : {kBootDonePort, kRealPort, kMockPort}) {
        SCOPED_TRACE(port);
        EXPECT_LT(ta_->connect(port, false), 0);
    }
    EXPECT_EQ(get_flag(1).result, 0);
    EXPECT_EQ(otp_call(kRealPort, 0x00).result, 0);
}

TEST_F(SystemStateAppTest, BootDoneStubAnswersItsOneCommandAndRefusesTheRest) {
    start();
    EXPECT_EQ(otp_call(kBootDonePort, 0, {}).result, ERR_BAD_LEN);
    EXPECT_EQ(otp_call(kBootDonePort, 2, {0}).result, ERR_CMD_UNKNOWN);
    EXPECT_EQ(otp_call(kBootDonePort, 1, {0}).result, ERR_CMD_UNKNOWN);
    OtpReply done = otp_call(kBootDonePort, 0, {0});
    EXPECT_EQ(done.cmd, 1u);
    EXPECT_EQ(done.result, 0);
    EXPECT_EQ(otp_call(kRealPort, 0x00).result, ERR_BAD_STATE);
}

// What a run learns lasts that run only: the application started again in the same process
// behaves as a fresh one.
class RestartTest;

struct RestartCase {
    const char *name;
    std::function<void(RestartTest &)> learn;   // in the first run
    std::function<void(RestartTest &)> expect;  // in the next
};

void PrintTo(const RestartCase &c, std::ostream *os) { *os << c.name; }

class RestartTest : public SystemStateAppTest, public ::testing::WithParamInterface<RestartCase> {
public:
    using SystemStateAppTest::boot_done;
    using SystemStateAppTest::get_flag;
    using SystemStateAppTest::hw_;
    using SystemStateAppTest::log_count;
    using SystemStateAppTest::otp_call;

    // A part whose non-secure anti-rollback counter may advance to version 1: its bit lies in a
    // bank with lock bits, so the write also programs the global lock.
    void open_anti_rollback() {
        hw_->controller().set_register(0xF048, 1u << 3);
        hw_->controller().set_register(0x1000, 1u << 16);
        hw_->sram().set_word(0x380, 1);
    }
    bool global_lock_written() const {
        const std::vector<uint32_t> &bits = hw_->controller().programmed();
        return std::find(bits.begin(), bits.end(), kGlobalLockBit) != bits.end();
    }

    static constexpr uint32_t kGlobalLockBit = 7232;
};

TEST_P(RestartTest, ForgetsWhatTheLastRunLearnt) {
    start();
    GetParam().learn(*this);
    restart();
    GetParam().expect(*this);
}

void chip_id_served(RestartTest &t, const char *port) {
    EXPECT_EQ(t.otp_call(port, IOTPMGR_READ_CHIP_ID).result, 0) << port;
}

const RestartCase kRestartCases[] = {
    {"BootDone", [](RestartTest &t) { EXPECT_EQ(t.boot_done().result, 0); },
     [](RestartTest &t) {
         chip_id_served(t, kRealPort);
         chip_id_served(t, kMockPort);
     }},
    {"SwBlock", [](RestartTest &t) { EXPECT_EQ(t.otp_call(kRealPort, IOTPMGR_WRITE_OTP_SW_BLOCK).result, 0); },
     [](RestartTest &t) { chip_id_served(t, kRealPort); }},
    {"StateLine", [](RestartTest &t) { EXPECT_EQ(t.get_flag(1).result, 0); },
     [](RestartTest &t) {
         EXPECT_EQ(t.get_flag(1).result, 0);
         EXPECT_EQ(t.log_count("trusty="), 1u);
     }},
    // The next run meets a fresh part, whose global lock is not programmed yet.
    {"GlobalLock",
     [](RestartTest &t) {
         t.open_anti_rollback();
         EXPECT_EQ(t.otp_call(kRealPort, IOTPMGR_WRITE_ANTIRBK_NON_SECURE_AP).result, 0);
         EXPECT_TRUE(t.global_lock_written());
         t.hw_.reset();
         t.hw_ = std::make_unique<fuse_hw::FuseHw>();
     },
     [](RestartTest &t) {
         t.open_anti_rollback();
         EXPECT_EQ(t.otp_call(kRealPort, IOTPMGR_WRITE_ANTIRBK_NON_SECURE_AP).result, 0);
         EXPECT_TRUE(t.global_lock_written());
     }},
};

INSTANTIATE_TEST_SUITE_P(Runs, RestartTest, ::testing::ValuesIn(kRestartCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
