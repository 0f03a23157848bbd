// Secure framebuffer ports: one per operation set; each client's state comes from its set's init
// and lives until the client releases it or its channel goes away.
#define TLOG_TAG "secure_fb_srv"

#include <lib/secure_fb/srv.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <lib/tipc/tipc_srv.h>
#include <trusty_log.h>
#include <trusty_sim/app_exit.h>

namespace {

// Serves the framebuffer protocol by passing each client's requests to the operation set of the
// port it connected to. add_secure_fb_service builds one service_ports record with the ports,
// their names and instances and the table of live sessions. A port's priv leads on_connect to its
// instance, and the session made there is the context of the later callbacks on that channel. The
// state from init ends through a release request or, failing that, in on_channel_cleanup; if the
// application ends first, end_service frees what is left without calling any operation.
constexpr uint32_t kMaxInstances = 4;
// The longest valid request, 4 + 4 = 8 bytes. Longer ones are read up to here and recognised by
// info.len.
constexpr size_t kMaxRequest = sizeof(secure_fb_req) + sizeof(secure_fb_display_req);

const struct uuid *allowed_clients[SECURE_FB_NUM_CLIENTS] = {&secure_fb_allowed_clients[0],
                                                             &secure_fb_allowed_clients[1]};
const struct tipc_port_acl client_acl = {IPC_PORT_ALLOW_TA_CONNECT, SECURE_FB_NUM_CLIENTS, allowed_clients, nullptr};

struct service_ports;

// A port's private record: its operation set and the service it belongs to.
struct instance {
    // Points into the array given to add_secure_fb_service, which must therefore last as long as
    // the service.
    const struct secure_fb_impl_ops *ops;
    struct service_ports *srv;
};

struct session {
    const struct secure_fb_impl_ops *ops;
    secure_fb_handle_t state;  // null once released
    struct service_ports *srv;
};

// One zeroed block whose ports point at the names and instances beside them, so it must not be
// copied or moved.
struct service_ports {
    struct tipc_port ports[kMaxInstances];
    char names[kMaxInstances][64];
    struct instance instances[kMaxInstances];
    struct session *live[kMaxInstances];  // one per channel at most, as many channels as ports
};

// Finds an empty entry without reserving it; on_connect fills it once the session is complete.
// Null when the table is full.
struct session **free_slot(struct service_ports *srv) {
    for (struct session *&slot : srv->live) {
        if (slot == nullptr) {
            return &slot;
        }
    }
    return nullptr;
}

// The application has ended: what it held of its clients goes with it, as on the device, and
// none of its code runs (the state is memory from the C allocator).
void end_service(void *arg) {
    auto *srv = static_cast<struct service_ports *>(arg);
    for (struct session *s : srv->live) {
        if (s != nullptr) {
            // A released session has a null state here, which free ignores.
            free(s->state);
            free(s);
        }
    }
    free(srv);
}

int send_reply(handle_t chan, struct iovec *iov, uint32_t num_iov, handle_t *handles, uint32_t num_handles) {
    // The total is what send_msg must report; anything less is treated as a failed reply.
    size_t len = 0;
    for (uint32_t i = 0; i < num_iov; ++i) {
        len += iov[i].iov_len;
    }
    ipc_msg_t msg = {num_iov, iov, num_handles, handles};
    ssize_t rc = send_msg(chan, &msg);
    if (rc < 0) {
        return static_cast<int>(rc);
    }
    return static_cast<size_t>(rc) == len ? 0 : ERR_BAD_LEN;
}

// The result tells whether the reply was sent, not what status said: a client can get an error
// status and keep its channel.
int reply_status(handle_t chan, uint32_t cmd, int32_t status) {
    struct secure_fb_resp resp = {cmd | SECURE_FB_CMD_RESP_BIT, status};
    struct iovec iov = {&resp, sizeof(resp)};
    return send_reply(chan, &iov, 1, nullptr, 0);
}

int reply_buffers(handle_t chan, struct session *s) {
    struct secure_fb_impl_buffers buffers;
    // Cleared first, so that descriptor fields the operation leaves unset go out as zeros and not
    // as old stack contents.
    memset(&buffers, 0, sizeof(buffers));
    int status = s->ops->get_fbs(s->state, &buffers);
    if (status != 0) {
        return reply_status(chan, SECURE_FB_CMD_GET_FBS, status);
    }
    // Both counts come from the application and are tested as 64-bit values, before they index or
    // size the four-entry arrays and before they are narrowed for the wire.
    if (buffers.num_fbs > SECURE_FB_MAX_FBS || buffers.num_handles > SECURE_FB_MAX_HANDLES) {
        TLOG("get_fbs described %u buffers and %u handles\n", static_cast<unsigned>(buffers.num_fbs),
             static_cast<unsigned>(buffers.num_handles));
        return reply_status(chan, SECURE_FB_CMD_GET_FBS, ERR_NOT_VALID);
    }
    for (uint64_t i = 0; i < buffers.num_fbs; ++i) {
        buffers.fbs[i].buffer = 0;  // the server's own address stays with the server
    }
    struct secure_fb_resp resp = {SECURE_FB_CMD_GET_FBS | SECURE_FB_CMD_RESP_BIT, 0};
    struct secure_fb_get_fbs_resp counts = {static_cast<uint32_t>(buffers.num_fbs),
                                            static_cast<uint32_t>(buffers.num_handles)};
    // Two buffers make 8 + 8 + 2 * 48 = 112 bytes; the most, four, make 208, well within
    // SECURE_FB_MAX_MSG_SIZE.
    struct iovec iov[3] = {{&resp, sizeof(resp)},
                           {&counts, sizeof(counts)},
                           {buffers.fbs, sizeof(buffers.fbs[0]) * static_cast<size_t>(buffers.num_fbs)}};
    // Sending does not close the handles in this process, so they remain the application's to
    // manage.
    return send_reply(chan, iov, 3, buffers.handles, counts.num_handles);
}

int on_connect(const struct tipc_port *port, handle_t chan, const struct uuid *peer, void **ctx_p) {
    (void)chan;
    (void)peer;  // the kernel admitted only the allowed clients
    const auto *inst = static_cast<const struct instance *>(port->priv);
    // Looked up before init runs, so a full table refuses the client without creating a state that
    // would need undoing.
    struct session **slot = free_slot(inst->srv);
    if (slot == nullptr) {
        return ERR_NO_RESOURCES;
    }
    auto *s = static_cast<struct session *>(calloc(1, sizeof(struct session)));
    if (s == nullptr) {
        return ERR_NO_MEMORY;
    }
    *s = {inst->ops, inst->ops->init(), inst->srv};
    // The slot has not been filled yet, so only the record has to go.
    if (s->state == nullptr) {
        free(s);
        return ERR_NOT_ALLOWED;
    }
    *slot = s;
    *ctx_p = s;
    return 0;
}

// A request without a whole command word closes the channel; any other malformed or unknown
// request is answered with an error status.
int on_message(const struct tipc_port *port, handle_t chan, void *ctx) {
    (void)port;
    auto *s = static_cast<struct session *>(ctx);
    ipc_msg_info_t info;
    int rc = get_msg(chan, &info);
    if (rc != NO_ERROR) {
        return rc;
    }
    uint8_t req[kMaxRequest] = {};
    struct iovec iov = {req, sizeof(req)};
    ipc_msg_t msg = {1, &iov, 0, nullptr};
    ssize_t got = read_msg(chan, info.id, 0, &msg);
    // req now holds the bytes, so the message goes back before any operation runs. The ports queue
    // a single message, and the client could not send its next one otherwise.
    put_msg(chan, info.id);
    if (got < 0) {
        return static_cast<int>(got);
    }
    // A 12-byte display request reads 8 bytes as expected, but its payload is 12 - 4 = 8 where 4
    // is wanted, so it is answered with ERR_BAD_LEN below. A 3-byte message fails here instead.
    size_t expected = info.len < sizeof(req) ? info.len : sizeof(req);
    if (static_cast<size_t>(got) != expected || info.len < sizeof(struct secure_fb_req)) {
        return ERR_BAD_LEN;
    }
    struct secure_fb_req hdr;
    memcpy(&hdr, req, sizeof(hdr));
    size_t payload = info.len - sizeof(hdr);
    size_t want = hdr.cmd == SECURE_FB_CMD_DISPLAY_FB ? sizeof(struct secure_fb_display_req) : 0;
    // Tested before the payload length, so an unknown command is reported as unknown whatever
    // follows it.
    switch (hdr.cmd) {
    case SECURE_FB_CMD_GET_FBS:
    case SECURE_FB_CMD_DISPLAY_FB:
    case SECURE_FB_CMD_RELEASE:
        break;
    default:
        return reply_status(chan, hdr.cmd, ERR_CMD_UNKNOWN);
    }
    if (payload != want) {
        return reply_status(chan, hdr.cmd, ERR_BAD_LEN);
    }
    // The channel stays open after a release, but later requests stop here and the operations
    // never see a null state.
    if (s->state == nullptr) {
        return reply_status(chan, hdr.cmd, ERR_BAD_STATE);
    }
    if (hdr.cmd == SECURE_FB_CMD_GET_FBS) {
        return reply_buffers(chan, s);
    }
    if (hdr.cmd == SECURE_FB_CMD_DISPLAY_FB) {
        struct secure_fb_display_req display;
        memcpy(&display, req + sizeof(hdr), sizeof(display));
        return reply_status(chan, hdr.cmd, s->ops->display_fb(s->state, display.buffer_id));
    }
    int status = s->ops->release(s->state);
    // Cleared whatever the status was, so that on_channel_cleanup does not release the same state
    // again.
    s->state = nullptr;
    return reply_status(chan, hdr.cmd, status);
}

void on_channel_cleanup(void *ctx) {
    auto *s = static_cast<struct session *>(ctx);
    // The entry is emptied before the session is freed; left behind, end_service would free it a
    // second time.
    for (struct session *&slot : s->srv->live) {
        if (slot == s) {
            slot = nullptr;
        }
    }
    if (s->state != nullptr) {
        s->ops->release(s->state);
    }
    free(s);
}

const struct tipc_srv_ops service_ops = {on_connect, on_message, nullptr, on_channel_cleanup};

}  // namespace

