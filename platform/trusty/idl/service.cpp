#include <tidl/service.h>

#include <string.h>

namespace tidl {
namespace {

// Reads up to size bytes of the message from offset; the count read or a negative code.
int read_at(handle_t chan, uint32_t msg_id, uint32_t offset, uint8_t *buf, uint32_t size) {
    struct iovec iov = {buf, size};
    ipc_msg_t msg = {1, &iov, 0, nullptr};
    return read_msg(chan, msg_id, offset, &msg);
}

int send_reply(handle_t chan, uint32_t cmd, int32_t result, const uint8_t *record, uint32_t record_size) {
    uint8_t header[kReplyHeaderSize];
    put_u32(header, cmd | 1);
    put_u32(header + 4, 0);
    put_u32(header + 8, uint32_t(result));
    struct iovec iov[2] = {{header, sizeof(header)}, {const_cast<uint8_t *>(record), record_size}};
    ipc_msg_t msg = {record_size ? 2u : 1u, iov, 0, nullptr};
    int rc = send_msg(chan, &msg);
    if (rc < 0)
        return rc;
    if (uint32_t(rc) != sizeof(header) + record_size)
        return ERR_BAD_LEN;
    return 0;
}

// The error reply carries no result record and leaves the channel open.
int send_error(handle_t chan, uint32_t cmd, int32_t result) {
    int rc = send_reply(chan, cmd, result, nullptr, 0);
    return rc == 0 ? int(kReplyHeaderSize) : rc;
}

int serve(handle_t chan, uint32_t msg_id, void *instance, FindMethod find, Invoke invoke) {
    uint8_t header[kRequestHeaderSize];
    int rc = read_at(chan, msg_id, 0, header, sizeof(header));
    if (rc < 0 || uint32_t(rc) < sizeof(header)) {
        put_msg(chan, msg_id);
        return rc < 0 ? rc : ERR_BAD_LEN;
    }
    uint32_t cmd = get_u32(header);
    uint32_t arg_size = 0;
    uint32_t result_size = 0;
    if (!find(cmd, &arg_size, &result_size)) {
        put_msg(chan, msg_id);
        return send_error(chan, cmd, ERR_CMD_UNKNOWN);
    }
    assert(arg_size <= kMaxArgSize && result_size <= kMaxResultSize);

    uint8_t args[kMaxArgSize] = {};
    rc = read_at(chan, msg_id, kRequestHeaderSize, args, arg_size);
    if (rc < 0) {
        put_msg(chan, msg_id);
        return rc;
    }
    // Released before any reply, so the peer may send its next request as soon as it has one.
    put_msg(chan, msg_id);
    if (uint32_t(rc) < arg_size)
        return send_error(chan, cmd, ERR_BAD_LEN);

    // Zeroed for every call, so a method that leaves a field unwritten sends no stale bytes.
    uint8_t result[kMaxResultSize];
    memset(result, 0, sizeof(result));
    int32_t status = invoke(instance, cmd, args, result);
    if (status != 0)
        return send_error(chan, cmd, status);
    return send_reply(chan, cmd, 0, result, result_size);
}

}  // namespace

int handle_message(handle_t chan, ServiceBase &service, void *instance, FindMethod find, Invoke invoke) {
    ipc_msg_info_t info;
    int rc = get_msg(chan, &info);
    if (rc != 0)
        return rc;
    rc = serve(chan, info.id, instance, find, invoke);
    RequestHandles received;
    RequestHandles sent;
    service.release_handles(received);
    service.release_handles(sent);
    return rc;
}

}  // namespace tidl
