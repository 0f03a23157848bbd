// Host side of the echo application: its spec and its counters.
#include "echo_app.h"

namespace trusty_echo_app {

int echo_main();
int *callback_counters();
const struct uuid *allow_list_entry(int i);

const uuid_t kAllowedPeer = *allow_list_entry(0);
const uuid_t kRefusedPeer = *allow_list_entry(1);

Seen seen() {
    int *c = callback_counters();
    return Seen{c[0], c[1], c[2]};
}

trusty_sim::AppSpec spec() {
    return trusty_sim::AppSpec{"echo", trusty_sim::parse_uuid("5eed0000-0000-4000-8000-00000000ec40"), {}, echo_main};
}

}  // namespace trusty_echo_app
