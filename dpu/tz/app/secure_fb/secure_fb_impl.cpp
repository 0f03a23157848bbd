// Secure framebuffers for the client applications, and the secure display period around them.
#define TLOG_TAG "secure_fb_impl"

#include "secure_fb_impl.h"

#include <stdlib.h>
#include <string.h>

#include <cdt_service.h>
#include <lib/secure_dpu/secure_dpu.h>
#include <trusty_ipc.h>
#include <trusty_log.h>
#include <trusty_mman.h>

#include "secure_dpu_drv.h"
#include "secure_dpu_drv_log.h"
#include "secure_fb_rotate.h"
#include "tui_kernel_services.h"

handle_t secure_dpu_chan = INVALID_IPC_HANDLE;

namespace {

constexpr uint32_t kPixelSize = 4;
constexpr uint32_t kPixelFormat = 1;
constexpr uint64_t kBufferAlign = 0x10000;
constexpr uint32_t kSecureFbProtId = 0x14;
constexpr int kFrameFailed = -10000;

// Set while instance 0 holds the secure display period; display 1 shows frames only then, since
// outside it the normal world owns the pipeline.
bool secure_display_open = false;

struct secure_fb_ctx *new_ctx(uint32_t display) {
    auto *ctx = static_cast<struct secure_fb_ctx *>(calloc(1, sizeof(struct secure_fb_ctx)));
    if (ctx != nullptr) {
        ctx->mem_ref = INVALID_IPC_HANDLE;
        ctx->smc_chan = INVALID_IPC_HANDLE;
        ctx->display = display;
    }
    return ctx;
}

// One call on the period's SMC channel: 0 with the reply, else the send's code (-32 for a short
// send) or the read's. *delivered tells whether the monitor got the whole call.
int smc_call(handle_t chan, uint64_t function_id, struct smc_msg *reply, bool *delivered) {
    struct smc_msg req = {{function_id, 0, 0, 0}};
    struct iovec iov = {&req, sizeof(req)};
    ipc_msg_t msg = {1, &iov, 0, nullptr};
    ssize_t sent = send_msg(chan, &msg);
    *delivered = sent == static_cast<ssize_t>(sizeof(req));
    if (!*delivered) {
        return sent < 0 ? static_cast<int>(sent) : ERR_BAD_LEN;
    }
    int rc = tui_smc_read_response(chan, reply);
    return rc < 0 ? rc : 0;
}

bool protect_display(struct secure_fb_ctx *ctx) {
    struct smc_msg reply = {{0, 0, 0, 0}};
    bool delivered = false;
    int rc = smc_call(ctx->smc_chan, TuiProtect, &reply, &delivered);
    uint32_t result = static_cast<uint32_t>(reply.params[0]);
    // Once the monitor has the call, only its own answer tells that nothing was protected.
    ctx->display_protected = delivered && !(rc == 0 && result != 0);
    if (rc == 0 && result != 0) {
        rc = static_cast<int>(result);
    }
    if (rc != 0) {
        TLOG("TuiProtect failed (%d)\n", rc);
        return false;
    }
    return true;
}

bool start_secure_display_period(struct secure_fb_ctx *ctx) {
    ctx->smc_chan = connect(SMC_SERVICE_PORT, IPC_CONNECT_WAIT_FOR_PORT);
    if (ctx->smc_chan < 0) {
        TLOG("Failed to connect to \"%s\" (%d)\n", SMC_SERVICE_PORT, ctx->smc_chan);
        return false;
    }
    if (secure_dpu_start_secure_display(secure_dpu_chan) < 0) {
        TLOG("Failed to start secure_display\n");
        return false;
    }
    ctx->period_started = true;
    if (!protect_display(ctx)) {
        return false;
    }
    int rc = tui_dpu_init();
    if (rc != 0) {
        TLOG("Failed to initialize secure dpu driver (%d)\n", rc);
        return false;
    }
    ctx->driver_up = true;
    return true;
}

// The attribute of a memory handle, which must be `want` bytes long: 0 with the value, -7 for
// another length, or the query's negative code.
int get_attr(handle_t handle, uint32_t attr_id, uint32_t want, uint32_t *value) {
    uint8_t raw[4] = {0, 0, 0, 0};
    int n = handle_get_attr(handle, attr_id, raw);
    if (n < 0) {
        return n;
    }
    if (static_cast<uint32_t>(n) != want) {
        return ERR_NOT_VALID;
    }
    *value = 0;
    memcpy(value, raw, want);  // little-endian
    return 0;
}

// A buffer from the normal world holds secure pixels only if its handle says it is protected as
// a secure framebuffer: 0, or -6 after the reason is logged.
int check_protection(handle_t handle) {
    uint32_t secure = 0;
    int rc = get_attr(handle, HANDLE_ATTR_SECURE, 1, &secure);
    if (rc == 0 && secure == 0) {
        rc = ERR_ACCESS_DENIED;
    }
    if (rc != 0) {
        TLOG("Not secure framebuffer, rc = %d\n", rc);
        return -6;
    }
    uint32_t prot_id = 0;
    rc = get_attr(handle, HANDLE_ATTR_PROT_ID, 4, &prot_id);
    if (rc == 0 && prot_id != kSecureFbProtId) {
        rc = ERR_ACCESS_DENIED;
    }
    if (rc != 0) {
        TLOG("Not the expected buffer prot ID, rc = %d\n", rc);
        return -6;
    }
    return 0;
}

int get_dma_va(handle_t handle, uint32_t *dma_va) {
    int rc = get_attr(handle, HANDLE_ATTR_DMA_VA, 4, dma_va);
    if (rc != 0) {
        TLOG("Failed to get dma_va, rc = %d\n", rc);
    }
    return rc;
}

// Gives back what the context holds of its buffer, in the order mapping, memory reference,
// unmapping, handle.
void release_buffer(struct secure_fb_ctx *ctx) {
    if (ctx->buffer != nullptr) {
        int rc = finish_dma(ctx->buffer, ctx->size, DMA_FLAG_TO_DEVICE);
        if (rc < 0) {
            TLOG("finish_dma failed in destructor (%d)\n", rc);
        }
    }
    if (ctx->mem_ref >= 0) {
        close(ctx->mem_ref);
        ctx->mem_ref = INVALID_IPC_HANDLE;
    }
    if (ctx->buffer != nullptr) {
        if (munmap(ctx->buffer, ctx->size) < 0) {
            TLOG("Failed to do munmap\n");
        }
        ctx->buffer = nullptr;
        ctx->size = 0;
    }
    if (ctx->buf_handle > 0) {
        close(ctx->buf_handle);
        ctx->buf_handle = 0;
    }
    ctx->buffer_id = 0;
    ctx->dma_addr = 0;
    ctx->line_stride = 0;
    ctx->width = 0;
    ctx->height = 0;
}

// Display 1's panel is mounted turned: its frame is turned by a quarter through a temporary
// buffer, which must be as protected as the framebuffer itself.
int rotate_frame(struct secure_fb_ctx *ctx) {
    handle_t tmp = secure_dpu_allocate_buffer(secure_dpu_chan, ctx->size);
    void *va = MAP_FAILED;
    uint32_t dma_va = 0;
    bool ready = false;
    if (tmp < 0) {
        TLOG("Failed to allocate buffer for rotating image\n");
    } else if (check_protection(tmp) == 0) {
        va = mmap(nullptr, ctx->size, PROT_READ | PROT_WRITE, 0, tmp, 0);
        if (va == MAP_FAILED) {
            TLOG("Error when calling mmap()\n");
        } else {
            ready = get_dma_va(tmp, &dma_va) == 0;
        }
    }
    if (ready) {
        secure_fb_rotate_90(reinterpret_cast<const uint32_t *>(ctx->buffer), static_cast<uint32_t *>(va), ctx->width,
                            ctx->height);
        memcpy(ctx->buffer, va, ctx->size);
    }
    if (va != MAP_FAILED) {
        munmap(va, ctx->size);
    }
    if (tmp >= 0) {
        close(tmp);
    }
    if (!ready) {
        TLOG("Failed to rotate image\n");
        return -6;
    }
    return 0;
}

}  // namespace

