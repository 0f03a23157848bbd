// The secure framebuffer operations behind the platform's secure framebuffer service, one set
// per display. Instance 0 owns the secure display period (started with the normal-world display
// driver, the display protected, the driver brought up); instance 1 only serves buffers and
// frames within it.
#pragma once

#include <stdint.h>

#include <lib/secure_fb/srv.h>
#include <trusty_types.h>

// One connected client.
struct secure_fb_ctx {
    uint8_t *buffer;        // mapped framebuffer
    uint32_t size;          // mapped length
    uint32_t pixel_stride;  // bytes per pixel
    uint32_t line_stride;   // bytes per line
    uint32_t width;
    uint32_t height;
    uint32_t pixel_format;
    handle_t buf_handle;  // memory handle from the normal-world driver; 0 (never a handle) for none
    handle_t mem_ref;     // memory reference given to the client
    uint32_t buffer_id;   // current buffer; 0 until a buffer request has fully succeeded
    uint64_t dma_addr;    // device address of the buffer
    uint32_t id_counter;  // last buffer id handed out
    handle_t smc_chan;    // held for the secure display period
    uint32_t display;
    // What instance 0's init achieved: its destroy undoes only these.
    bool period_started;
    bool display_protected;
    bool driver_up;
};

// The normal-world display driver's channel, written by the secure_dpu library; -1 while the
// driver is not connected.
extern handle_t secure_dpu_chan;

// Forgets what an earlier run of the application left behind (a period it never closed): main
// calls it before any port opens.
void secure_fb_impl_start(void);
secure_fb_handle_t secure_fb_impl_init_display0(void);
secure_fb_handle_t secure_fb_impl_init_display1(void);
int secure_fb_impl_get_fbs(secure_fb_handle_t session, struct secure_fb_impl_buffers *buffers);
int secure_fb_impl_display_fb(secure_fb_handle_t session, uint32_t buffer_id);
int secure_fb_impl_release(secure_fb_handle_t session);
// Undoes what the context holds; the context itself stays allocated.
void secure_fb_impl_destroy(struct secure_fb_ctx *ctx);
