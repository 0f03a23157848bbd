#include "boot_done_service.h"

#include "otp_mgr/otp_mgr_service.h"

namespace {

// A request is the 8-byte header and the 1-byte placeholder argument.
constexpr uint32_t kBootDoneMaxMsgSize = 13;

}  // namespace

BootDoneService::BootDoneService() {
    acl_ = {};
    acl_.flags = IPC_PORT_ALLOW_NS_CONNECT;
    port_ = {};
    port_.name = IBOOTDONE_PORT;
    port_.msg_max_size = kBootDoneMaxMsgSize;
    port_.msg_queue_len = 1;
    port_.acl = &acl_;
    port_.priv = static_cast<tidl::Service<IBootDone> *>(this);
}

int BootDoneService::get_instance(IBootDone *&instance) {
    instance = this;
    return 0;
}

int32_t BootDoneService::on_boot_done() {
    boot_done_flag = true;
    return 0;
}

int BootDoneService::register_port(struct tipc_hset *hset) {
    boot_done_flag = false;  // each run of the application starts before the end of boot
    return tipc_add_service(hset, &port_, 1, chan_limit_, ops_);
}

BootDoneService &boot_done_service() {
    static BootDoneService service;
    return service;
}
