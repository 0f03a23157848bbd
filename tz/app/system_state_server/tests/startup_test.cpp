// Start-up of system_state_app: each failing step, its message and result, and no later step;
// and the ports admitting only the peers they are for.
#include <trusty_sim/faults.h>

#include "app_fixture.h"

namespace {

using trusty_sim::Op;

struct StartupCase {
    const char *what;
    Op op;
    std::optional<uint32_t> map_id;
    int skip;
    int exit_code;
    std::vector<std::string> lines;
    const char *first_port_missing;  // the first port never registered
};

TEST_F(SystemStateAppTest, FailingStartupStepLogsItsMessageReturnsItsCodeAndRunsNoLaterStep) {
    const StartupCase cases[] = {
        {"fuses1", Op::mmap, 20, 0, 1, {"Failed to map fuses1.", "setup() failed"}, kSystemStatePort},
        {"fuses2", Op::mmap, 21, 0, 1, {"Failed to map fuses2.", "setup() failed"}, kSystemStatePort},
        {"rom heap", Op::mmap, 22, 0, 1, {"Failed to map rom heap.", "setup() failed"}, kSystemStatePort},
        {"handle set", Op::alloc, std::nullopt, 0, ERR_NO_MEMORY,
         {"failed (-5) to create handle set"}, kSystemStatePort},
        {"otp_sfr", Op::mmap, 23, 0, ERR_BAD_HANDLE,
         {"memory mapping of otp_sfr failed", "failed (-42) to initialize otp mgr service"}, kRealPort},
        {"ap_sram", Op::mmap, 24, 0, ERR_BAD_HANDLE,
         {"memory mapping of ap_sram failed", "failed (-42) to initialize otp mgr service"}, kRealPort},
    };
    for (const StartupCase &c : cases) {
        SCOPED_TRACE(c.what);
        trusty_sim::Fault fault;
        fault.op = c.op;
        fault.code = c.op == Op::alloc ? ERR_NO_MEMORY : ERR_GENERIC;
        fault.map_id = c.map_id;
        fault.skip = c.skip;
        trusty_sim::inject(fault);
        start();
        EXPECT_EQ(app_->join(), c.exit_code);
        std::vector<std::string> lines = log_lines();
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_NE(lines[i].find(c.lines[i]), std::string::npos) << lines[i];
        EXPECT_LT(ns_->connect(c.first_port_missing, false), 0);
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

}  // namespace
