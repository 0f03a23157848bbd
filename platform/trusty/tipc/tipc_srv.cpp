// Services on ports: accepting within the channel limit, dispatching to the callbacks.
#include <stdlib.h>

#include "lib/tipc/tipc_srv.h"
#include "trusty_sim/app_exit.h"
#include "trusty_sim/port_acl.h"

namespace {

struct port_ctx;

// One record per tipc_add_service call, shared by its ports and channels and freed at the
// application's end. The handle set, the operations and the port descriptions are borrowed, so the
// caller must keep them valid while the service runs.
struct srv_state {
    struct tipc_hset *hset;
    const struct tipc_srv_ops *ops;
    uint32_t max_chan;
    // Counts over the ports together: the limit is for the service, not for each port.
    uint32_t chan_cnt;
    uint32_t num_ports;
    // A slot stays null until its port is fully registered, which is why the mask update skips
    // null entries.
    port_ctx **ports;
    struct chan_ctx *chans;  // open channels, for the release at the application's end
};

struct port_ctx {
    struct tipc_event_handler handler;
    const struct tipc_port *port;
    srv_state *srv;
    handle_t handle;
};

// At the channel limit the ports stop reporting connections, which wait in the kernel until a
// channel of the service goes away.
void update_port_masks(srv_state *srv) {
    // With max_chan 2, one open channel leaves the ports reporting and the second sets the mask to
    // 0. It must run after every change of chan_cnt.
    uint32_t mask = srv->chan_cnt < srv->max_chan ? IPC_HANDLE_POLL_READY : 0;
    for (uint32_t i = 0; i < srv->num_ports; ++i) {
        if (srv->ports[i] != nullptr) {
            tipc_hset_mod_entry(srv->hset, srv->ports[i]->handle, mask, &srv->ports[i]->handler);
        }
    }
}

// The handle set holds a pointer to the handler in here, and the handler's priv points back to the
// record, so it must not move or be freed while its entry exists.
struct chan_ctx {
    struct tipc_event_handler handler;
    port_ctx *port;
    handle_t chan;
    // Set by on_connect through its last argument; it stays null if the callback is absent or
    // stores nothing.
    void *user_ctx;
    chan_ctx *prev;
    chan_ctx *next;
};

// Inserts at the head and relies on the zeroed allocation for a null prev.
void link_channel(srv_state *srv, chan_ctx *cc) {
    cc->next = srv->chans;
    if (cc->next != nullptr) {
        cc->next->prev = cc;
    }
    srv->chans = cc;
}

// The head has no prev, so for it the list's start moves to the next channel instead.
void unlink_channel(srv_state *srv, chan_ctx *cc) {
    (cc->prev != nullptr ? cc->prev->next : srv->chans) = cc->next;
    if (cc->next != nullptr) {
        cc->next->prev = cc->prev;
    }
}

// Frees the records only: no callbacks run here and no handles are closed.
void release_service(void *arg) {
    auto *srv = static_cast<srv_state *>(arg);
    while (srv->chans != nullptr) {
        chan_ctx *cc = srv->chans;
        srv->chans = cc->next;
        free(cc);
    }
    for (uint32_t i = 0; i < srv->num_ports; ++i) {
        free(srv->ports[i]);
    }
    free(srv->ports);
    free(srv);
}

// The entry is removed while the handle is still open, and user_ctx goes to the cleanup before its
// record is freed. The masks come last, after the count has dropped, so that a waiting connection
// can be reported again. Callers must not touch cc afterwards.
void close_channel(chan_ctx *cc) {
    srv_state *srv = cc->port->srv;
    tipc_hset_remove_entry(srv->hset, cc->chan);
    close(cc->chan);
    if (srv->ops->on_channel_cleanup != nullptr) {
        srv->ops->on_channel_cleanup(cc->user_ctx);
    }
    srv->chan_cnt--;
    unlink_channel(srv, cc);
    free(cc);
    update_port_masks(srv);
}

// Messages go before a hang-up, so what a client sent before closing is still handled. A failing
// message callback, or none at all, closes the channel without on_disconnect.
void channel_event(const struct uevent *ev, void *priv) {
    auto *cc = static_cast<chan_ctx *>(priv);
    const struct tipc_srv_ops *ops = cc->port->srv->ops;
    if (ev->event & IPC_HANDLE_POLL_MSG) {
        int rc =
            ops->on_message != nullptr ? ops->on_message(cc->port->port, cc->chan, cc->user_ctx) : ERR_NOT_SUPPORTED;
        if (rc < 0) {
            close_channel(cc);
        }
        return;  // a hang-up behind the message is reported by the next wait
    }
    if (ev->event & (IPC_HANDLE_POLL_HUP | IPC_HANDLE_POLL_ERROR)) {
        if (ops->on_disconnect != nullptr) {
            ops->on_disconnect(cc->port->port, cc->chan, cc->user_ctx);
        }
        close_channel(cc);
    }
}

void port_event(const struct uevent *ev, void *priv) {
    auto *pc = static_cast<port_ctx *>(priv);
    if (!(ev->event & IPC_HANDLE_POLL_READY)) {
        return;
    }
    struct uuid peer {};
    handle_t chan = accept(pc->handle, &peer);
    if (chan < 0) {
        return;
    }
    srv_state *srv = pc->srv;
    auto *cc = static_cast<chan_ctx *>(calloc(1, sizeof(chan_ctx)));
    if (cc == nullptr) {
        close(chan);
        return;
    }
    cc->handler = {channel_event, cc};
    cc->port = pc;
    cc->chan = chan;
    // The channel is not yet counted or linked, so a refusal needs no more than closing and
    // freeing. The cleanup callback does not run for it, and whatever on_connect stored in
    // user_ctx is not passed on.
    if (srv->ops->on_connect != nullptr && srv->ops->on_connect(pc->port, chan, &peer, &cc->user_ctx) < 0) {
        close(chan);
        free(cc);
        return;
    }
    // Counting and linking come before the entry is added, so that close_channel can undo
    // everything if adding fails. on_connect has succeeded by then, so the cleanup callback is
    // due.
    srv->chan_cnt++;
    link_channel(srv, cc);
    update_port_masks(srv);
    if (tipc_hset_add_entry(srv->hset, chan, IPC_HANDLE_POLL_MSG | IPC_HANDLE_POLL_HUP, &cc->handler) < 0) {
        close_channel(cc);
    }
}

}  // namespace

