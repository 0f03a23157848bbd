// Stand-in kernel call of the platform libraries: release per-application state when the
// application ends, as the device does with everything a finished application held.
#pragma once

namespace trusty_sim {

// Runs fn(arg) on the application's thread after its entry has returned (or when a peer
// identity is destroyed), most recent first. 0, or ERR_BAD_STATE without an identity.
int at_app_exit(void (*fn)(void *), void *arg);

}  // namespace trusty_sim
