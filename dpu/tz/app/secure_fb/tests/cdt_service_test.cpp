/*
 * Checks the flag-read client against a simulated kernel service, from the bytes it sends to the
 * errors it reports. A test first gives the simulator a flag value, a status, a raw reply or an
 * injected fault, then calls get(), which passes the fixture's value as the output. It then
 * compares the return code, that output and the exact log lines, and in several tests the handle
 * count. Value is not refilled between the cases of a loop, so a case that wrote to it would also
 * upset the cases after it.
 */
#include <functional>

#include "cdt_service.h"
#include "client_fixture.h"

namespace {

// Start value of the output. It differs from the flag values set in these tests, so finding it
// after a call shows that the output was not written.
constexpr uint64_t kUntouched = 0xDEADBEEFull;

class CdtServiceTest : public ClientTest {
protected:
    int get(uint32_t flag) { return cdt_service_get_flag(flag, &value); }
    uint64_t value = kUntouched;
};

TEST_F(CdtServiceTest, ReadsAFlagWithOneTwelveByteRequest) {
    // Both 32-bit halves are nonzero, so a client that kept only the low word of the 8-byte value
    // would fail here.
    ks::set_flag(CDT_FLAG_RESOLUTION, 0x0924043809240438ull);
    EXPECT_EQ(get(CDT_FLAG_RESOLUTION), 0);
    EXPECT_EQ(value, 0x0924043809240438ull);
    auto reqs = ks::requests(Service::cdt);
    ASSERT_EQ(reqs.size(), 1u);
    // Three little-endian words: command 2, a zero word and flag 5, 12 bytes in all. The matching
    // replies below carry command 3.
    EXPECT_EQ(reqs[0].data, cat({le32(2), le32(0), le32(5)}));
    EXPECT_EQ(reqs[0].num_handles, 0u);
    EXPECT_THAT(log(), IsEmpty());
    EXPECT_EQ(open_handles(), 0u);
}

TEST_F(CdtServiceTest, StatusOfTheServiceIsReturnedFromAnEightByteReply) {
    ks::set_flag_status(CDT_FLAG_NUM_DISPLAY, -2);
    EXPECT_EQ(get(CDT_FLAG_NUM_DISPLAY), -2);
    EXPECT_EQ(value, kUntouched);
    // The exchange itself worked, so only the flag layer logs; the transport line of the later
    // tests must be absent.
    EXPECT_THAT(log("lib_cdt"), ElementsAre("lib_cdt: L: cdt_service_get_flag: request failed (-2)"));
}

struct ReplyCase {
    const char *what;
    Bytes reply;
    int rc;
    std::vector<std::string> lines;
};

const std::string kTransportFailed = "lib_cdt: L: cdt_service_send_req: failed read_msg ";
const std::string kRequestFailed = "lib_cdt: L: cdt_service_get_flag: request failed ";

// A full reply is 24 bytes: an 8-byte header, then flag, status and a 64-bit value. Leaving out
// the value gives 16 bytes, hence the reported payload size 16 - 8 = 8. Seven bytes are less than
// the header and 25 are one more than a full reply; both end as ERR_BAD_LEN.
const ReplyCase kReplyCases[] = {
    {"another flag",
     cat({le32(3), le32(0), le32(5), le32(0), le64(1)}),
     ERR_IO,
     {"lib_cdt: L: cdt_service_get_flag: bad response flag (5)"}},
    {"short payload",
     cat({le32(3), le32(0), le32(4), le32(0)}),
     ERR_IO,
     {"lib_cdt: L: cdt_service_get_flag: bad response size (8)"}},
    {"wrong command",
     cat({le32(5), le32(0), le32(4), le32(0), le64(1)}),
     ERR_NOT_VALID,
     {"lib_cdt: L: cdt_service_send_req: invalid response id (0x5) for cmd (0x2)", kTransportFailed + "(-7)",
      kRequestFailed + "(-7)"}},
    {"seven bytes", Bytes(7, 0), ERR_BAD_LEN, {kTransportFailed + "(-32)", kRequestFailed + "(-32)"}},
    {"twenty-five bytes",
     cat({le32(3), le32(0), le32(4), le32(0), le64(1), Bytes(1, 0)}),
     ERR_BAD_LEN,
     {kTransportFailed + "(-32)", kRequestFailed + "(-32)"}},
};

TEST_F(CdtServiceTest, EachBadReplyFailsWithItsCodeAndMessages) {
    for (const ReplyCase &c : kReplyCases) {
        SCOPED_TRACE(c.what);
        app.clear_log();
        ks::script_reply(Service::cdt, c.reply);
        EXPECT_EQ(get(CDT_FLAG_NUM_DISPLAY), c.rc);
        EXPECT_EQ(value, kUntouched);
        EXPECT_EQ(log("lib_cdt"), c.lines);
        EXPECT_EQ(open_handles(), 0u);
    }
}

const FaultCase kFaultCases[] = {
    {"send fails", {.op = Op::send_msg, .code = ERR_CHANNEL_CLOSED}, ERR_CHANNEL_CLOSED},
    {"send is short", {.op = Op::send_msg, .short_by = 4}, ERR_IO},
    {"wait fails", {.op = Op::wait, .code = ERR_TIMED_OUT}, ERR_TIMED_OUT},
    {"get_msg fails", {.op = Op::get_msg, .code = ERR_NO_MSG}, ERR_NO_MSG},
    {"read_msg fails", {.op = Op::read_msg, .code = ERR_BAD_HANDLE}, ERR_BAD_HANDLE},
};

TEST_F(CdtServiceTest, EachTransportFailureIsReturnedAfterClosingTheChannel) {
    // The service could answer properly, so a failure below comes from the injected fault alone.
    ks::set_flag(CDT_FLAG_NUM_DISPLAY, 1);
    for (const FaultCase &c : kFaultCases) {
        SCOPED_TRACE(c.what);
        app.clear_log();
        fail(c.fault);
        EXPECT_EQ(get(CDT_FLAG_NUM_DISPLAY), c.rc);
        EXPECT_EQ(value, kUntouched);
        std::string code = "(" + std::to_string(c.rc) + ")";
        EXPECT_THAT(log("lib_cdt"), ElementsAre(kTransportFailed + code, kRequestFailed + code));
        EXPECT_EQ(open_handles(), 0u);
    }
}

TEST_F(CdtServiceTest, ReadOfFewerBytesThanTheHeaderIsAShortRead) {
    ks::set_flag(CDT_FLAG_NUM_DISPLAY, 1);
    // The 24-byte reply less 19 leaves 5 bytes, fewer than the 8 of the header.
    fail({.op = Op::read_msg, .short_by = 19});
    EXPECT_EQ(get(CDT_FLAG_NUM_DISPLAY), ERR_IO);
    EXPECT_THAT(log("lib_cdt"), ElementsAre("lib_cdt: L: cdt_service_send_req: short read (5)",
                                            kTransportFailed + "(-20)", kRequestFailed + "(-20)"));
}

TEST_F(CdtServiceTest, AnyNegativeConnectResultIsAFailedConnect) {
    for (int code : {ERR_GENERIC, ERR_NO_MEMORY, ERR_ACCESS_DENIED}) {
        SCOPED_TRACE(code);
        app.clear_log();
        fail({.op = Op::connect, .code = code, .port = CDT_SERVICE_PORT});
        EXPECT_EQ(get(CDT_FLAG_NUM_DISPLAY), ERR_IO);
        EXPECT_THAT(log("lib_cdt"),
                    ElementsAre("lib_cdt: L: cdt_service_send_req: failed to connect", kRequestFailed + "(-20)"));
    }
    // Read after the loop, so it covers all three refused connects.
    EXPECT_THAT(ks::requests(Service::cdt), IsEmpty());
}

}  // namespace
