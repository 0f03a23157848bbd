// Services on ports: access records, channel limits and the four callbacks.
#pragma once

#include "lib/tipc/tipc.h"

struct tipc_port_acl {
    uint32_t flags;     // IPC_PORT_ALLOW_TA_CONNECT, IPC_PORT_ALLOW_NS_CONNECT
    uint32_t uuid_num;  // trusted applications: only these, when not 0
    const struct uuid **uuids;
    const void *extra_data;
};

struct tipc_port {
    const char *name;
    uint32_t msg_max_size;
    uint32_t msg_queue_len;
    const struct tipc_port_acl *acl;
    const void *priv;
};

struct tipc_srv_ops {
    // Negative refuses the connection.
    int (*on_connect)(const struct tipc_port *port, handle_t chan, const struct uuid *peer, void **ctx_p);
    // Negative closes the channel.
    int (*on_message)(const struct tipc_port *port, handle_t chan, void *ctx);
    void (*on_disconnect)(const struct tipc_port *port, handle_t chan, void *ctx);
    void (*on_channel_cleanup)(void *ctx);
};

int tipc_add_service(struct tipc_hset *hset, const struct tipc_port *ports, uint32_t num_ports, uint32_t max_chan_cnt,
                     const struct tipc_srv_ops *ops);
