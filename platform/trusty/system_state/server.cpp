// Answers one request on a system state channel: it copies the message out, checks its form, asks
// the application for the flag and sends the reply. The message is released before parsing starts,
// so the later returns have nothing to clean up. A bad length or a non-zero reserved word returns
// a negative code without a reply. An unknown command, a wrong payload size or a failed flag
// lookup is reported inside a reply instead.
#define TLOG_TAG "lib_system_state_server"

#include <system_state/server.h>

#include <stddef.h>

#include <tidl/service.h>
#include <trusty_log.h>

using tidl::get_u32;
using tidl::put_u32;
using tidl::put_u64;

namespace {

// Fits both directions: command and reserved word in a request, command and result in a reply.
constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kGetFlagPayloadSize = 4;
constexpr uint32_t kMaxRequestSize = kHeaderSize + kGetFlagPayloadSize;
constexpr uint32_t kFlagReplySize = 24;

// A send that accepts fewer bytes than the reply has counts as a failure.
int send_reply(handle_t chan, const uint8_t *reply, uint32_t size) {
    struct iovec iov = {const_cast<uint8_t *>(reply), size};
    ipc_msg_t msg = {1, &iov, 0, nullptr};
    int rc = send_msg(chan, &msg);
    if (rc < 0)
        return rc;
    return uint32_t(rc) == size ? 0 : ERR_BAD_LEN;
}

}  // namespace

int system_state_server_on_message(const struct tipc_port *port, handle_t chan, void *ctx) {
    (void)port;
    (void)ctx;
    ipc_msg_info_t info;
    int rc = get_msg(chan, &info);
    if (rc != 0)
        return rc;
    uint8_t request[kMaxRequestSize] = {};
    // Preset so that a message of unacceptable size skips the read, is still released below and
    // then returns this error.
    int count = ERR_BAD_LEN;
    if (info.len >= kHeaderSize && info.len <= kMaxRequestSize) {
        struct iovec iov = {request, sizeof(request)};
        ipc_msg_t msg = {1, &iov, 0, nullptr};
        count = read_msg(chan, info.id, 0, &msg);
    }
    put_msg(chan, info.id);
    if (count < 0)
        return count;
    if (uint32_t(count) < kHeaderSize)
        return ERR_BAD_LEN;

    uint32_t cmd = get_u32(request);
    uint32_t reserved = get_u32(request + 4);
    if (reserved != 0) {
        TLOGE("bad request, reserved not 0, (%d)\n", int(reserved));
        return ERR_INVALID_ARGS;
    }

    uint8_t reply[kFlagReplySize] = {};
    put_u32(reply, cmd | SYSTEM_STATE_CMD_RESP_BIT);
    int32_t result = 0;
    size_t payload = size_t(count) - kHeaderSize;
    if (cmd != SYSTEM_STATE_CMD_GET_FLAG) {
        result = ERR_CMD_UNKNOWN;
    } else if (payload != kGetFlagPayloadSize) {
        TLOGE("bad get_flags payload size (%zd)\n", ptrdiff_t(payload));
        result = ERR_INVALID_ARGS;
    } else {
        uint32_t flag = get_u32(request + kHeaderSize);
        uint64_t value = 0;
        result = get_system_state_flag(flag, &value);
        if (result == 0) {
            put_u32(reply + 8, flag);
            put_u32(reply + 12, 0);
            put_u64(reply + 16, value);
        }
    }
    put_u32(reply + 4, uint32_t(result));
    // Failures send just the first 8 bytes; success sends 8 + 4 + 4 + 8 = 24.
    return send_reply(chan, reply, result == 0 ? kFlagReplySize : kHeaderSize);
}