void secure_fb_impl_start(void) {
    secure_dpu_chan = INVALID_IPC_HANDLE;
    secure_display_open = false;
}

secure_fb_handle_t secure_fb_impl_init_display0(void) {
    struct secure_fb_ctx *ctx = new_ctx(0);
    if (ctx == nullptr) {
        return nullptr;
    }
    if (!start_secure_display_period(ctx)) {
        secure_fb_impl_destroy(ctx);
        free(ctx);
        return nullptr;
    }
    secure_display_open = true;
    return ctx;
}

secure_fb_handle_t secure_fb_impl_init_display1(void) { return new_ctx(1); }

int secure_fb_impl_get_fbs(secure_fb_handle_t session, struct secure_fb_impl_buffers *buffers) {
    auto *ctx = static_cast<struct secure_fb_ctx *>(session);
    // The context records one buffer: a new request replaces the one it holds.
    release_buffer(ctx);

    uint64_t resolution = 0;
    int rc = cdt_service_get_flag(CDT_FLAG_RESOLUTION, &resolution);
    if (rc != 0) {
        tui_log_error("%s get display resolution failed: %d\n", "tui_dpu_get_resolution", rc);
        TLOG("Failed to get screen resolution\n");
        return -2;
    }
    unsigned first_word = ctx->display == 0 ? 0 : 2;
    uint32_t width = static_cast<uint16_t>(resolution >> (16 * first_word));
    uint32_t height = static_cast<uint16_t>(resolution >> (16 * (first_word + 1)));
    tui_log_info("Get resolution = %d, len = %d\n", static_cast<int>(width), static_cast<int>(height));

    uint64_t size = (uint64_t{width} * height * kPixelSize + kBufferAlign - 1) / kBufferAlign * kBufferAlign;
    if (size > UINT32_MAX) {
        TLOG("Buffer of %u x %u pixels exceeds 32 bits\n", width, height);
        return -6;
    }
    handle_t handle = secure_dpu_allocate_buffer(secure_dpu_chan, size);
    if (handle < 0) {
        TLOG("Failed to allocate buffer\n");
        return -6;
    }
    ctx->buf_handle = handle;
    if (check_protection(handle) != 0) {
        return -6;
    }
    uint32_t dma_va = 0;
    if (get_dma_va(handle, &dma_va) != 0) {
        return -6;
    }
    void *va = mmap(nullptr, size, PROT_READ | PROT_WRITE, 0, handle, 0);
    if (va == MAP_FAILED) {
        TLOG("Error when calling mmap()\n");
        return -6;
    }
    ctx->buffer = static_cast<uint8_t *>(va);
    ctx->size = static_cast<uint32_t>(size);
    handle_t mem_ref = memref_create(va, size, MMAP_FLAG_PROT_READ | MMAP_FLAG_PROT_WRITE);
    if (mem_ref < 0) {
        TLOG("Failed to create memref (%d)\n", mem_ref);
        return -6;
    }
    ctx->pixel_stride = kPixelSize;
    ctx->line_stride = width * kPixelSize;
    ctx->width = width;
    ctx->height = height;
    ctx->pixel_format = kPixelFormat;
    ctx->mem_ref = mem_ref;
    ctx->dma_addr = dma_va;
    rc = finish_dma(ctx->buffer, ctx->size, DMA_FLAG_TO_DEVICE);
    if (rc < 0) {
        TLOG("finish_dma failed during init (%d)\n", rc);
        return -7;
    }
    // Only now is the buffer whole: until here its id stays 0, which no display request passes,
    // so the counter passes over 0 when it wraps.
    if (++ctx->id_counter == 0) {
        ++ctx->id_counter;
    }
    ctx->buffer_id = ctx->id_counter;

    memset(buffers, 0, sizeof(*buffers));
    buffers->num_fbs = 1;
    buffers->fbs[0] = {ctx->buffer_id,
                       0,
                       0,
                       reinterpret_cast<uintptr_t>(ctx->buffer),
                       ctx->size,
                       kPixelSize,
                       ctx->line_stride,
                       ctx->width,
                       ctx->height,
                       kPixelFormat};
    buffers->num_handles = 1;
    buffers->handles[0] = ctx->mem_ref;
    return 0;
}

