/*
 * Checks that std::exit in one simulated application ends the whole process while another is still
 * blocked in the kernel. The waiter waits on a port that nobody connects to; the quitter accepts a
 * connection, waits for a message and exits with code 3. EXPECT_EXIT runs the scene in a child
 * process, so the test program itself survives.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "trusty_sim/kernel.h"
#include "uapi/err.h"

namespace {

using trusty_sim::App;
using trusty_sim::Peer;

// Blocks in the kernel for good.
int waiter_main() {
    handle_t port = trusty::port_create("test.exit.waiter", 1, 16, IPC_PORT_ALLOW_NS_CONNECT);
    uevent ev{};
    return trusty::wait(port, &ev, INFINITE_TIME);
}

// Ends the whole process, as an application's exit() does on the host, at its first message.
int quitter_main() {
    handle_t port = trusty::port_create("test.exit.quitter", 1, 16, IPC_PORT_ALLOW_NS_CONNECT);
    uevent ev{};
    // This wait ends with the connection, the one on chan with the message.
    trusty::wait(port, &ev, INFINITE_TIME);
    uuid_t peer{};
    handle_t chan = trusty::accept(port, &peer);
    trusty::wait(chan, &ev, INFINITE_TIME);
    std::exit(3);
}

TEST(AppExitTest, ExitOfAnApplicationEndsTheProcessWhileOtherThreadsWaitInTheKernel) {
    EXPECT_EXIT(
        {
            trusty_sim::reset();
            App waiter({"waiter", {}, {}, waiter_main});
            waiter.wait_idle();
            App quitter({"quitter", {}, {}, quitter_main});
            Peer nw = Peer::normal_world();
            handle_t chan = nw.connect("test.exit.quitter");
            const uint8_t one[1] = {1};
            nw.send(chan, one);
            nw.receive(chan);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
