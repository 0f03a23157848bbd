/*
 * Runs the application on simulated fuse hardware and turns its wire messages into plain reply
 * structs for the tests. SetUp() prepares the hardware and two peers but does not boot, so a test
 * can first set registers or inject faults and then call start(). Requests open their channels on
 * first use and keep them in the fixture; a failed call drops its channel and the next one
 * reconnects. Channels must be closed and forgotten before the application is stopped, which
 * restart() and TearDown() both do.
 */
#include "app_fixture.h"

#include <cstring>

#include <otp_mgr/IOtpMgr_wire.h>
#include <trusty_sim/kernel_services.h>

// The application's main, renamed when it is compiled for the host.
int system_state_app_main();

const char kRealPort[] = "com.android.trusty.otp_manager.tidl";
const char kMockPort[] = "com.android.trusty.otp_manager.mock.tidl";
const char kBootDonePort[] = "com.android.trusty.boot_done.tidl";
const char kSystemStatePort[] = "com.android.trusty.system-state";

namespace {

const uuid_t kAppUuid = trusty_sim::parse_uuid("8f1b7c52-3c2e-4b6a-9d41-5e7a0c6f2b19");
const uuid_t kClientUuid = trusty_sim::parse_uuid("0b5e1f6a-7d2c-4e83-a0f1-2c3d4e5f6071");

// Does no bounds check: callers first make sure that at + 4 bytes are present.
uint32_t get32(const std::vector<uint8_t> &d, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, d.data() + at, 4);
    return v;
}

}  // namespace

std::vector<uint8_t> le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Low word first: 0x0000000200000001 becomes 01 00 00 00 02 00 00 00.
std::vector<uint8_t> le64(uint64_t v) {
    std::vector<uint8_t> out = le32(uint32_t(v));
    std::vector<uint8_t> high = le32(uint32_t(v >> 32));
    out.insert(out.end(), high.begin(), high.end());
    return out;
}

void SystemStateAppTest::SetUp() {
    trusty_sim::reset();
    hw_ = std::make_unique<fuse_hw::FuseHw>();
    // Gives the flag a value up front, because the application exits when it cannot read it.
    set_ready_for_provision(0);
    ta_.emplace(trusty_sim::Peer::trusted_app(kClientUuid));
    ns_.emplace(trusty_sim::Peer::normal_world());
}

void SystemStateAppTest::close_channels() {
    // Handles go back to the peer that opened them: the map holds normal-world channels, while the
    // system-state channel belongs to the trusted peer.
    for (auto &[port, chan] : channels_)
        ns_->close(chan);
    channels_.clear();
    if (system_state_chan_ >= 0)
        ta_->close(system_state_chan_);
    system_state_chan_ = INVALID_IPC_HANDLE;
}

void SystemStateAppTest::TearDown() {
    close_channels();
    // A test may never have booted the application, or may have dropped it already.
    if (app_)
        app_->stop();
    app_.reset();
    ta_.reset();
    ns_.reset();
    hw_.reset();
    trusty_sim::reset();
}

void SystemStateAppTest::start() {
    app_ = std::make_unique<trusty_sim::App>(
        trusty_sim::AppSpec{"system_state_app", kAppUuid, fuse_hw::io_manifest(), system_state_app_main});
    // Lets the caller connect straight after start() without racing the port creation.
    app_->wait_idle();
}

// Keeps hw_ and the configuration flag, so programmed fuses survive into the next run unless the
// test replaces the hardware. Needs an earlier start().
void SystemStateAppTest::restart() {
    close_channels();
    app_->stop();
    start();
}

// Replaces the whole register, so other bits set at 0x1000 before are lost.
void SystemStateAppTest::set_secure_boot(bool on) { hw_->controller().set_register(0x1000, on ? 1u << 16 : 0); }

void SystemStateAppTest::set_provisioning_status(uint32_t at_0x008, uint32_t at_0x048) {
    hw_->controller().set_register(0xF008, at_0x008);
    hw_->controller().set_register(0xF048, at_0x048);
}

