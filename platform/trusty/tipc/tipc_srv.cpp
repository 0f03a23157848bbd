// Services on ports: accepting within the channel limit, dispatching to the callbacks.
#include <stdlib.h>

#include "lib/tipc/tipc_srv.h"
#include "trusty_sim/port_acl.h"

namespace {

struct srv_state {
    struct tipc_hset *hset;
    const struct tipc_srv_ops *ops;
    uint32_t max_chan;
    uint32_t chan_cnt;
};

struct port_ctx {
    struct tipc_event_handler handler;
    const struct tipc_port *port;
    srv_state *srv;
    handle_t handle;
};

struct chan_ctx {
    struct tipc_event_handler handler;
    port_ctx *port;
    handle_t chan;
    void *user_ctx;
};

void close_channel(chan_ctx *cc) {
    srv_state *srv = cc->port->srv;
    tipc_hset_remove_entry(srv->hset, cc->chan);
    close(cc->chan);
    if (srv->ops->on_channel_cleanup != nullptr) {
        srv->ops->on_channel_cleanup(cc->user_ctx);
    }
    srv->chan_cnt--;
    free(cc);
}

void channel_event(const struct uevent *ev, void *priv) {
    auto *cc = static_cast<chan_ctx *>(priv);
    const struct tipc_srv_ops *ops = cc->port->srv->ops;
    if (ev->event & IPC_HANDLE_POLL_MSG) {
        int rc = ops->on_message != nullptr ? ops->on_message(cc->port->port, cc->chan, cc->user_ctx) : ERR_NOT_SUPPORTED;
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
    if (srv->chan_cnt >= srv->max_chan) {
        close(chan);  // over the service's channel limit
        return;
    }
    auto *cc = static_cast<chan_ctx *>(calloc(1, sizeof(chan_ctx)));
    if (cc == nullptr) {
        close(chan);
        return;
    }
    cc->handler = {channel_event, cc};
    cc->port = pc;
    cc->chan = chan;
    if (srv->ops->on_connect != nullptr && srv->ops->on_connect(pc->port, chan, &peer, &cc->user_ctx) < 0) {
        close(chan);
        free(cc);
        return;
    }
    srv->chan_cnt++;
    if (tipc_hset_add_entry(srv->hset, chan, IPC_HANDLE_POLL_MSG | IPC_HANDLE_POLL_HUP, &cc->handler) < 0) {
        close_channel(cc);
    }
}

}  // namespace

int tipc_add_service(struct tipc_hset *hset, const struct tipc_port *ports, uint32_t num_ports,
                     uint32_t max_chan_cnt, const struct tipc_srv_ops *ops) {
    if (hset == nullptr || IS_ERR(hset) || ports == nullptr || num_ports == 0 || ops == nullptr) {
        return ERR_INVALID_ARGS;
    }
    for (uint32_t i = 0; i < num_ports; ++i) {
        if (ports[i].name == nullptr || ports[i].acl == nullptr ||
            (ports[i].acl->uuid_num != 0 && ports[i].acl->uuids == nullptr)) {
            return ERR_INVALID_ARGS;
        }
    }
    auto *srv = static_cast<srv_state *>(calloc(1, sizeof(srv_state)));
    if (srv == nullptr) {
        return ERR_NO_MEMORY;
    }
    *srv = srv_state{hset, ops, max_chan_cnt, 0};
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
        rc = tipc_hset_add_entry(hset, h, IPC_HANDLE_POLL_READY, &pc->handler);
        if (rc < 0) {
            close(h);
            free(pc);
            return rc;
        }
    }
    return NO_ERROR;
}
