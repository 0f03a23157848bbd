// The IOtpMgr stub seen from a normal-world peer, serving a recording fake through a real port.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <otp_mgr/IOtpMgr_wire.h>
#include <trusty_sim/faults.h>
#include <trusty_sim/kernel.h>
#include <uapi/err.h>

#include "fake_otp_mgr.h"

using trusty_sim::App;
using trusty_sim::AppSpec;
using trusty_sim::Peer;

namespace {

constexpr char kPort[] = "com.android.trusty.otp_manager.tidl";
const uuid_t kServerUuid = trusty_sim::parse_uuid("5a4f2e1c-0000-4000-8000-00000000a001");

std::vector<uint8_t> le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Copies bytes because the offset may be unaligned. It assumes a little-endian host and at least 4
// bytes from at onwards.
uint32_t get32(const std::vector<uint8_t> &d, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, d.data() + at, 4);
    return v;
}

std::vector<uint8_t> request(uint32_t cmd, const std::vector<uint8_t> &args, uint32_t flags = 0) {
    std::vector<uint8_t> msg = le32(cmd);
    std::vector<uint8_t> f = le32(flags);
    msg.insert(msg.end(), f.begin(), f.end());
    msg.insert(msg.end(), args.begin(), args.end());
    return msg;
}

// A reply header has the shape of a request with zero flags and one 4-byte argument, so the same
// builder serves: command 0x0C with result 0 gives the words 0x0D, 0, 0.
std::vector<uint8_t> reply_header(uint32_t cmd, int32_t result) { return request(cmd | 1, le32(uint32_t(result))); }

// Consecutive values from 0x40 make a shifted or truncated copy visible; they stay distinct up to
// 256 bytes.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(0x40 + i);
    return v;
}

class OtpMgrStubTest : public ::testing::Test {
protected:
    // The application's entry captures this and uses fake_ while it runs, so the fixture must
    // outlive the application.
    void SetUp() override {
        trusty_sim::reset();
        app_ = std::make_unique<App>(
            AppSpec{"otp_stub", kServerUuid, {}, [this] { return serve_fake_otp_mgr(&fake_, kPort); }});
        peer_.emplace(Peer::normal_world());
        chan_ = peer_->connect(kPort);
        ASSERT_GE(chan_, 0);
    }

    // The application is stopped and destroyed before the members go away, since its thread may
    // still use fake_. The simulator is reset last, once no application or peer remains.
    void TearDown() override {
        peer_->close(chan_);
        app_->stop();
        app_.reset();
        peer_.reset();
        trusty_sim::reset();
    }

    std::vector<uint8_t> call(const std::vector<uint8_t> &msg) {
        trusty_sim::Reply reply = peer_->call(chan_, msg);
        EXPECT_GE(reply.rc, 0);
        return reply.data;
    }

    // Checks both halves of a silent refusal: the peer sees the hang-up, and no method was
    // reached.
    void expect_closed() {
        EXPECT_EQ(peer_->receive(chan_).rc, ERR_CHANNEL_CLOSED);
        EXPECT_TRUE(fake_.calls.empty());
    }

    FakeOtpMgrRecord fake_;
    std::unique_ptr<App> app_;
    std::optional<Peer> peer_;
    handle_t chan_ = INVALID_IPC_HANDLE;
};

// An empty record means the reply ends after its 12-byte header.
struct Success {
    uint32_t cmd;
    std::vector<uint8_t> record;
};