int secure_fb_impl_display_fb(secure_fb_handle_t session, uint32_t buffer_id) {
    auto *ctx = static_cast<struct secure_fb_ctx *>(session);
    // Ids start at 1: 0 means the context holds no whole buffer, whichever id is asked for.
    if (ctx->buffer_id == 0 || buffer_id != ctx->buffer_id) {
        return -4;
    }
    if (ctx->display != 0 && !secure_display_open) {
        TLOG("No secure display period for display %u\n", ctx->display);
        return kFrameFailed;
    }
    if (ctx->display == 1) {
        int rc = rotate_frame(ctx);
        if (rc != 0) {
            return rc;
        }
    }
    struct dma_pmem range;
    int rc = prepare_dma(ctx->buffer, ctx->size, DMA_FLAG_TO_DEVICE, &range);
    if (rc != 1) {
        TLOG("prepare_dma failed during set active frame buffer (%d)\n", rc);
        return -7;
    }
    rc = tui_dpu_display_next(ctx->display, ctx->dma_addr);
    if (rc == 0) {
        return 0;
    }
    TLOG("tui_dpu_display_next failed (%d), idx(%u)\n", rc, ctx->display);
    return rc >= -9999 && rc <= -1 ? rc - 10000 : kFrameFailed;
}

int secure_fb_impl_release(secure_fb_handle_t session) {
    auto *ctx = static_cast<struct secure_fb_ctx *>(session);
    if (ctx != nullptr) {
        secure_fb_impl_destroy(ctx);
        free(ctx);
    }
    return 0;
}

void secure_fb_impl_destroy(struct secure_fb_ctx *ctx) {
    if (ctx->display == 0 && ctx->driver_up) {
        secure_display_open = false;
        tui_log_info("%s +\n", "tui_dpu_deinit");
        tui_dpu_disable();
        tui_lock_power_by_display(false);
        ctx->driver_up = false;
    }
    release_buffer(ctx);
    if (ctx->display != 0) {
        return;
    }
    if (ctx->display_protected) {
        struct smc_msg reply = {{0, 0, 0, 0}};
        bool delivered = false;
        smc_call(ctx->smc_chan, TuiUnprotect, &reply, &delivered);  // the answer changes nothing
        ctx->display_protected = false;
    }
    if (ctx->period_started) {
        if (secure_dpu_stop_secure_display(secure_dpu_chan) < 0) {
            TLOG("Failed to stop secure_display\n");
        }
        ctx->period_started = false;
    }
    if (ctx->smc_chan >= 0) {
        close(ctx->smc_chan);
        ctx->smc_chan = INVALID_IPC_HANDLE;
    }
}
