// Messages to system_state_app on each of its ports, with the application running on the Trusty
// stand-in against a fuse array in memory: IOtpMgr requests on the real and the mock port (as the
// normal world), boot-done reports, and system-state flag requests (as a trusted application).
//
// Input: four bytes of the part (the first: bit 0 the ready-for-provision flag, bit 1 secure boot
// with the anti-rollback counters on, bit 2 provisioned, bit 3 ready for provision; then the two
// anti-rollback targets in the processor's SRAM; then one bit each for the boot ROM record's
// lifecycle bytes), then per message a port byte (0 real, 1 mock, 2 boot done, 3 system state), a
// length byte and the message.
//
// Beyond the sanitizers it checks what a peer must be able to rely on: only a well-formed
// IOtpMgr request on the real port programs fuses (never the mock port, a boot-done report, a
// flag request or a malformed request), after boot done only the two anti-rollback writes still
// do, and a reply names its request's command and carries its method's result record (or the
// flag asked for).
#include <algorithm>
#include <optional>

#include <fuse_hw/fuse_hw.h>
#include <otp_mgr/IOtpMgr_wire.h>
#include <trusty_sim/api.h>
#include <trusty_sim/kernel.h>
#include <trusty_sim/kernel_services.h>
#include <uapi/err.h>

#include "app_spec.h"
#include "fuzz_support.h"

// The application's own state, which a new run starts without (its sources keep it global).
extern bool boot_done_flag;
extern bool system_state_logged;
extern bool global_lock_programmed;

namespace {

enum Port { kReal, kMock, kBootDone, kSystemState };
constexpr const char *kPortNames[] = {"com.android.trusty.otp_manager.tidl", "com.android.trusty.otp_manager.mock.tidl",
                                      "com.android.trusty.boot_done.tidl", "com.android.trusty.system-state"};
constexpr uint32_t kReadyForProvisionFlag = 11;

// The array changes only through the controller's program command, so counting the commands
// shows every change, and also a program command that changed nothing.
size_t program_commands(const fuse_hw::OtpController &controller) {
    const auto &commands = controller.commands();
    return static_cast<size_t>(std::count(commands.begin(), commands.end(), fuse_hw::Command::program));
}

uint32_t le32(const std::vector<uint8_t> &m, size_t at) {
    return uint32_t(m[at]) | uint32_t(m[at + 1]) << 8 | uint32_t(m[at + 2]) << 16 | uint32_t(m[at + 3]) << 24;
}

// A request the stub carries out: a known command with its whole argument record.
const iotpmgr_method *well_formed(const std::vector<uint8_t> &m) {
    if (m.size() < IOTPMGR_REQ_HDR_SIZE)
        return nullptr;
    const iotpmgr_method *method = iotpmgr_find_method(le32(m, 0));
    return method && m.size() >= IOTPMGR_REQ_HDR_SIZE + method->arg_size ? method : nullptr;
}

bool anti_rollback(const iotpmgr_method *m) {
    return m && (m->cmd == IOTPMGR_WRITE_ANTIRBK_NON_SECURE_AP || m->cmd == IOTPMGR_WRITE_ANTIRBK_SECURE_AP);
}

class Device {
public:
    explicit Device(fuzz::Stream &in) {
        const uint8_t part = in.byte();
        trusty_sim::kservices::set_flag(kReadyForProvisionFlag, part & 1);
        hw_.controller().set_register(0x1000, (part & 2) ? 1u << 16 : 0);  // secure boot, counters on
        hw_.controller().set_register(0xF008, (part & 4) ? 1u << 3 : 0);   // provisioned, secure
        hw_.controller().set_register(0xF048, (part & 8) ? 1u << 6 : 0);   // ready for provision
        hw_.sram().set_word(0x380, in.byte());                             // anti-rollback targets
        hw_.sram().set_word(0x310, in.byte());
        const uint8_t rom = in.byte();  // lifecycle bytes of the boot ROM's record
        const uint32_t rom_bytes[] = {0x72B, 0x732, 0x733, 0x738, 0x739, 0x29E};
        for (unsigned i = 0; i < 6; ++i)
            hw_.sram().set_byte(rom_bytes[i], (rom >> i) & 1);
        app_.emplace(system_state_app_spec());
        FUZZ_CHECK(app_->wait_idle());
    }
    ~Device() {
        for (int p = 0; p < 4; ++p) {
            if (chan_[p] >= 0)
                peer(p).close(chan_[p]);
        }
        app_.reset();
    }

