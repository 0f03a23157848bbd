// Host side of "com.android.trusty.kernel.smc": the service reads each request record as one
// secure monitor call and hands it to the handler attached for its function id, as register
// accesses go to the RegisterModel at their address. What a call does is the handler's business.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

namespace trusty_sim {

// The request record: function id, then three arguments.
struct SmcCall {
    uint64_t function_id;
    std::array<uint64_t, 3> args;
};

// The four words of the reply record.
using SmcReply = std::array<uint64_t, 4>;

// Word 0 of the reply to a call nobody answers, or to a request that is not one call record.
constexpr uint64_t kSmcUnknown = ~uint64_t{0};

class SmcHandler {
public:
    virtual ~SmcHandler() = default;
    // Runs on the caller's thread, under the kernel lock: it must not call into the kernel.
    virtual SmcReply call(const SmcCall &call) = 0;
};

// The handler answers every call of these function ids until it is detached or the kernel is
// reset. A function id has at most one handler.
void attach_smc_handler(std::initializer_list<uint64_t> function_ids, SmcHandler *handler);
void detach_smc_handler(SmcHandler *handler);

}  // namespace trusty_sim