TEST_F(OtpMgrStubTest, EveryCommandWithExactArgumentsCallsItsMethodAndRepliesItsRecord) {
    const Success cases[] = {
        {IOTPMGR_READ_CHIP_ID, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
        {IOTPMGR_READ_ASB_STATUS, {1, 0}},
        {IOTPMGR_READ_CHECK_SOC_FUSE_CONDITION, {0x45, 0x02, 0x03, 0x00, 0x00, 0xB0, 0x00, 0x00}},
        {IOTPMGR_READ_FUSE_DEVINFO, {8, 7, 6, 5, 4, 3, 2, 1}},
        {IOTPMGR_READ_FUSE_CM_STATUS, {0xD4, 0xC3, 0xB2, 0xA1}},
        {IOTPMGR_CHECK_SW_CUSTOM_CONFIG1, {}},
        {IOTPMGR_WRITE_FUSE_BLACK_KEY, {}},
        {IOTPMGR_WRITE_ANTIRBK_NON_SECURE_AP, {}},
        {IOTPMGR_WRITE_ANTIRBK_SECURE_AP, {}},
        {IOTPMGR_WRITE_OTP_SW_BLOCK, {}},
        {IOTPMGR_WRITE_FUSE_CM_TEST_DONE, {}},
        {IOTPMGR_WRITE_FUSE_CM_PROVISION_DONE, {}},
        {IOTPMGR_WRITE_FUSE_CM_PROVISION_OK, {}},
        {IOTPMGR_WRITE_FUSE_DEVINFO, {}},
    };
    // A method added to the wire table without a case here fails to compile.
    static_assert(std::size(cases) == IOTPMGR_NUM_METHODS);
    for (const Success &c : cases) {
        SCOPED_TRACE(c.cmd);
        const iotpmgr_method *method = iotpmgr_find_method(c.cmd);
        ASSERT_NE(method, nullptr);
        fake_.calls.clear();
        // Commands are even, so adding 1 equals setting the response bit. The request's flags are
        // all ones while the reply's second word must be 0, which shows that flags are neither
        // checked nor echoed.
        std::vector<uint8_t> expected = request(c.cmd + 1, le32(0));
        expected.insert(expected.end(), c.record.begin(), c.record.end());
        EXPECT_EQ(call(request(c.cmd, pattern(method->arg_size), 0xFFFFFFFF)), expected);
        EXPECT_EQ(fake_.calls, std::vector<std::string>{method->name});
    }
}

TEST_F(OtpMgrStubTest, ArgumentRecordsAreDecodedLittleEndianAndExtraBytesIgnored) {
    std::vector<uint8_t> black_key = pattern(48);
    std::vector<uint8_t> crc = {0x78, 0x56, 0x34, 0x12};
    black_key.insert(black_key.end(), crc.begin(), crc.end());
    // The record is 52 bytes, so the 0xEE bytes must reach neither the recorded key and binding
    // nor the crc.
    black_key.resize(60, 0xEE);  // 8 bytes past the record
    EXPECT_EQ(call(request(IOTPMGR_WRITE_FUSE_BLACK_KEY, black_key)), reply_header(0x0C, 0));
    EXPECT_EQ(fake_.bytes, pattern(48));
    EXPECT_EQ(fake_.crc, 0x12345678u);

    EXPECT_EQ(call(request(IOTPMGR_CHECK_SW_CUSTOM_CONFIG1, pattern(40))), reply_header(0x0A, 0));
    EXPECT_EQ(fake_.bytes, pattern(32));

    // Eight bytes encode 0x8000000000001234, low byte first; the ninth, 0xFF, is surplus and must
    // be ignored.
    std::vector<uint8_t> devinfo = {0x34, 0x12, 0, 0, 0, 0, 0, 0x80, 0xFF};
    EXPECT_EQ(call(request(IOTPMGR_WRITE_FUSE_DEVINFO, devinfo)), reply_header(0x1A, 0));
    EXPECT_EQ(fake_.devinfo, 0x8000000000001234ull);
}

TEST_F(OtpMgrStubTest, ShortArgumentRecordIsRefusedWithBadLenAndTheChannelStaysOpen) {
    for (const iotpmgr_method &method : IOTPMGR_METHODS) {
        SCOPED_TRACE(method.name);
        // One byte short of each record: 51 for the black key, and none at all for methods that
        // carry only the placeholder.
        EXPECT_EQ(call(request(method.cmd, pattern(method.arg_size - 1))), reply_header(method.cmd, ERR_BAD_LEN));
    }
    EXPECT_TRUE(fake_.calls.empty());
    // A valid request on the same channel proves that the refusals left it open.
    EXPECT_EQ(call(request(IOTPMGR_WRITE_OTP_SW_BLOCK, {0})), reply_header(0x12, 0));
}

TEST_F(OtpMgrStubTest, RefusalOfAShortRecordLeavesTheQueueFreeForTheNextRequest) {
    // The queue holds one message: a request sent the moment the refusal arrives must find its
    // slot free, so the refused message is released before the refusal goes out.
    for (int i = 0; i < 200; ++i) {
        trusty_sim::Reply reply = peer_->call(chan_, request(IOTPMGR_READ_CHIP_ID, {}));
        // On success rc is the number of bytes received, here the 12-byte header. The loop repeats
        // because a slot released too late would fail only on some timings.
        ASSERT_EQ(reply.rc, int32_t(IOTPMGR_RESP_HDR_SIZE)) << "request " << i;
        ASSERT_EQ(reply.data, reply_header(0x00, ERR_BAD_LEN));
    }
}

TEST_F(OtpMgrStubTest, UnknownCommandsAreAnsweredCmdUnknownAndTheChannelStaysOpen) {
    // Covers odd values, the first even value past the last command 0x1A, and the top of the
    // range. An odd command already has the response bit, so 0x01 is answered as 0x01.
    for (uint32_t cmd : {0x01u, 0x03u, 0x19u, 0x1Bu, 0x1Cu, 0x1Eu, 0x100u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(cmd);
        EXPECT_EQ(call(request(cmd, pattern(60))), reply_header(cmd, ERR_CMD_UNKNOWN));
    }
    EXPECT_TRUE(fake_.calls.empty());
    // The 12-byte header plus the 4-byte status record.
    EXPECT_EQ(call(request(IOTPMGR_READ_FUSE_CM_STATUS, {0})).size(), 16u);
}

TEST_F(OtpMgrStubTest, MethodFailureSendsOnlyTheHeaderEvenForReads) {
    // A negative platform code, a fuse manager code and a large positive code all count as
    // failure, so even read methods send no record.
    for (int32_t result : {ERR_BAD_STATE, 531, 0x30254}) {
        fake_.result = result;
        EXPECT_EQ(call(request(IOTPMGR_READ_CHIP_ID, {0})), reply_header(0x00, result));
        EXPECT_EQ(call(request(IOTPMGR_READ_ASB_STATUS, {0})), reply_header(0x02, result));
        EXPECT_EQ(call(request(IOTPMGR_WRITE_FUSE_DEVINFO, pattern(8))), reply_header(0x1A, result));
    }
}

TEST_F(OtpMgrStubTest, OutputsAMethodLeavesUnwrittenReachThePeerAsZeros) {
    fake_.fill_outputs = false;
    std::vector<uint8_t> reply = call(request(IOTPMGR_READ_CHECK_SOC_FUSE_CONDITION, {0}));
    ASSERT_EQ(reply.size(), 20u);
    // The record after the header is zero because the stub clears its output variables before
    // calling the method.
    EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 12, reply.end()), std::vector<uint8_t>(8, 0));
    reply = call(request(IOTPMGR_READ_CHIP_ID, {0}));
    ASSERT_EQ(reply.size(), 20u);
    EXPECT_EQ(get32(reply, 12) | get32(reply, 16), 0u);
}

