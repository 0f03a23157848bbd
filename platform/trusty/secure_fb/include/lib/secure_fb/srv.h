// Server side of the secure framebuffer protocol: the library opens one port per operation
// set, admits only the allowed client applications and calls the application's operations for
// each client.
#pragma once

#include <stdint.h>

#include <lib/secure_fb/secure_fb.h>
#include <trusty_types.h>

struct tipc_hset;

// The application's state of one client, opaque to the library.
typedef void *secure_fb_handle_t;

// What get_fbs fills: the library sends the first num_fbs descriptors and attaches the first
// num_handles handles to its reply.
struct secure_fb_impl_buffers {
    uint64_t num_fbs;
    struct secure_fb_desc fbs[SECURE_FB_MAX_FBS];
    uint64_t num_handles;
    handle_t handles[SECURE_FB_MAX_HANDLES];
};

// Operations of one port (one display).
struct secure_fb_impl_ops {
    // A new client: its state, or null to refuse the connection.
    secure_fb_handle_t (*init)(void);
    // 0 with buffers filled, or a negative status for the client.
    int (*get_fbs)(secure_fb_handle_t session, struct secure_fb_impl_buffers *buffers);
    // The status of showing that buffer.
    int (*display_fb)(secure_fb_handle_t session, uint32_t buffer_id);
    // Ends the client's state (always 0).
    int (*release)(secure_fb_handle_t session);
};

// Opens port "com.android.trusty.secure_fb.<i>" for each of the count operation sets (at most
// 4, none with a null operation), with as many channels in all as there are sets. 0 or a
// negative code (ERR_INVALID_ARGS for too many sets or a missing operation).
int add_secure_fb_service(struct tipc_hset *hset, const struct secure_fb_impl_ops *ops, uint32_t count);
