// system_state_app booted on the simulated device, with a trusted-application peer for the
// system-state port and a normal-world peer for the boot-done and fuse manager ports.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fuse_hw/fuse_hw.h>
#include <trusty_sim/kernel.h>
#include <uapi/err.h>

struct OtpReply {
    int32_t rc = 0;  // the peer's receive result
    uint32_t cmd = 0;
    int32_t result = 0;
    std::vector<uint8_t> record;
};

struct FlagReply {
    int32_t rc = 0;
    size_t size = 0;
    uint32_t cmd = 0;
    int32_t result = 0;
    uint32_t flag = 0;
    uint64_t value = 0;
};

std::vector<uint8_t> le32(uint32_t v);
std::vector<uint8_t> le64(uint64_t v);

class SystemStateAppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Boots the application and waits until it serves (or has ended).
    void start();
    // Stops the application, with every peer's channel closed, and boots it again.
    void restart();

    // Fuse windows as the application reads them.
    void set_secure_boot(bool on);
    void set_provisioning_status(uint32_t at_0x008, uint32_t at_0x048);
    void set_rom_byte(uint32_t offset, uint8_t value);
    // Configuration flag 11; nullopt makes the kernel service fail it.
    void set_ready_for_provision(std::optional<uint64_t> value);

    FlagReply get_flag(uint32_t flag);
    FlagReply system_state_call(const std::vector<uint8_t> &msg);

    // One request on the port's channel (kept open across calls).
    OtpReply otp_call(const std::string &port, uint32_t cmd, const std::vector<uint8_t> &args = {0});
    OtpReply boot_done();

    std::vector<std::string> log_lines() const { return app_->log_lines(); }
    size_t log_count(const std::string &needle) const;

    // Closes every peer's channel to the application.
    void close_channels();

    std::unique_ptr<fuse_hw::FuseHw> hw_;
    std::unique_ptr<trusty_sim::App> app_;
    std::optional<trusty_sim::Peer> ta_;
    std::optional<trusty_sim::Peer> ns_;
    std::map<std::string, handle_t> channels_;
    handle_t system_state_chan_ = INVALID_IPC_HANDLE;
};

extern const char kRealPort[];
extern const char kMockPort[];
extern const char kBootDonePort[];
extern const char kSystemStatePort[];
