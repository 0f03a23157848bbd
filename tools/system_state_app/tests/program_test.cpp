// The system_state_app program as its peers meet it, run as a process, with its fuses kept in a
// fuse array file from one run to the next.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "run_command.h"

namespace {

// Standard output and standard error together.
CommandOutcome run_program(const std::string &fuse_file, const std::vector<std::string> &commands) {
    // The assignment in front of the command sets the variable for this one process; an empty
    // fuse_file leaves it out of the line.
    std::string line;
    if (!fuse_file.empty())
        line = "SYSTEM_STATE_FUSE_FILE='" + fuse_file + "' ";
    line += std::string(PROGRAM_RUNNER) + " " + SYSTEM_STATE_APP_PATH;
    // The single quotes keep a command with spaces, such as get_flag 1, together as one argument,
    // so a command must not contain a single quote itself.
    for (const std::string &c : commands)
        line += " '" + c + "'";
    return run_command(line + " 2>&1");
}

// The process id in the file name keeps test processes that run side by side off each other's
// fuses.
class SystemStateAppProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        fuse_file_ = ::testing::TempDir() + "system_state_fuses_" + std::to_string(getpid()) + ".bin";
        // A file left behind under the same process id would bring programmed fuses into a test
        // that expects blank ones.
        std::remove(fuse_file_.c_str());
    }
    void TearDown() override { std::remove(fuse_file_.c_str()); }

    std::string fuse_file_;
};

TEST_F(SystemStateAppProgramTest, FusesProgrammedInOneRunAreThereInTheNextAndBootDoneIsNot) {
    CommandOutcome first =
        run_program(fuse_file_, {"get_flag 1", "get_flag 3", "read_chip_id", "read_check_soc_fuse_condition",
                                 "read_fuse_devinfo", "write_fuse_devinfo 0x1234", "read_fuse_devinfo", "boot_done",
                                 "read_fuse_devinfo", "write_fuse_cm_test_done", "mock read_chip_id",
                                 "write_antirbk_non_secure_ap", "write_antirbk_secure_ap"});
    EXPECT_EQ(first.status, 1);  // the refusals fail the run
    EXPECT_EQ(first.output, "get_flag 1 provisioning_allowed: 1\n"
                            "get_flag 3 app_loading_version_check: 2\n"
                            "read_chip_id: ok chip_id=0x0000000000000000\n"
                            "read_check_soc_fuse_condition: ok code=0x00030253 value=0x00000000\n"
                            "read_fuse_devinfo: OTP_ERR_NOT_BINDED(0x0255)\n"
                            "write_fuse_devinfo: ok\n"
                            "read_fuse_devinfo: ok devinfo=0x0000000000001234\n"
                            "boot_done: ok\n"
                            "read_fuse_devinfo: ERR_BAD_STATE(-31)\n"
                            "write_fuse_cm_test_done: ERR_BAD_STATE(-31)\n"
                            "mock read_chip_id: ERR_BAD_STATE(-31)\n"
                            "write_antirbk_non_secure_ap: ok\n"
                            "write_antirbk_secure_ap: ok\n");
    std::ifstream file(fuse_file_, std::ios::binary | std::ios::ate);
    EXPECT_EQ(file.tellg(), 4096);

    // A new run of the application: the fuses stay, boot done is reported anew.
    CommandOutcome second =
        run_program(fuse_file_, {"read_fuse_devinfo", "write_fuse_devinfo 0x5678", "read_fuse_devinfo"});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.output,
              "read_fuse_devinfo: ok devinfo=0x0000000000001234\n"
              "write_fuse_devinfo: ok\n"  // already bound: nothing is programmed
              "read_fuse_devinfo: ok devinfo=0x0000000000001234\n");

    CommandOutcome in_memory = run_program("", {"read_fuse_devinfo"});
    EXPECT_EQ(in_memory.output, "read_fuse_devinfo: OTP_ERR_NOT_BINDED(0x0255)\n");
}

TEST_F(SystemStateAppProgramTest, UnusableFuseFileStopsBeforeBootAndBadCommandsFailTheRun) {
    {
        std::ofstream wrong_size(fuse_file_, std::ios::binary);
        wrong_size << "not a fuse array";
    }
    CommandOutcome r = run_program(fuse_file_, {"read_chip_id"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output.rfind("error: system_state_app: fuse array file " + fuse_file_ + ": ", 0), 0u) << r.output;
    EXPECT_EQ(r.output.find("read_chip_id"), std::string::npos);

    r = run_program("", {"write_fuse_devinfo", "write_fuse_devinfo -1", "read_chip_id 5", "mock frobnicate",
                         "check_sw_custom_config1 00", "get_flag x", "read_asb_status"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "write_fuse_devinfo: error usage: write_fuse_devinfo VALUE\n"
                        "write_fuse_devinfo -1: error usage: write_fuse_devinfo VALUE\n"
                        "read_chip_id 5: error usage: read_chip_id\n"
                        "mock frobnicate: error usage: mock METHOD [ARG] (an IOtpMgr method, see help)\n"
                        "check_sw_custom_config1 00: error usage: check_sw_custom_config1 HEX (32 bytes)\n"
                        "get_flag x: error usage: get_flag N\n"
                        "read_asb_status: ok status0=0x00 status1=0x00\n");
}

// As for every host program, the run's exit status is 0 only when every command did what it
// asked: a refused method or flag request fails it as a bad command does.
TEST_F(SystemStateAppProgramTest, ExitStatusIsZeroOnlyWhenEveryResultIsOk) {
    const struct {
        std::vector<std::string> commands;
        int status;
    } cases[] = {
        {{"get_flag 1", "read_chip_id", "write_fuse_devinfo 0x1234", "read_fuse_devinfo", "boot_done"}, 0},
        {{"read_fuse_devinfo"}, 1},               // OTP_ERR_NOT_BINDED
        {{"boot_done", "read_fuse_devinfo"}, 1},  // ERR_BAD_STATE after boot done
        {{"boot_done", "mock read_chip_id"}, 1},  // so is the mock port
        {{"get_flag 99"}, 1},                     // no such flag
        {{"read_chip_id", "read_chip_id 5"}, 1},  // bad arguments
    };
    for (const auto &c : cases) {
        const CommandOutcome r = run_program("", c.commands);
        EXPECT_EQ(r.status, c.status) << r.output;
    }
}

}  // namespace
