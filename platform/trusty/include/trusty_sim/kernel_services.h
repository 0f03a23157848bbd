// Test controls of the kernel services that answer in the simulated kernel:
// "com.android.trusty.kernel.smc", "com.android.trusty.kernel.cdt" and
// "com.android.trusty.kernel.handle_prot". trusty_sim::reset() restores their defaults (no flags,
// no secure monitor call answered: see trusty_sim/smc_handler.h for what answers them).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace trusty_sim::kservices {

enum class Service { smc, cdt, handle_prot };

struct Request {
    std::vector<uint8_t> data;
    size_t num_handles = 0;
};

// Every request the service received since the reset, in order, as on the wire.
std::vector<Request> requests(Service s);
// The next request is answered with exactly these bytes instead of the service's own reply.
void script_reply(Service s, std::vector<uint8_t> reply);
// The next request is not answered: the service hangs up the channel.
void script_hangup(Service s);

// Configuration flags (what the device description holds).
void set_flag(uint32_t flag, uint64_t value);
void remove_flag(uint32_t flag);  // asking for it then answers ERR_NOT_FOUND
// Requests for this flag are answered with this non-zero status (an 8-byte reply).
void set_flag_status(uint32_t flag, int32_t status);
// The value the device description holds for a flag (as models of the board read it), if any.
std::optional<uint64_t> flag(uint32_t flag);

}  // namespace trusty_sim::kservices
