// The boot-done service: the normal world reports once that its boot has finished, after which
// the fuse manager refuses everything but the anti-rollback writes.
#pragma once

#include <stdint.h>

#include <tidl/IBootDone.h>

class BootDoneService : public IBootDoneServer {
public:
    BootDoneService();

    int get_instance(IBootDone *&instance) override;
    int32_t on_boot_done() override;

    int register_port(struct tipc_hset *hset);

private:
    struct tipc_port_acl acl_;
    struct tipc_port port_;
    uint32_t chan_limit_ = 1;
    const struct tipc_srv_ops *ops_ = &IBootDone_srv_ops;
};

// The one instance, built on first use.
BootDoneService &boot_done_service();