TEST_F(OtpMgrStubTest, HeaderShorterThanEightBytesClosesTheChannelWithoutReply) {
    // Four bytes cannot hold the command and flags words, so there is no complete header to
    // answer.
    ASSERT_GE(peer_->send(chan_, std::vector<uint8_t>{0, 0, 0, 0}), 0);
    expect_closed();
}

TEST_F(OtpMgrStubTest, RequestWithoutPlaceholderIsBadLen) {
    EXPECT_EQ(call(request(IOTPMGR_READ_CHIP_ID, {})), reply_header(0x00, ERR_BAD_LEN));
    EXPECT_TRUE(fake_.calls.empty());
}

// skip lets that many matching calls succeed before the fault hits; short_by cuts bytes off a
// transfer.
struct TransportFault {
    const char *what;
    trusty_sim::Op op;
    int32_t code;
    uint32_t short_by;
    int skip;
};

TEST_F(OtpMgrStubTest, TransportFailuresCloseTheChannel) {
    using trusty_sim::Op;
    // The header and the arguments are read by separate read_msg calls, so skip 1 lets the header
    // through and fails the argument read.
    const TransportFault cases[] = {
        {"get_msg fails", Op::get_msg, ERR_IO, 0, 0},
        {"header read fails", Op::read_msg, ERR_IO, 0, 0},
        {"argument read fails", Op::read_msg, ERR_IO, 0, 1},
        {"reply cut short", Op::send_msg, ERR_GENERIC, 1, 0},
        {"reply send fails", Op::send_msg, ERR_NO_MEMORY, 0, 0},
    };
    for (const TransportFault &c : cases) {
        SCOPED_TRACE(c.what);
        trusty_sim::Fault fault;
        fault.op = c.op;
        fault.code = c.code;
        fault.short_by = c.short_by;
        fault.skip = c.skip;
        // Limits the fault to the server's calls; otherwise the peer's own send or receive could
        // consume it.
        fault.caller = kServerUuid;
        trusty_sim::inject(fault);
        ASSERT_GE(peer_->send(chan_, request(IOTPMGR_WRITE_FUSE_CM_TEST_DONE, {0})), 0);
        trusty_sim::Reply reply = peer_->receive(chan_);
        // A reply cut by one byte still reaches the peer as a message, so the hang-up shows only
        // on the second receive.
        if (c.short_by != 0)
            reply = peer_->receive(chan_);  // the partial reply, then the hang-up
        EXPECT_EQ(reply.rc, ERR_CHANNEL_CLOSED);
        // Faults are cleared before reconnecting so that none carries over to the next case. The
        // old handle is closed first because the server accepts one channel at a time, and
        // TearDown closes the last one.
        trusty_sim::clear_faults();
        peer_->close(chan_);
        chan_ = peer_->connect(kPort);
        ASSERT_GE(chan_, 0);
    }
}

}  // namespace
