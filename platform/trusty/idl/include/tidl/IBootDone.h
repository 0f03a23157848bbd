// Platform interface through which the normal world reports the end of its boot.
// One method, command 0, with a 1-byte placeholder argument and no result record.
#pragma once

#include <stdint.h>

#include <tidl/service.h>

constexpr uint32_t IBOOTDONE_ON_BOOT_DONE = 0;
constexpr char IBOOTDONE_PORT[] = "com.android.trusty.boot_done.tidl";

class IBootDone {
public:
    virtual ~IBootDone() = default;
    virtual int32_t on_boot_done() = 0;
    // Called when the channel this instance serves is gone.
    virtual void release_channel() {}
};

// Base of an object that serves IBootDone on a port whose private pointer is its Service part.
class IBootDoneServer : public tidl::Service<IBootDone>, public IBootDone {};

extern const struct tipc_srv_ops IBootDone_srv_ops;
