// The secure display application as main starts it, with display 0's operations only and a
// context whose counter is one id short of its wrap: a seam for the ids after 2^32 buffers.
#include <stdint.h>

#include <lib/secure_dpu/secure_dpu.h>
#include <lib/tipc/tipc.h>

#include "secure_fb_impl.h"

int secure_display_app_near_wrap_main();

namespace {

secure_fb_handle_t init_near_wrap() {
    auto *ctx = static_cast<secure_fb_ctx *>(secure_fb_impl_init_display0());
    if (ctx != nullptr) {
        ctx->id_counter = UINT32_MAX - 1;
    }
    return ctx;
}

}  // namespace

int secure_display_app_near_wrap_main() {
    static const secure_fb_impl_ops ops[] = {
        {init_near_wrap, secure_fb_impl_get_fbs, secure_fb_impl_display_fb, secure_fb_impl_release}};
    secure_fb_impl_start();
    tipc_hset *hset = tipc_hset_create();
    if (IS_ERR(hset) || add_secure_dpu_service(hset, &secure_dpu_chan) != 0 ||
        add_secure_fb_service(hset, ops, 1) != 0) {
        return ERR_GENERIC;
    }
    return tipc_run_event_loop(hset);
}
