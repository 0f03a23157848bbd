/*
 * Runs the echo application on the simulated kernel and checks the service library from the
 * clients' side: who may connect, how many channels are open at once, which callbacks run when a
 * channel ends, and what the event loop returns. start() waits until the application is idle, so
 * its ports exist before a peer connects. The application runs alongside the test, so wait_idle
 * comes before the callback counters of seen() are read. Tests that inject a fault do so before
 * they construct the App, because the fault has to meet its first wait or allocation.
 */
#include <gtest/gtest.h>

#include "echo_app.h"
#include "trusty_sim/faults.h"
#include "trusty_sim/kernel.h"

namespace {

using trusty_sim::App;
using trusty_sim::Peer;

const char kTaPort[] = "com.android.trusty.test.echo";
const char kAnyPort[] = "com.android.trusty.test.echo.any";
const std::vector<uint8_t> kHello = {'h', 'i'};

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override { trusty_sim::reset(); }
    // The application goes first, since it runs on the kernel state that reset clears.
    void TearDown() override {
        app.reset();
        trusty_sim::reset();
    }
    void start() {
        app = std::make_unique<App>(trusty_echo_app::spec());
        app->wait_idle();
    }
    std::unique_ptr<App> app;
};

// Peers outside the access record fail in connect itself and get no handle. A connection refused
// by the application's callback looks different: connect succeeds and the channel is then hung up.
TEST_F(ServiceTest, AccessRecordAdmitsOnlyTheListedApplications) {
    start();
    Peer allowed = Peer::trusted_app(trusty_echo_app::kAllowedPeer);
    Peer stranger = Peer::trusted_app(trusty_sim::parse_uuid("00000000-0000-0000-0000-0000000000ff"));
    Peer nw = Peer::normal_world();
    EXPECT_EQ(stranger.connect(kTaPort), ERR_ACCESS_DENIED);
    EXPECT_EQ(nw.connect(kTaPort), ERR_ACCESS_DENIED);
    handle_t c = allowed.connect(kTaPort);
    ASSERT_GT(c, 0);
    EXPECT_EQ(allowed.call(c, kHello).data, kHello);
}

// This peer passes the access record, so connect gives a handle, and the connect callback then
// refuses it. The library closes such a channel before counting it, hence one connect and no
// cleanup.
TEST_F(ServiceTest, RefusedConnectionIsHungUpAndNeverCleanedUpAsAChannel) {
    start();
    Peer refused = Peer::trusted_app(trusty_echo_app::kRefusedPeer);
    handle_t c = refused.connect(kTaPort);
    ASSERT_GT(c, 0);
    EXPECT_EQ(refused.receive(c).rc, ERR_CHANNEL_CLOSED);
    app->wait_idle();
    EXPECT_EQ(trusty_echo_app::seen().connects, 1);
    EXPECT_EQ(trusty_echo_app::seen().cleanups, 0);
}

TEST_F(ServiceTest, ChannelLimitHoldsFurtherClientsUntilAChannelCloses) {
    start();
    Peer first = Peer::normal_world("first");
    Peer second = Peer::normal_world("second");
    handle_t c1 = first.connect(kAnyPort);
    ASSERT_EQ(first.call(c1, kHello).data, kHello);
    handle_t c2 = second.connect(kAnyPort);
    // The send succeeds with the 2 bytes of kHello although the application has not accepted the
    // connection. The message waits in the channel and is answered once the first client's close
    // frees the place.
    ASSERT_EQ(second.send(c2, kHello), 2);
    app->wait_idle();
    EXPECT_EQ(trusty_echo_app::seen().connects, 1);  // the second waits
    first.close(c1);
    EXPECT_EQ(second.receive(c2).data, kHello);
    app->wait_idle();
    EXPECT_EQ(trusty_echo_app::seen().disconnects, 1);
    EXPECT_EQ(trusty_echo_app::seen().cleanups, 1);
}

// The byte 0xEE is expected to make the message callback fail. The library then closes the channel
// itself, and the disconnect callback belongs to hang-ups by the peer, so only the cleanup is
// counted.
TEST_F(ServiceTest, FailingMessageClosesTheChannelWithoutDisconnectCallback) {
    start();
    Peer nw = Peer::normal_world();
    handle_t c = nw.connect(kAnyPort);
    EXPECT_EQ(nw.call(c, std::vector<uint8_t>{0xEE}).rc, ERR_CHANNEL_CLOSED);
    app->wait_idle();
    EXPECT_EQ(trusty_echo_app::seen().disconnects, 0);
    EXPECT_EQ(trusty_echo_app::seen().cleanups, 1);
}

// A timed wait for idleness settles once the request is answered, and gives up on an identity
// that is never blocked (one acting from the waiting thread).
TEST_F(ServiceTest, TimedIdleWaitSettlesAfterTheAnswerOrGivesUpOnABusyIdentity) {
    start();
    Peer nw = Peer::normal_world();
    handle_t c = nw.connect(kAnyPort);
    ASSERT_EQ(nw.send(c, kHello), 2);
    const trusty_sim::Process *app_only[] = {app->process()};
    EXPECT_TRUE(trusty_sim::wait_idle_for(app_only, std::chrono::seconds(10)));
    uevent ev{};
    // A zero timeout is enough because the application settled first, so its answer must already
    // be queued.
    EXPECT_EQ(nw.run([&] { return trusty::wait(c, &ev, 0); }), NO_ERROR);
    EXPECT_EQ(ev.event, static_cast<uint32_t>(IPC_HANDLE_POLL_MSG));
    const trusty_sim::Process *with_busy[] = {app->process(), nw.process()};
    EXPECT_FALSE(trusty_sim::wait_idle_for(with_busy, std::chrono::milliseconds(20)));
}

TEST_F(ServiceTest, EventLoopReturnsTheFirstFailedWait) {
    // The fault is bound to the application's identity, so waits of other callers do not use it
    // up.
    trusty_sim::inject({.op = trusty_sim::Op::wait, .code = ERR_BAD_STATE, .caller = trusty_echo_app::spec().uuid});
    App echo(trusty_echo_app::spec());
    EXPECT_EQ(echo.join(), ERR_BAD_STATE);
}

TEST_F(ServiceTest, StoppedApplicationReturnsAndItsPortsGo) {
    start();
    EXPECT_EQ(app->stop(), ERR_CANCELLED);
    EXPECT_EQ(Peer::normal_world().connect(kAnyPort, false), ERR_NOT_FOUND);
}

TEST_F(ServiceTest, HandleSetRecordAllocationFailureIsNoMemory) {
    // The first allocation that asks for a fault is the handle set's record, so the application
    // ends with that error before it has a service.
    trusty_sim::inject({.op = trusty_sim::Op::alloc});
    App echo(trusty_echo_app::spec());
    EXPECT_EQ(echo.join(), ERR_NO_MEMORY);
}

}  // namespace