    void message(int port, const std::vector<uint8_t> &m) {
        const size_t before = program_commands(hw_.controller());
        const bool after_boot = boot_done_flag;
        const std::optional<std::vector<uint8_t>> reply = exchange(port, m);
        const iotpmgr_method *method = port <= kMock ? well_formed(m) : nullptr;
        if (reply && method && reply->size() >= IOTPMGR_RESP_HDR_SIZE) {
            FUZZ_CHECK(le32(*reply, 0) == (method->cmd | IOTPMGR_RESP_BIT));
            const bool ok = le32(*reply, 8) == 0;
            FUZZ_CHECK(reply->size() == IOTPMGR_RESP_HDR_SIZE + (ok ? method->result_size : 0));
        }
        if (reply && port == kSystemState) {
            FUZZ_CHECK(m.size() >= 8 && reply->size() >= 8 && le32(*reply, 0) == (le32(m, 0) | 1));
            FUZZ_CHECK(reply->size() == (le32(*reply, 4) == 0 ? 24u : 8u));
            if (reply->size() == 24)
                FUZZ_CHECK(le32(*reply, 8) == le32(m, 8));
        }
        const bool may_program = port == kReal && method && (!after_boot || anti_rollback(method));
        if (!may_program)
            FUZZ_CHECK(program_commands(hw_.controller()) == before);
    }

private:
    const trusty_sim::Peer &peer(int port) const { return port == kSystemState ? ta_ : ns_; }

    // Sends the message and takes what the application answers; nothing when it answers nothing.
    std::optional<std::vector<uint8_t>> exchange(int port, const std::vector<uint8_t> &m) {
        const trusty_sim::Peer &p = peer(port);
        if (chan_[port] < 0)
            chan_[port] = p.connect(kPortNames[port], false);
        FUZZ_CHECK(chan_[port] >= 0);
        const int32_t sent = p.send(chan_[port], m);
        app_->wait_idle();
        uevent ev{};
        const int rc = p.run([&] { return trusty::wait(chan_[port], &ev, 0); });
        std::optional<std::vector<uint8_t>> reply;
        if (rc == NO_ERROR && (ev.event & IPC_HANDLE_POLL_MSG))
            reply = p.receive(chan_[port]).data;
        else if (rc == NO_ERROR && (ev.event & IPC_HANDLE_POLL_HUP))
            hang_up(port);
        if (sent < 0 && !reply)
            hang_up(port);
        return reply;
    }

    void hang_up(int port) {
        if (chan_[port] >= 0)
            peer(port).close(chan_[port]);
        chan_[port] = INVALID_IPC_HANDLE;
        app_->wait_idle();  // the application lets its end of the channel go
    }

    fuse_hw::FuseHw hw_;
    trusty_sim::Peer ns_ = trusty_sim::Peer::normal_world("fuzz-ns");
    trusty_sim::Peer ta_ =
        trusty_sim::Peer::trusted_app(trusty_sim::parse_uuid("5c0f3a9e-2b7d-4e61-8a14-93d2c7b6e058"), {}, "fuzz-ta");
    std::optional<trusty_sim::App> app_;
    handle_t chan_[4] = {INVALID_IPC_HANDLE, INVALID_IPC_HANDLE, INVALID_IPC_HANDLE, INVALID_IPC_HANDLE};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Stream in(data, size);
    trusty_sim::reset();
    boot_done_flag = false;
    system_state_logged = false;
    global_lock_programmed = false;
    {
        Device device(in);
        for (int messages = 0; !in.empty() && messages < 32; ++messages) {
            const int port = in.byte() % 4;
            device.message(port, in.bytes(in.byte()));
        }
    }
    trusty_sim::reset();
    return 0;
}
