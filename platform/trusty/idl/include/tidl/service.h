// Interface-service runtime shared by the generated server stubs: the service base every
// served object derives from, the channel callbacks that do not depend on the interface, and
// the request loop of one message (header, argument record, call, reply).
//
// Wire of every interface: request = u32 command, u32 flags (not interpreted), argument record;
// reply = u32 command | 1, u32 0, i32 result, then the result record when the result is 0.
#pragma once

#include <assert.h>
#include <stdint.h>

#include <lib/tipc/tipc_srv.h>

namespace tidl {

constexpr uint32_t kRequestHeaderSize = 8;
constexpr uint32_t kReplyHeaderSize = 12;
constexpr uint32_t kMaxArgSize = 64;
constexpr uint32_t kMaxResultSize = 32;

// Handles that came with or leave with one request; the interfaces served here carry none.
struct RequestHandles {
    uint32_t count = 0;
};

class ServiceBase {
public:
    virtual ~ServiceBase() = default;
    // Drops the handles of one request.
    virtual void release_handles(RequestHandles &handles) { (void)handles; }
};

template <typename Interface>
class Service : public ServiceBase {
public:
    // The instance that serves a new channel: 0, or a negative code that refuses the channel.
    virtual int get_instance(Interface *&instance) = 0;
};

// Record sizes of a command; false for a command the interface does not have.
using FindMethod = bool (*)(uint32_t cmd, uint32_t *arg_size, uint32_t *result_size);
// Runs a command on the instance; result points at result_size zeroed bytes.
using Invoke = int32_t (*)(void *instance, uint32_t cmd, const uint8_t *args, uint8_t *result);

// Serves one pending message of the channel. Returns 0 after a whole success reply, 12 after
// a whole error reply (the channel stays open), or a negative code that closes the channel.
int handle_message(handle_t chan, ServiceBase &service, void *instance, FindMethod find, Invoke invoke);

// Channel callbacks; the port's private pointer is the Service<Interface> of the port.
template <typename Interface>
int on_connect(const struct tipc_port *port, handle_t chan, const struct uuid *peer, void **ctx) {
    (void)chan;
    (void)peer;
    assert(port->priv != nullptr);
    auto *service = static_cast<Service<Interface> *>(const_cast<void *>(port->priv));
    Interface *instance = nullptr;
    int rc = service->get_instance(instance);
    if (rc == 0)
        *ctx = instance;
    return rc;
}

template <typename Interface>
int on_message(const struct tipc_port *port, handle_t chan, void *ctx, FindMethod find, Invoke invoke) {
    assert(ctx != nullptr);
    assert(port->priv != nullptr);
    return handle_message(chan, *static_cast<Service<Interface> *>(const_cast<void *>(port->priv)), ctx, find, invoke);
}

template <typename Interface>
void on_channel_cleanup(void *ctx) {
    assert(ctx != nullptr);
    static_cast<Interface *>(ctx)->release_channel();
}

// Little-endian fields of the wire.
inline uint32_t get_u32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t get_u64(const uint8_t *p) { return uint64_t(get_u32(p)) | uint64_t(get_u32(p + 4)) << 32; }
inline void put_u32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline void put_u64(uint8_t *p, uint64_t v) {
    put_u32(p, uint32_t(v));
    put_u32(p + 4, uint32_t(v >> 32));
}

}  // namespace tidl
