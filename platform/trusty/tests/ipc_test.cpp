/*
 * Exercises ports, channels, messages, handle sets and fault injection between simulated
 * identities. A test opens a port as the server, connects as the normal world or as the client
 * application, accepts the connection and takes messages through get_msg, read_msg and put_msg.
 * Handles are looked up in the calling identity's table, so a call goes through Peer::run or a
 * Peer::Scope of the identity that owns the handle. Messages can be queued before the server
 * accepts, which lets a test play both ends one after the other.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "trusty_sim/api.h"
#include "trusty_sim/faults.h"
#include "trusty_sim/kernel.h"

namespace {

using trusty_sim::Peer;

const uuid_t kServerUuid = trusty_sim::parse_uuid("11111111-2222-3333-4444-555555555555");
const uuid_t kClientUuid = trusty_sim::parse_uuid("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");

class IpcTest : public ::testing::Test {
protected:
    void SetUp() override { trusty_sim::reset(); }
    void TearDown() override { trusty_sim::reset(); }

    // Creates the port as the server, so the returned handle is valid for that identity.
    handle_t make_port(const char *name, uint32_t queue, size_t max, uint32_t flags) {
        return server.run([&] { return trusty::port_create(name, queue, max, flags); });
    }
    // For tests that do not care who connected: the peer's uuid is dropped.
    handle_t accept_one(handle_t port) {
        return server.run([&] {
            uuid_t peer{};
            return trusty::accept(port, &peer);
        });
    }

    Peer server = Peer::trusted_app(kServerUuid, {}, "server");
    Peer nw = Peer::normal_world();
    Peer ta = Peer::trusted_app(kClientUuid, {}, "client");
};

TEST_F(IpcTest, PortFlagsDecideWhichWorldMayConnect) {
    make_port("ta.only", 1, 64, IPC_PORT_ALLOW_TA_CONNECT);
    make_port("ns.only", 1, 64, IPC_PORT_ALLOW_NS_CONNECT);
    // The normal world is refused at a port open to applications, and the next line checks the
    // reverse. Each port then accepts the side it allows.
    EXPECT_EQ(nw.connect("ta.only"), ERR_ACCESS_DENIED);
    EXPECT_EQ(ta.connect("ns.only"), ERR_ACCESS_DENIED);
    EXPECT_GT(ta.connect("ta.only"), 0);
    EXPECT_GT(nw.connect("ns.only"), 0);
    EXPECT_EQ(nw.connect("no.such.port", false), ERR_NOT_FOUND);
}

TEST_F(IpcTest, AcceptedChannelNamesTheConnectingIdentity) {
    handle_t port = make_port("p", 1, 64, IPC_PORT_ALLOW_TA_CONNECT);
    ASSERT_GT(ta.connect("p"), 0);
    uuid_t peer{};
    handle_t chan = server.run([&] { return trusty::accept(port, &peer); });
    EXPECT_GT(chan, 0);
    EXPECT_TRUE(trusty_sim::uuid_equal(peer, kClientUuid));
}

TEST_F(IpcTest, QueueHoldsAsManyMessagesAsThePortAllowsAndNoLargerOnes) {
    // Room for two messages of at most 8 bytes: nine bytes are too big whatever the queue holds,
    // and the third message of four bytes finds no slot.
    handle_t port = make_port("p", 2, 8, IPC_PORT_ALLOW_NS_CONNECT);
    handle_t c = nw.connect("p");
    const uint8_t nine[9] = {};
    const uint8_t four[4] = {1, 2, 3, 4};
    EXPECT_EQ(nw.send(c, nine), ERR_TOO_BIG);
    EXPECT_EQ(nw.send(c, four), 4);
    EXPECT_EQ(nw.send(c, four), 4);
    EXPECT_EQ(nw.send(c, four), ERR_NOT_ENOUGH_BUFFER);

    handle_t s = accept_one(port);
    Peer::Scope scope = server.bind();
    ipc_msg_info info{};
    ASSERT_EQ(trusty::get_msg(s, &info), 0);
    EXPECT_EQ(info.len, 4u);
    // Retrieved but not released: the slot stays taken.
    EXPECT_EQ(nw.send(c, four), ERR_NOT_ENOUGH_BUFFER);
    ASSERT_EQ(trusty::put_msg(s, info.id), 0);
    EXPECT_EQ(nw.send(c, four), 4);
    // The id ended with the first release, so a second one is refused.
    EXPECT_EQ(trusty::put_msg(s, info.id), ERR_INVALID_ARGS);
}

TEST_F(IpcTest, MessageIsReadAtAnyOffsetUntilReleased) {
    handle_t port = make_port("p", 1, 64, IPC_PORT_ALLOW_NS_CONNECT);
    handle_t c = nw.connect("p");
    const uint8_t data[6] = {10, 11, 12, 13, 14, 15};
    ASSERT_EQ(nw.send(c, data), 6);
    handle_t s = accept_one(port);
    Peer::Scope scope = server.bind();
    uevent ev{};
    ASSERT_EQ(trusty::wait(s, &ev, INFINITE_TIME), 0);
    EXPECT_EQ(ev.event & IPC_HANDLE_POLL_MSG, IPC_HANDLE_POLL_MSG);
    ipc_msg_info info{};
    ASSERT_EQ(trusty::get_msg(s, &info), 0);
    // get_msg hands a message out once; the second call finds nothing new even though the first
    // message is not yet released.
    EXPECT_EQ(trusty::get_msg(s, &info), ERR_NO_MSG);

    uint8_t a[2] = {};
    uint8_t b[8] = {};
    iovec iov[2] = {{a, sizeof a}, {b, sizeof b}};
    ipc_msg msg{2, iov, 0, nullptr};
    // From offset 3, three of the six bytes remain: 13 and 14 fill a, and 15 goes to the start of
    // b.
    EXPECT_EQ(trusty::read_msg(s, info.id, 3, &msg), 3);
    EXPECT_EQ(a[0], 13);
    EXPECT_EQ(a[1], 14);
    EXPECT_EQ(b[0], 15);
    // Reading does not consume the message: the same id delivers all six bytes again, two into a
    // and four into b.
    EXPECT_EQ(trusty::read_msg(s, info.id, 0, &msg), 6);
    // Offset 7 lies beyond the six-byte message.
    EXPECT_EQ(trusty::read_msg(s, info.id, 7, &msg), ERR_INVALID_ARGS);
    ASSERT_EQ(trusty::put_msg(s, info.id), 0);
    EXPECT_EQ(trusty::read_msg(s, info.id, 0, &msg), ERR_INVALID_ARGS);
    // A timeout of 0 polls, and after the release nothing is pending.
    EXPECT_EQ(trusty::wait(s, &ev, 0), ERR_TIMED_OUT);
}

TEST_F(IpcTest, PassedMemoryHandleReachesTheSameMemoryAndOutlivesTheSendersCopy) {
    handle_t port = make_port("p", 1, 64, IPC_PORT_ALLOW_NS_CONNECT);
    handle_t c = nw.connect("p");
    handle_t mem = nw.create_memory(4096);
    auto *nw_view =
        static_cast<uint8_t *>(nw.run([&] { return trusty::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, 0, mem, 0); }));
    ASSERT_NE(nw_view, MAP_FAILED);
    std::strcpy(reinterpret_cast<char *>(nw_view), "frame");
    const uint8_t tag[1] = {7};
    const handle_t attached[1] = {mem};
    ASSERT_EQ(nw.send(c, tag, attached), 1);
    // The sender gives up its view and its handle while the message is still queued, so the memory
    // must be kept alive by the message until the server reads it.
    nw.run([&] { return trusty::munmap(nw_view, 4096); });
    ASSERT_EQ(nw.close(mem), 0);

    handle_t s = accept_one(port);
    Peer::Scope scope = server.bind();
    ipc_msg_info info{};
    ASSERT_EQ(trusty::get_msg(s, &info), 0);
    EXPECT_EQ(info.num_handles, 1u);
    uint8_t byte = 0;
    handle_t got = INVALID_IPC_HANDLE;
    iovec iov{&byte, 1};
    ipc_msg msg{1, &iov, 1, &got};
    // The return value counts data bytes, not handles. The handle arrives in got and is valid in
    // the server's table, where the mmap below uses it.
    ASSERT_EQ(trusty::read_msg(s, info.id, 0, &msg), 1);
    trusty::put_msg(s, info.id);
    ASSERT_GT(got, 0);
    auto *view = static_cast<char *>(trusty::mmap(nullptr, 4096, PROT_READ, 0, got, 0));
    ASSERT_NE(view, MAP_FAILED);
    // The text was written through the sender's view before sending, so finding it shows that
    // memory is shared rather than recreated.
    EXPECT_STREQ(view, "frame");
    EXPECT_EQ(trusty::munmap(view, 4096), 0);
}

TEST_F(IpcTest, ClosingOneEndHangsUpTheOther) {
    handle_t port = make_port("p", 1, 64, IPC_PORT_ALLOW_NS_CONNECT);
    handle_t c = nw.connect("p");
    handle_t s = accept_one(port);
    ASSERT_EQ(server.close(s), 0);
    nw.run([&] {
        uevent ev{};
        // The client did nothing to its own end; the hang-up comes from the server's close.
        EXPECT_EQ(trusty::wait(c, &ev, INFINITE_TIME), 0);
        EXPECT_EQ(ev.event & IPC_HANDLE_POLL_HUP, IPC_HANDLE_POLL_HUP);
        return 0;
    });
    const uint8_t one[1] = {1};
    EXPECT_EQ(nw.send(c, one), ERR_CHANNEL_CLOSED);
    // The handle left the server's table with the first close.
    EXPECT_EQ(server.close(s), ERR_BAD_HANDLE);
}

TEST_F(IpcTest, HandleSetReportsEachReadyHandleWithItsCookie) {
    handle_t p1 = make_port("p1", 1, 64, IPC_PORT_ALLOW_NS_CONNECT);
    handle_t p2 = make_port("p2", 1, 64, IPC_PORT_ALLOW_NS_CONNECT);
    int tag1 = 1;
    int tag2 = 2;
    Peer::Scope scope = server.bind();
    handle_t set = trusty::handle_set_create();
    // The cookies are the addresses of the two tags, so a reported cookie shows which entry of the
    // set it came from.
    uevent e1{p1, IPC_HANDLE_POLL_READY, &tag1};
    uevent e2{p2, IPC_HANDLE_POLL_READY, &tag2};
    ASSERT_EQ(trusty::handle_set_ctrl(set, HSET_ADD, &e1), 0);
    ASSERT_EQ(trusty::handle_set_ctrl(set, HSET_ADD, &e2), 0);
    // A handle can be in the set once; the failed add leaves the earlier entry in place.
    EXPECT_EQ(trusty::handle_set_ctrl(set, HSET_ADD, &e2), ERR_ALREADY_EXISTS);
    nw.connect("p1");
    nw.connect("p2");
    uevent a{};
    uevent b{};
    ASSERT_EQ(trusty::wait(set, &a, INFINITE_TIME), 0);
    uuid_t peer{};
    // Accepting the connection ends this port's readiness, so the next wait reports the other
    // port.
    trusty::accept(a.handle, &peer);
    ASSERT_EQ(trusty::wait(set, &b, INFINITE_TIME), 0);
    trusty::accept(b.handle, &peer);
    EXPECT_NE(a.handle, b.handle);
    // The test does not assume which port is reported first, so the expected tag is picked by the
    // returned handle.
    EXPECT_EQ(a.cookie, a.handle == p1 ? static_cast<void *>(&tag1) : static_cast<void *>(&tag2));
    // Both connections have been accepted, so nothing in the set is ready.
    EXPECT_EQ(trusty::wait(set, &a, 0), ERR_TIMED_OUT);
    // A closed handle leaves the set.
    trusty::close(p1);
    EXPECT_EQ(trusty::handle_set_ctrl(set, HSET_DEL, &e1), ERR_BAD_HANDLE);
}

TEST_F(IpcTest, InjectedFaultsHitOnlyTheMatchingCalls) {
    make_port("p", 1, 64, IPC_PORT_ALLOW_TA_CONNECT | IPC_PORT_ALLOW_NS_CONNECT);
    // The fault matches connects to "p" by the client application. skip = 1 lets the first of
    // those through, and the normal world's connect does not count towards it.
    trusty_sim::inject(
        {.op = trusty_sim::Op::connect, .code = ERR_BUSY, .port = "p", .caller = kClientUuid, .skip = 1});
    EXPECT_GT(ta.connect("p"), 0);         // skipped
    EXPECT_GT(nw.connect("p"), 0);         // another caller
    EXPECT_EQ(ta.connect("p"), ERR_BUSY);  // hit
    EXPECT_GT(ta.connect("p"), 0);         // used up

    // Instead of an error code, this fault shortens the transfer: five bytes less three are
    // reported as 2.
    trusty_sim::inject({.op = trusty_sim::Op::send_msg, .short_by = 3});
    handle_t c = nw.connect("p");
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(nw.send(c, data), 2);
}

}  // namespace
