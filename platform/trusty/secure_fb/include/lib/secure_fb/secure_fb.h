// The secure framebuffer protocol between a client application and the secure display
// application: ports, commands, wire records and the client applications admitted.
//
// Request: u32 command, then for SECURE_FB_CMD_DISPLAY_FB a u32 buffer id.
// Reply: u32 command | SECURE_FB_CMD_RESP_BIT, i32 status; a successful SECURE_FB_CMD_GET_FBS
// reply goes on with u32 num_fbs, u32 num_handles and num_fbs secure_fb_desc records, and
// carries num_handles memory-reference handles. All integers little-endian.
#pragma once

#include <stdint.h>

#include <trusty_uuid.h>

#define SECURE_FB_PORT_NAME "com.android.trusty.secure_fb"
#define SECURE_FB_MAX_MSG_SIZE 1024u
// Buffers and handles of one SECURE_FB_CMD_GET_FBS reply, at the most.
#define SECURE_FB_MAX_FBS 4u
#define SECURE_FB_MAX_HANDLES 4u

enum secure_fb_cmd : uint32_t {
    SECURE_FB_CMD_RESP_BIT = 1,
    SECURE_FB_CMD_GET_FBS = 2,
    SECURE_FB_CMD_DISPLAY_FB = 4,
    SECURE_FB_CMD_RELEASE = 6,
};

struct secure_fb_req {
    uint32_t cmd;
};

struct secure_fb_display_req {
    uint32_t buffer_id;
};

struct secure_fb_resp {
    uint32_t cmd;
    int32_t status;
};

struct secure_fb_get_fbs_resp {
    uint32_t num_fbs;
    uint32_t num_handles;
};

// One framebuffer. On the wire `buffer` is 0: the server's mapped address means nothing in the
// client's address space.
struct secure_fb_desc {
    uint32_t buffer_id;
    uint32_t handle_index;  // into the handles of the reply
    uint64_t offset;        // of the image in that handle's memory
    uint64_t buffer;        // the server's mapped address
    uint32_t size;
    uint32_t pixel_stride;
    uint32_t line_stride;
    uint32_t width;
    uint32_t height;
    uint32_t pixel_format;
};

static_assert(sizeof(struct secure_fb_desc) == 48, "wire layout");

// The client applications that the ports admit (the one allow-list of the system).
#define SECURE_FB_NUM_CLIENTS 2u
extern const struct uuid secure_fb_allowed_clients[SECURE_FB_NUM_CLIENTS];