int tipc_add_service(struct tipc_hset *hset, const struct tipc_port *ports, uint32_t num_ports, uint32_t max_chan_cnt,
                     const struct tipc_srv_ops *ops) {
    if (hset == nullptr || IS_ERR(hset) || ports == nullptr || num_ports == 0 || ops == nullptr) {
        return ERR_INVALID_ARGS;
    }
    // The descriptions are checked before anything is allocated. A null uuids is fine with
    // uuid_num 0, which means that no list of identities restricts the port.
    for (uint32_t i = 0; i < num_ports; ++i) {
        if (ports[i].name == nullptr || ports[i].acl == nullptr ||
            (ports[i].acl->uuid_num != 0 && ports[i].acl->uuids == nullptr)) {
            return ERR_INVALID_ARGS;
        }
    }
    auto *srv = static_cast<srv_state *>(calloc(1, sizeof(srv_state)));
    auto **port_list = static_cast<port_ctx **>(calloc(num_ports, sizeof(port_ctx *)));
    if (srv == nullptr || port_list == nullptr) {
        free(srv);
        free(port_list);
        return ERR_NO_MEMORY;
    }
    *srv = srv_state{hset, ops, max_chan_cnt, 0, num_ports, port_list, nullptr};
    // From here on the exit handler owns srv and the port list, so the error returns below must
    // not free them. They free just the port record that has not reached its slot.
    trusty_sim::at_app_exit(release_service, srv);
    for (uint32_t i = 0; i < num_ports; ++i) {
        const struct tipc_port *port = &ports[i];
        handle_t h = port_create(port->name, port->msg_queue_len, port->msg_max_size, port->acl->flags);
        if (h < 0) {
            return h;
        }
        int rc = port->acl->uuid_num != 0 ? trusty_sim::restrict_port(h, port->acl->uuids, port->acl->uuid_num) : 0;
        auto *pc = static_cast<port_ctx *>(calloc(1, sizeof(port_ctx)));
        if (rc < 0 || pc == nullptr) {
            close(h);
            free(pc);
            return rc < 0 ? rc : ERR_NO_MEMORY;
        }
        *pc = port_ctx{{port_event, pc}, port, srv, h};
        // With a limit of 0 the port exists but reports no connections, which agrees with the mask
        // that update_port_masks would set.
        rc = tipc_hset_add_entry(hset, h, max_chan_cnt != 0 ? IPC_HANDLE_POLL_READY : 0, &pc->handler);
        if (rc < 0) {
            close(h);
            free(pc);
            return rc;
        }
        // Filled last, so the exit handler cannot free a record that an error path has already
        // freed.
        port_list[i] = pc;
    }
    return NO_ERROR;
}
