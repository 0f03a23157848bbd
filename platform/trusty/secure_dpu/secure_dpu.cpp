// The secure_dpu port and the requests to the normal-world display driver. The driver's answers
// come from the normal world: their length, command, status and handle are all checked.
#include <lib/secure_dpu/secure_dpu.h>

#include <stdlib.h>
#include <string.h>

#include <lib/tipc/tipc_srv.h>
#include <trusty_sim/app_exit.h>

namespace {

// Publishes a port that the normal-world driver connects to, and turns calls from the secure side
// into request and reply pairs on that connection. The connect handler writes the driver's channel
// into a handle variable owned by the caller of add_secure_dpu_service, and the cleanup handler
// sets it back to INVALID_IPC_HANDLE. That caller passes the variable's value to the request
// functions, which answer ERR_NOT_READY while it is negative. A request goes out through
// send_request and is then awaited in read_response, so it blocks its thread until the driver
// answers or the channel fails.
const struct tipc_port_acl driver_acl = {IPC_PORT_ALLOW_NS_CONNECT, 0, nullptr, nullptr};

struct service {
    struct tipc_port port;
    handle_t *chan;
};

int on_connect(const struct tipc_port *port, handle_t chan, const struct uuid *peer, void **ctx_p) {
    (void)peer;
    // priv is the service record that add_secure_dpu_service put into the port.
    handle_t *slot = static_cast<const service *>(port->priv)->chan;
    *slot = chan;
    *ctx_p = slot;
    return 0;
}

// The driver speaks only when asked; anything else it sends is dropped.
int on_message(const struct tipc_port *port, handle_t chan, void *ctx) {
    (void)port;
    (void)ctx;
    ipc_msg_info_t info;
    int rc = get_msg(chan, &info);
    if (rc != NO_ERROR) {
        return rc;
    }
    // The message is retired unread; without this it would keep the one receive buffer the port
    // asks for.
    put_msg(chan, info.id);
    return 0;
}

void on_channel_cleanup(void *ctx) { *static_cast<handle_t *>(ctx) = INVALID_IPC_HANDLE; }

const struct tipc_srv_ops service_ops = {on_connect, on_message, nullptr, on_channel_cleanup};

// Exit hook. It writes through the caller's pointer, so that variable must still exist when the
// application ends.
void forget_channel(void *arg) {
    auto *srv = static_cast<service *>(arg);
    *srv->chan = INVALID_IPC_HANDLE;
    free(srv);
}

int send_request(handle_t chan, uint32_t cmd, const void *payload, size_t payload_len) {
    struct secure_dpu_req req = {cmd};
    // Command and payload leave as one message. The cast is needed because an iovec base is not
    // const; sending only reads it.
    struct iovec iov[2] = {{&req, sizeof(req)}, {const_cast<void *>(payload), payload_len}};
    ipc_msg_t msg = {payload_len != 0 ? 2u : 1u, iov, 0, nullptr};
    ssize_t rc = send_msg(chan, &msg);
    if (rc < 0) {
        return static_cast<int>(rc);
    }
    // A short send counts as a failure, since the driver would see a cut request.
    return static_cast<size_t>(rc) == sizeof(req) + payload_len ? 0 : ERR_BAD_LEN;
}

// Reads the response to cmd. On success its payload is in payload and, when handle is not
// null, the one handle it carried in *handle.
int read_response(handle_t chan, uint32_t cmd, void *payload, size_t payload_len, handle_t *handle) {
    uevent_t ev;
    // Whatever event ends the wait, get_msg decides: a hang-up with no message left comes back as
    // its error.
    int rc = wait(chan, &ev, INFINITE_TIME);
    if (rc != NO_ERROR) {
        return rc;
    }
    ipc_msg_info_t info;
    rc = get_msg(chan, &info);
    if (rc != NO_ERROR) {
        return rc;
    }
    struct secure_dpu_resp resp = {0, 0};
    struct iovec iov[2] = {{&resp, sizeof(resp)}, {payload, payload_len}};
    handle_t got_handle = INVALID_IPC_HANDLE;
    // Handles that are not read are released with the message.
    bool take_handle = handle != nullptr && info.num_handles == 1;
    // A reply with no handle or with two leaves got_handle invalid, so a caller that wants one
    // gets ERR_NOT_VALID from the last check below.
    ipc_msg_t msg = {2, iov, take_handle ? 1u : 0u, &got_handle};
    ssize_t got = read_msg(chan, info.id, 0, &msg);
    // Released before the checks, so that a rejected reply gives its buffer back too.
    put_msg(chan, info.id);
    if (!take_handle) {
        got_handle = INVALID_IPC_HANDLE;
    }
    rc = NO_ERROR;
    // The order matters. The status means something only after a whole header for the right
    // command, and it is tested before the length so that an error reply without a payload yields
    // the driver's code and not ERR_BAD_LEN.
    if (got < 0) {
        rc = static_cast<int>(got);
    } else if (static_cast<size_t>(got) < sizeof(resp) || resp.cmd != (cmd | SECURE_DPU_CMD_RESP_BIT)) {
        rc = ERR_NOT_VALID;
    } else if (resp.status != 0) {
        // A status of 5 becomes ERR_GENERIC while -2 stays -2: a positive value passed on could be
        // taken for a handle by callers of secure_dpu_allocate_buffer.
        rc = resp.status < 0 ? resp.status : ERR_GENERIC;
    } else if (info.len != sizeof(resp) + payload_len || static_cast<size_t>(got) != info.len) {
        // info.len is the full message length, so a reply longer than the buffers is caught
        // although the read cut it to fit.
        rc = ERR_BAD_LEN;
    } else if (handle != nullptr && got_handle == INVALID_IPC_HANDLE) {
        rc = ERR_NOT_VALID;
    }
    if (rc != NO_ERROR) {
        // The handle is already this application's own, so refusing the reply without closing it
        // would leak it.
        if (got_handle != INVALID_IPC_HANDLE) {
            close(got_handle);
        }
        return rc;
    }
    if (handle != nullptr) {
        *handle = got_handle;
    }
    return NO_ERROR;
}

// For commands without a payload either way; the zero length makes read_response accept nothing
// beyond a bare header.
int simple_request(handle_t chan, uint32_t cmd) {
    if (chan < 0) {
        return ERR_NOT_READY;
    }
    int rc = send_request(chan, cmd, nullptr, 0);
    return rc != NO_ERROR ? rc : read_response(chan, cmd, nullptr, 0, nullptr);
}

}  // namespace

