// One connection per request to the handle-protection and SMC services.
#include "tui_kernel_services.h"

#include <stddef.h>

#include "kernel_service_reply.h"
#include "secure_dpu_drv_log.h"
#include "trusty_ipc.h"
#include "uapi/err.h"

// Has to come before trusty_log.h, whose TLOG macros take their prefix from it.
#define TLOG_TAG "handle_prot_client"
#include "trusty_log.h"

namespace {

// Filled straight from the message, so field order and sizes must match what the service sends;
// attribute bytes follow at offset 8.
struct handle_prot_resp {
    uint32_t cmd;
    int32_t status;
};

// Also the room a caller of handle_get_attr must provide in value, since the read offers all 4
// bytes whatever the attribute.
constexpr size_t kMaxAttrLen = 4;

// Sends the attribute id with the handle attached, then splits the reply between header and value.
// The result is the length read less the 8 header bytes: 12 bytes give 4, 8 give 0. The channel
// stays open for handle_get_attr to close.
int handle_prot_exchange(handle_t chan, uint32_t attr_id, handle_t handle, void *value) {
    iovec tx_iov = {&attr_id, sizeof(attr_id)};
    ipc_msg tx = {1, &tx_iov, 1, &handle};
    ssize_t rc = send_msg(chan, &tx);
    if (rc != static_cast<ssize_t>(sizeof(attr_id))) {
        TLOG("Failed to send request: %d\n", static_cast<int>(rc));
        // A short send is a failure, never a count a caller could take for an attribute size.
        return rc < 0 ? static_cast<int>(rc) : ERR_IO;
    }

    ipc_msg_info info{};
    int wrc = kernel_service_await_reply(chan, sizeof(handle_prot_resp), sizeof(handle_prot_resp) + kMaxAttrLen, &info);
    if (wrc != NO_ERROR) {
        return wrc;
    }
    handle_prot_resp resp = {0, 0};
    // One read fills both parts, so value may already hold reply bytes when the status turns out
    // non-zero.
    iovec rx_iov[2] = {{&resp, sizeof(resp)}, {value, kMaxAttrLen}};
    rc = kernel_service_read_reply(chan, &info, rx_iov, 2);
    if (rc < 0) {
        return static_cast<int>(rc);
    }
    // Without the whole header there is no status to judge.
    if (static_cast<size_t>(rc) < sizeof(resp)) {
        return ERR_BAD_LEN;
    }
    if (resp.status != 0) {
        TLOG("Failed to process command: %d, status: %d\n", static_cast<int>(attr_id), resp.status);
        return -1;
    }
    return static_cast<int>(rc - static_cast<ssize_t>(sizeof(resp)));
}

// Sends one SMC request on a new connection and reads its reply; tag names the caller in the
// driver log. 0 or -1.
int smc_request(const char *tag, const smc_msg *req, smc_msg *reply) {
    handle_t chan = connect(SMC_SERVICE_PORT, IPC_CONNECT_WAIT_FOR_PORT);
    if (chan < 0) {
        tui_log_error("%s, failed to send smc req\n", tag);
        return -1;
    }
    // The iovec takes a non-const pointer; sending only reads through it.
    iovec iov = {const_cast<smc_msg *>(req), sizeof(*req)};
    ipc_msg msg = {1, &iov, 0, nullptr};
    if (send_msg(chan, &msg) != static_cast<ssize_t>(sizeof(*req))) {
        tui_log_error("%s, failed to send smc req\n", tag);
        close(chan);
        return -1;
    }
    // The reader's code is reduced to -1 here, so only the log line tells a failed reply from a
    // failed send.
    if (tui_smc_read_response(chan, reply) < 0) {
        tui_log_error("%s, failed to receive smc resp\n", tag);
        close(chan);
        return -1;
    }
    close(chan);
    return 0;
}

}  // namespace

int handle_get_attr(handle_t handle, uint32_t attr_id, void *value) {
    handle_t chan = connect(HANDLE_PROT_PORT, IPC_CONNECT_WAIT_FOR_PORT);
    if (chan < 0) {
        TLOG("%s: failed to connect\n", __func__);
        return ERR_IO;
    }
    // Every return of the exchange comes back here, so the single close below covers them all.
    int rc = handle_prot_exchange(chan, attr_id, handle, value);
    close(chan);
    return rc;
}

// Both size bounds are 32, so a shorter or longer reply is refused. The channel is left open on
// failure too.
int tui_smc_read_response(handle_t chan, struct smc_msg *reply) {
    ipc_msg_info info{};
    int rc = kernel_service_await_reply(chan, sizeof(*reply), sizeof(*reply), &info);
    if (rc != NO_ERROR) {
        return rc;
    }
    iovec iov = {reply, sizeof(*reply)};
    ssize_t got = kernel_service_read_reply(chan, &info, &iov, 1);
    if (got < 0) {
        return static_cast<int>(got);
    }
    return got == static_cast<ssize_t>(sizeof(*reply)) ? static_cast<int>(got) : ERR_BAD_LEN;
}

int tui_lock_power(uint32_t reg, bool lock) {
    // Only the low 12 bits of reg go out, so 0x1146 and 0x146 name the same register.
    smc_msg req = {{TUI_SMC_POWER_CONTROL, reg & 0xFFFu, lock ? TUI_POWER_LOCK : TUI_POWER_UNLOCK, 0}};
    smc_msg reply = {{0, 0, 0, 0}};
    // The reply's content is not judged: the read that follows confirms the state.
    return smc_request("tui_lock_power", &req, &reply) == 0 ? 0 : 6;
}

int tui_read_power_reg(uint32_t reg, struct smc_msg *reply) {
    smc_msg req = {{TUI_SMC_POWER_CONTROL, reg & 0xFFFu, TUI_POWER_READ, 0}};
    return smc_request("tui_read_power_reg", &req, reply) == 0 ? 0 : ERR_IO;
}

// Tests bit 15 of word 0: 0x8000 passes, 0x7FFF does not. A failed request and a register that is
// off both give 4, and only the log tells them apart.
int tui_check_power_reg(uint32_t reg) {
    smc_msg reply = {{0, 0, 0, 0}};
    if (tui_read_power_reg(reg, &reply) != 0) {
        tui_log_error("%s, failed to check power\n", "tui_check_power_reg");
        return 4;
    }
    if (reply.params[0] & TUI_POWER_ON_BIT) {
        return 0;
    }
    // reg is printed in decimal and unmasked: 0x1146 would show as 4422, although 0x146 was sent.
    tui_log_error("%s, power is turned off, id: %u, addr: %u\n", "tui_check_power_reg", 0u, reg);
    return 4;
}
