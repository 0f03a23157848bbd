// The two client applications permitted to use the secure framebuffer ports.
#include <lib/secure_fb/secure_fb.h>

const struct uuid secure_fb_allowed_clients[SECURE_FB_NUM_CLIENTS] = {
    // 15114415-0269-4d76-9280-287ba9a58e20
    {0x15114415, 0x0269, 0x4d76, {0x92, 0x80, 0x28, 0x7b, 0xa9, 0xa5, 0x8e, 0x20}},
    // 387a1f2c-22f0-41bc-a55c-c0ef3d438f0a
    {0x387a1f2c, 0x22f0, 0x41bc, {0xa5, 0x5c, 0xc0, 0xef, 0x3d, 0x43, 0x8f, 0x0a}},
};
