// system_state_app: lifecycle flags for trusted applications, the boot-done report and the
// fuse manager for the normal world, all served from one handle set on one thread.
#define TLOG_TAG "system_state_server"

#include <lk/err_ptr.h>
#include <trusty_log.h>
#include <trusty_mman.h>

#include "boot_done_service.h"
#include "otp_mgr/otp_mgr_service.h"
#include "system_state.h"

namespace {

constexpr uint32_t kFuses1Id = 20;
constexpr uint32_t kFuses2Id = 21;
constexpr uint32_t kRomHeapId = 22;
constexpr otp_mgr_region kOtpMgrRegions[2] = {{23, 0x10000}, {24, 0x10000}};

// Only trusted applications may connect, with no uuid list to narrow that down. The normal world
// is turned away here, while the boot-done port admits it.
struct tipc_port_acl system_state_acl = {
    .flags = IPC_PORT_ALLOW_TA_CONNECT,
    .uuid_num = 0,
    .uuids = nullptr,
    .extra_data = nullptr,
};

struct tipc_port system_state_port = {
    .name = SYSTEM_STATE_PORT,
    .msg_max_size = SYSTEM_STATE_MAX_MSG_SIZE,
    .msg_queue_len = 1,
    .acl = &system_state_acl,
    .priv = nullptr,
};

// No state is kept per channel, so on_message is the only callback set.
struct tipc_srv_ops system_state_ops = {
    .on_connect = nullptr,
    .on_message = system_state_server_on_message,
    .on_disconnect = nullptr,
    .on_channel_cleanup = nullptr,
};

// Turns the error pointer of mmap into nullptr, so callers have one value to test. The mapping is
// read-only.
const volatile uint8_t *map_window(uint32_t id) {
    void *addr = mmap(nullptr, SYSTEM_STATE_WINDOW_SIZE, MMAP_FLAG_PROT_READ, MMAP_FLAG_IO_HANDLE, id, 0);
    return IS_ERR(addr) ? nullptr : static_cast<const volatile uint8_t *>(addr);
}

// Runs before any port exists, so no request can arrive while a window pointer is still unset. A
// failure leaves the earlier windows mapped; main then returns and the process ends.
bool setup() {
    fuses1_vaddr = map_window(kFuses1Id);
    if (fuses1_vaddr == nullptr) {
        TLOGE("Failed to map fuses1.\n");
        return false;
    }
    fuses2_vaddr = map_window(kFuses2Id);
    if (fuses2_vaddr == nullptr) {
        TLOGE("Failed to map fuses2.\n");
        return false;
    }
    rom_heap_vaddr = map_window(kRomHeapId);
    if (rom_heap_vaddr == nullptr) {
        TLOGE("Failed to map rom heap.\n");
        return false;
    }
    return true;
}

}  // namespace

int main() {
    if (!setup()) {
        TLOGE("setup() failed\n");
        return 1;
    }

    struct tipc_hset *hset = tipc_hset_create();
    if (IS_ERR(hset)) {
        int rc = int(PTR_ERR(hset));
        TLOGE("failed (%d) to create handle set\n", rc);
        return rc;
    }

    system_state_logged = false;  // the state line is logged once in each run
    // One port with at most one channel: a second client cannot be served while the first is
    // connected.
    int rc = tipc_add_service(hset, &system_state_port, 1, 1, &system_state_ops);
    if (rc != 0) {
        TLOGE("failed (%d) to initialize system state service\n", rc);
        return rc;
    }

    rc = boot_done_service().register_port(hset);
    if (rc != 0) {
        TLOGE("failed (%d) to initialize boot_done service\n", rc);
        return rc;
    }

    rc = add_otp_mgr_service(hset, kOtpMgrRegions);
    if (rc != 0) {
        TLOGE("failed (%d) to initialize otp mgr service\n", rc);
        return rc;
    }

    rc = add_otp_mgr_mock_service(hset);
    if (rc != 0) {
        TLOGE("failed (%d) to initialize otp mgr mock service\n", rc);
        return rc;
    }

    // The loop holds the only thread, so every service has to be in the set by now. It returns
    // only on an error, which becomes the exit code.
    return tipc_run_event_loop(hset);
}