int add_secure_dpu_service(struct tipc_hset *hset, handle_t *chan) {
    if (chan == nullptr) {
        return ERR_INVALID_ARGS;
    }
    *chan = INVALID_IPC_HANDLE;
    auto *srv = static_cast<service *>(calloc(1, sizeof(service)));
    if (srv == nullptr) {
        return ERR_NO_MEMORY;
    }
    srv->port = {SECURE_DPU_PORT_NAME, SECURE_DPU_MAX_MSG_SIZE, 1, &driver_acl, srv};
    srv->chan = chan;
    // Registered before the port is added, so the record is freed at exit even when
    // tipc_add_service fails.
    trusty_sim::at_app_exit(forget_channel, srv);
    // One port with at most one channel, because chan has room for a single driver.
    return tipc_add_service(hset, &srv->port, 1, 1, &service_ops);
}

// Returns a buffer handle that the caller must close, or a negative code in the same type.
handle_t secure_dpu_allocate_buffer(handle_t chan, size_t size) {
    if (chan < 0) {
        return ERR_NOT_READY;
    }
    struct secure_dpu_allocate_buffer_req req = {size};
    int rc = send_request(chan, SECURE_DPU_CMD_ALLOCATE_BUFFER, &req, sizeof(req));
    if (rc != NO_ERROR) {
        return rc;
    }
    struct secure_dpu_allocate_buffer_resp resp = {0};
    handle_t buffer = INVALID_IPC_HANDLE;
    rc = read_response(chan, SECURE_DPU_CMD_ALLOCATE_BUFFER, &resp, sizeof(resp), &buffer);
    if (rc != NO_ERROR) {
        return rc;
    }
    // More memory than asked for is accepted, less is not: for a size of 4096 a buffer_len of 4095
    // closes the handle and fails.
    if (resp.buffer_len < size) {
        close(buffer);
        return ERR_NOT_VALID;
    }
    return buffer;
}

int secure_dpu_start_secure_display(handle_t chan) { return simple_request(chan, SECURE_DPU_CMD_START_SECURE_DISPLAY); }

int secure_dpu_stop_secure_display(handle_t chan) { return simple_request(chan, SECURE_DPU_CMD_STOP_SECURE_DISPLAY); }