int add_secure_fb_service(struct tipc_hset *hset, const struct secure_fb_impl_ops *ops, uint32_t count) {
    if (count > kMaxInstances) {
        TLOG("Number of instance exceeds the limitation\n");
        return ERR_INVALID_ARGS;
    }
    if (ops == nullptr || count == 0) {
        return ERR_INVALID_ARGS;
    }
    // Every set is checked before anything is allocated, because the handlers call the operations
    // without testing them.
    for (uint32_t i = 0; i < count; ++i) {
        if (ops[i].init == nullptr || ops[i].get_fbs == nullptr || ops[i].display_fb == nullptr ||
            ops[i].release == nullptr) {
            TLOG("Instance %u lacks an operation\n", i);
            return ERR_INVALID_ARGS;
        }
    }
    auto *srv = static_cast<struct service_ports *>(calloc(1, sizeof(struct service_ports)));
    if (srv == nullptr) {
        return ERR_NO_MEMORY;
    }
    // From here the hook owns the record, which is why a failing tipc_add_service below does not
    // free it.
    trusty_sim::at_app_exit(end_service, srv);
    for (uint32_t i = 0; i < count; ++i) {
        // The names live in the record because a port holds only a pointer to its name.
        snprintf(srv->names[i], sizeof(srv->names[i]), "%s.%d", SECURE_FB_PORT_NAME, static_cast<int>(i));
        srv->instances[i] = {&ops[i], srv};
        srv->ports[i] = {srv->names[i], SECURE_FB_MAX_MSG_SIZE, 1, &client_acl, &srv->instances[i]};
    }
    return tipc_add_service(hset, srv->ports, count, count, &service_ops);
}
