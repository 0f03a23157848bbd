// Stand-in kernel call of the service library: admit only these trusted applications to a port.
// The kernel checks it at connect, so a refused peer's connect fails with ERR_ACCESS_DENIED.
#pragma once

#include "trusty_sim/api.h"

namespace trusty_sim {

int restrict_port(handle_t port, const struct uuid *const *uuids, uint32_t uuid_num);

}  // namespace trusty_sim
