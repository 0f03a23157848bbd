// The service library's handle set, event handlers and message helpers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lk/err_ptr.h"
#include "trusty_ipc.h"

// Handler of the events of one handle; the handle set's cookie points at it.
struct tipc_event_handler {
    void (*proc)(const struct uevent *ev, void *priv);
    void *priv;
};

struct tipc_hset;

// A handle set object, or an error pointer (ERR_NO_MEMORY when the record cannot be allocated,
// else handle_set_create's code).
struct tipc_hset *tipc_hset_create(void);
int tipc_hset_add_entry(struct tipc_hset *hset, handle_t handle, uint32_t evt_mask,
                        struct tipc_event_handler *evt_handler);
int tipc_hset_mod_entry(struct tipc_hset *hset, handle_t handle, uint32_t evt_mask,
                        struct tipc_event_handler *evt_handler);
int tipc_hset_remove_entry(struct tipc_hset *hset, handle_t handle);
// Waits once and dispatches the event; returns the wait's code.
int tipc_handle_event(struct tipc_hset *hset, uint32_t timeout);
// Waits forever and dispatches each event; returns only the first failed wait's code.
int tipc_run_event_loop(struct tipc_hset *hset);

// One message of one or two buffers; the byte count sent or a negative code.
int tipc_send1(handle_t chan, const void *buf, size_t len);
int tipc_send2(handle_t chan, const void *hdr, size_t hdr_len, const void *payload, size_t payload_len);
// Reads the pending message into buf (at most buf_len bytes) and releases it; fewer than
// min_sz bytes is ERR_BAD_LEN.
int tipc_recv1(handle_t chan, size_t min_sz, void *buf, size_t buf_len);
