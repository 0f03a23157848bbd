// The service library's handle set and event loop.
#include <cstdlib>

#include "lib/tipc/tipc.h"
#include "trusty_sim/app_exit.h"
#include "trusty_sim/faults.h"

struct tipc_hset {
    handle_t handle;
};

static_assert(sizeof(tipc_hset) == 4);

// Failure comes back as an error encoded in the pointer, not as null, so callers test with IS_ERR.
// The record is freed at the application's end, and callers must not free it.
struct tipc_hset *tipc_hset_create(void) {
    // The record comes from the platform allocator, which tests can make fail.
    if (trusty_sim::take_fault(trusty_sim::Op::alloc)) {
        return static_cast<tipc_hset *>(ERR_PTR(ERR_NO_MEMORY));
    }
    auto *hset = static_cast<tipc_hset *>(std::malloc(sizeof(tipc_hset)));
    if (hset == nullptr) {
        return static_cast<tipc_hset *>(ERR_PTR(ERR_NO_MEMORY));
    }
    handle_t h = handle_set_create();
    if (h < 0) {
        std::free(hset);
        return static_cast<tipc_hset *>(ERR_PTR(h));
    }
    hset->handle = h;
    trusty_sim::at_app_exit(free, hset);
    return hset;
}

// The handler's address travels as the event's cookie and is called through later, so the handler
// must stay in place until its entry is removed or changed.
static int hset_ctrl(struct tipc_hset *hset, uint32_t cmd, handle_t handle, uint32_t mask,
                     struct tipc_event_handler *handler) {
    // Accepts the result of a failed tipc_hset_create too, which then gives ERR_INVALID_ARGS
    // instead of a read through an error pointer.
    if (hset == nullptr || IS_ERR(hset)) {
        return ERR_INVALID_ARGS;
    }
    uevent ev{handle, mask, handler};
    return handle_set_ctrl(hset->handle, cmd, &ev);
}

int tipc_hset_add_entry(struct tipc_hset *hset, handle_t handle, uint32_t evt_mask,
                        struct tipc_event_handler *evt_handler) {
    return hset_ctrl(hset, HSET_ADD, handle, evt_mask, evt_handler);
}

int tipc_hset_mod_entry(struct tipc_hset *hset, handle_t handle, uint32_t evt_mask,
                        struct tipc_event_handler *evt_handler) {
    return hset_ctrl(hset, HSET_MOD, handle, evt_mask, evt_handler);
}

int tipc_hset_remove_entry(struct tipc_hset *hset, handle_t handle) {
    return hset_ctrl(hset, HSET_DEL, handle, 0, nullptr);
}

// Handles at most one event per call. A negative result of the wait, a timeout included, is
// returned without calling a handler.
int tipc_handle_event(struct tipc_hset *hset, uint32_t timeout) {
    if (hset == nullptr || IS_ERR(hset)) {
        return ERR_INVALID_ARGS;
    }
    uevent ev{};
    int rc = wait(hset->handle, &ev, timeout);
    if (rc < 0) {
        return rc;
    }
    // A handler may free the record it lives in, as a service does when it closes a channel, so
    // nothing is read from it after proc returns.
    auto *handler = static_cast<tipc_event_handler *>(ev.cookie);
    if (handler != nullptr && handler->proc != nullptr) {
        handler->proc(&ev, handler->priv);
    }
    return NO_ERROR;
}

// Ends only on an error, so the result is never NO_ERROR.
int tipc_run_event_loop(struct tipc_hset *hset) {
    int rc;
    do {
        rc = tipc_handle_event(hset, INFINITE_TIME);
    } while (rc == NO_ERROR);
    return rc;
}

// The cast is needed because iovec has no const base pointer; sending only reads the buffer.
int tipc_send1(handle_t chan, const void *buf, size_t len) {
    iovec iov{const_cast<void *>(buf), len};
    ipc_msg msg{1, &iov, 0, nullptr};
    return static_cast<int>(send_msg(chan, &msg));
}

// Both parts leave as one message, so the receiver sees hdr_len + payload_len bytes in a row and
// the caller need not join them first.
int tipc_send2(handle_t chan, const void *hdr, size_t hdr_len, const void *payload, size_t payload_len) {
    iovec iov[2] = {{const_cast<void *>(hdr), hdr_len}, {const_cast<void *>(payload), payload_len}};
    ipc_msg msg{2, iov, 0, nullptr};
    return static_cast<int>(send_msg(chan, &msg));
}

// Reads one message and retires it whatever the read returned; without put_msg it would keep its
// place in the queue. A 4-byte message with min_sz 8 therefore gives ERR_BAD_LEN and is gone,
// though its bytes may already be in buf.
int tipc_recv1(handle_t chan, size_t min_sz, void *buf, size_t buf_len) {
    ipc_msg_info info{};
    int rc = get_msg(chan, &info);
    if (rc < 0) {
        return rc;
    }
    iovec iov{buf, buf_len};
    ipc_msg msg{1, &iov, 0, nullptr};
    rc = static_cast<int>(read_msg(chan, info.id, 0, &msg));
    put_msg(chan, info.id);
    if (rc >= 0 && static_cast<size_t>(rc) < min_sz) {
        return ERR_BAD_LEN;
    }
    return rc;
}