void SystemStateAppTest::set_rom_byte(uint32_t offset, uint8_t value) { hw_->sram().set_byte(offset, value); }

FlagReply SystemStateAppTest::system_state_call(const std::vector<uint8_t> &msg) {
    // One channel at a time is admitted, so it is kept open until the application closes it.
    FlagReply out;
    if (system_state_chan_ < 0)
        system_state_chan_ = ta_->connect(kSystemStatePort);
    if (system_state_chan_ < 0) {
        out.rc = system_state_chan_;
        return out;
    }
    trusty_sim::Reply reply = ta_->call(system_state_chan_, msg);
    // Forgetting the handle makes the next call connect again instead of using a dead channel.
    if (reply.rc < 0) {
        ta_->close(system_state_chan_);
        system_state_chan_ = INVALID_IPC_HANDLE;
    }
    out.rc = reply.rc;
    out.size = reply.data.size();
    // Command and result need 8 bytes; flag and value are decoded only from a reply of at least
    // 24. Fields that did not arrive keep their zero defaults.
    if (out.size >= 8) {
        out.cmd = get32(reply.data, 0);
        out.result = int32_t(get32(reply.data, 4));
    }
    if (out.size >= 24) {
        out.flag = get32(reply.data, 8);
        out.value = uint64_t(get32(reply.data, 16)) | uint64_t(get32(reply.data, 20)) << 32;
    }
    return out;
}

// Sends three words: command 2, a zero word and the flag. Flag 1 goes out as 02 00 00 00 00 00 00
// 00 01 00 00 00.
FlagReply SystemStateAppTest::get_flag(uint32_t flag) {
    std::vector<uint8_t> msg = le32(2);
    for (uint32_t word : {0u, flag}) {
        std::vector<uint8_t> w = le32(word);
        msg.insert(msg.end(), w.begin(), w.end());
    }
    return system_state_call(msg);
}

OtpReply SystemStateAppTest::otp_call(const std::string &port, uint32_t cmd, const std::vector<uint8_t> &args) {
    OtpReply out;
    auto it = channels_.find(port);
    if (it == channels_.end()) {
        handle_t chan = ns_->connect(port);
        if (chan < 0) {
            out.rc = chan;
            return out;
        }
        it = channels_.emplace(port, chan).first;
    }
    std::vector<uint8_t> msg = le32(cmd);
    std::vector<uint8_t> flags = le32(0);
    msg.insert(msg.end(), flags.begin(), flags.end());
    msg.insert(msg.end(), args.begin(), args.end());
    trusty_sim::Reply reply = ns_->call(it->second, msg);
    out.rc = reply.rc;
    // The erase invalidates the iterator, so the channel has to be closed first and the iterator
    // not used afterwards.
    if (reply.rc < 0) {
        ns_->close(it->second);
        channels_.erase(it);
    }
    // The result sits at offset 8 here, not at 4 as in a system-state reply. A shorter reply
    // leaves result at 0, so rc is what shows a failed call.
    if (reply.data.size() >= IOTPMGR_RESP_HDR_SIZE) {
        out.cmd = get32(reply.data, 0);
        out.result = int32_t(get32(reply.data, 8));
        out.record.assign(reply.data.begin() + IOTPMGR_RESP_HDR_SIZE, reply.data.end());
    }
    return out;
}

// The one argument byte is required: with no arguments the port answers ERR_BAD_LEN.
OtpReply SystemStateAppTest::boot_done() { return otp_call(kBootDonePort, 0, {0}); }

// Counts matching lines, not occurrences within a line.
size_t SystemStateAppTest::log_count(const std::string &needle) const {
    size_t n = 0;
    for (const std::string &line : log_lines())
        n += line.find(needle) != std::string::npos;
    return n;
}

void SystemStateAppTest::set_ready_for_provision(std::optional<uint64_t> value) {
    constexpr uint32_t kReadyForProvisionFlag = 11;
    if (value)
        trusty_sim::kservices::set_flag(kReadyForProvisionFlag, *value);
    else
        trusty_sim::kservices::remove_flag(kReadyForProvisionFlag);
}
