// Test controls of the kernel services that answer in the simulated kernel:
// "com.android.trusty.kernel.smc", "com.android.trusty.kernel.cdt" and
// "com.android.trusty.kernel.handle_prot". trusty_sim::reset() restores their defaults (no flags,
// every power register off, not protected, every secure monitor call answering 0).
#pragma once

#include <cstdint>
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

// Display power registers of the secure monitor: lock (0x106) turns one on, unlock (0x105) off.
bool power_on(uint32_t reg);
void set_power_on(uint32_t reg, bool on);
// While held, lock requests for this register leave it off.
void hold_power_off(uint32_t reg, bool hold);
bool display_protected();
// Word 0 of the replies to this function id (0 by default). A protect or unprotect call answered
// with a non-zero word 0 leaves the protection as it was.
void set_smc_result(uint64_t function_id, uint64_t word0);

}  // namespace trusty_sim::kservices
