// The echo service, written as a trusted application is.
#include "lib/tipc/tipc_srv.h"

namespace trusty_echo_app {
// echo_app_host.cpp repeats these declarations, so a changed signature must be changed in both
// files.
int echo_main();
int *callback_counters();
const struct uuid *allow_list_entry(int i);
}  // namespace trusty_echo_app

namespace {

// The host side copies these into Seen by position, so the order must match its fields.
int g_counters[3];  // connects, disconnects, cleanups

const struct uuid kAllowed = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xa1}};
const struct uuid kRefused = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xb2}};
// The host side takes entry 0 as the allowed peer and entry 1 as the refused one; the count in
// kTaAcl must match too.
const struct uuid *kAllowList[] = {&kAllowed, &kRefused};

int on_connect(const tipc_port *, handle_t, const uuid *peer, void **ctx) {
    // Counted before the decision, so refused peers are included.
    ++g_counters[0];
    *ctx = g_counters;
    return peer->clock_seq_and_node[7] == 0xb2 ? ERR_ACCESS_DENIED : 0;
}

int on_message(const tipc_port *, handle_t chan, void *) {
    uint8_t buf[256];
    // The minimum of 1 turns an empty message into an error, so buf[0] is read only when it was
    // received. The buffer matches the 256-byte message limit of the ports.
    int n = tipc_recv1(chan, 1, buf, sizeof buf);
    if (n < 0 || buf[0] == 0xEE) {
        return ERR_GENERIC;
    }
    return tipc_send1(chan, buf, static_cast<size_t>(n)) < 0 ? ERR_GENERIC : 0;
}

void on_disconnect(const tipc_port *, handle_t, void *) { ++g_counters[1]; }
void on_cleanup(void *) { ++g_counters[2]; }

const tipc_srv_ops kOps = {on_connect, on_message, on_disconnect, on_cleanup};
const tipc_port_acl kTaAcl = {IPC_PORT_ALLOW_TA_CONNECT, 2, kAllowList, nullptr};
const tipc_port_acl kAnyAcl = {IPC_PORT_ALLOW_TA_CONNECT | IPC_PORT_ALLOW_NS_CONNECT, 0, nullptr, nullptr};
const tipc_port kPorts[] = {
    {"com.android.trusty.test.echo", 256, 1, &kTaAcl, nullptr},
    {"com.android.trusty.test.echo.any", 256, 1, &kAnyAcl, nullptr},
};

}  // namespace

namespace trusty_echo_app {

int *callback_counters() { return g_counters; }
const struct uuid *allow_list_entry(int i) { return kAllowList[i]; }

int echo_main() {
    // Starts the counts afresh on each run of the application.
    g_counters[0] = g_counters[1] = g_counters[2] = 0;
    tipc_hset *hset = tipc_hset_create();
    if (IS_ERR(hset)) {
        return static_cast<int>(PTR_ERR(hset));
    }
    int rc = tipc_add_service(hset, kPorts, 2, 1, &kOps);
    return rc != 0 ? rc : tipc_run_event_loop(hset);
}

}  // namespace trusty_echo_app
