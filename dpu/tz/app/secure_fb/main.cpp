// secure_display_app: protected framebuffers for the permitted client applications, one port
// per display, and the normal-world display driver's secure_dpu port, all on one handle set.
#define TLOG_TAG "secure_fb_impl"

#include <lib/secure_dpu/secure_dpu.h>
#include <lib/secure_fb/srv.h>
#include <lib/tipc/tipc.h>
#include <trusty_log.h>

#include "secure_fb_impl.h"

namespace {

const struct secure_fb_impl_ops secure_fb_ops[2] = {
    {secure_fb_impl_init_display0, secure_fb_impl_get_fbs, secure_fb_impl_display_fb, secure_fb_impl_release},
    {secure_fb_impl_init_display1, secure_fb_impl_get_fbs, secure_fb_impl_display_fb, secure_fb_impl_release},
};

}  // namespace

int main(void) {
    secure_fb_impl_start();
    struct tipc_hset *hset = tipc_hset_create();
    if (IS_ERR(hset)) {
        int rc = static_cast<int>(PTR_ERR(hset));
        TLOG("failed (%d) to create handle set\n", rc);
        return rc;
    }
    int rc = add_secure_dpu_service(hset, &secure_dpu_chan);
    if (rc != 0) {
        TLOG("failed (%d) to initialize secure_dpu service\n", rc);
        return rc;
    }
    rc = add_secure_fb_service(hset, secure_fb_ops, 2);
    if (rc != 0) {
        TLOG("failed (%d) to initialize secure_fb service\n", rc);
        return rc;
    }
    return tipc_run_event_loop(hset);
}
