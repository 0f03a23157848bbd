/*
 * Waits without a time limit for one reply, checks its length and copies it out; after a
 * successful await the message stays held until the read releases it.
 */
#include "kernel_service_reply.h"

#include "trusty_ipc.h"
#include "uapi/err.h"

int kernel_service_await_reply(handle_t chan, size_t min_len, size_t max_len, struct ipc_msg_info *info) {
    uevent ev{};
    int rc = wait(chan, &ev, INFINITE_TIME);
    if (rc != NO_ERROR) {
        return rc;
    }
    rc = get_msg(chan, info);
    if (rc != NO_ERROR) {
        return rc;
    }
    if (info->len < min_len || info->len > max_len) {
        put_msg(chan, info->id);
        return ERR_BAD_LEN;
    }
    return NO_ERROR;
}

ssize_t kernel_service_read_reply(handle_t chan, const struct ipc_msg_info *info, struct iovec *iov, uint32_t num_iov) {
    ipc_msg msg = {num_iov, iov, 0, nullptr};
    ssize_t rc = read_msg(chan, info->id, 0, &msg);
    // Released whether or not the read worked, so callers never release it themselves.
    put_msg(chan, info->id);
    return rc;
}
