/*
 * Checks handle_get_attr against a simulated handle_prot service: what it sends, how it turns the
 * reply into a return value, and what it returns when a channel operation fails. The fixture makes
 * one memory handle with two attributes, and the tests query it through get(), scripting a reply
 * or injecting a fault first where they need one. That memory handle stays open throughout, so a
 * count of one open handle after a call means the call closed its channel.
 */
#include "client_fixture.h"
#include "tui_kernel_services.h"

namespace {

class HandleGetAttrTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        mem = app.create_memory(0x10000);
        // One attribute is a single byte and the other four, so the returned size has to follow
        // the stored value.
        const uint8_t secure[1] = {1};
        trusty_sim::set_handle_attr(mem, HANDLE_ATTR_SECURE, secure);
        trusty_sim::set_handle_attr(mem, HANDLE_ATTR_PROT_ID, le32(0x14));
    }
    int get(uint32_t attr) { return handle_get_attr(mem, attr, value); }
    handle_t mem = INVALID_IPC_HANDLE;
    uint8_t value[4] = {0xAA, 0xAA, 0xAA, 0xAA};
};

TEST_F(HandleGetAttrTest, SendsTheAttributeIdWithTheHandleAndReturnsTheValueSize) {
    EXPECT_EQ(get(HANDLE_ATTR_PROT_ID), 4);
    EXPECT_EQ(Bytes(value, value + 4), le32(0x14));
    EXPECT_EQ(get(HANDLE_ATTR_SECURE), 1);
    EXPECT_EQ(value[0], 1);
    auto reqs = ks::requests(Service::handle_prot);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].data, le32(HANDLE_ATTR_PROT_ID));
    EXPECT_EQ(reqs[0].num_handles, 1u);
    EXPECT_EQ(open_handles(), 1u);  // only the memory handle
    EXPECT_THAT(log(), IsEmpty());
}

struct ReplyCase {
    const char *what;
    Bytes reply;
    int rc;
};

// The reply starts with two 32-bit words, 8 bytes, and the rest is the value: nine bytes leave a
// size of 1, eight leave 0. Seven cut the header short, and thirteen would leave five bytes, more
// than value[4] holds.
const ReplyCase kReplyCases[] = {
    {"nine bytes", cat({le32(1), le32(0), Bytes{7}}), 1},
    {"header only", cat({le32(1), le32(0)}), 0},
    {"seven bytes", Bytes(7, 0), ERR_BAD_LEN},
    {"thirteen bytes", cat({le32(1), le32(0), Bytes(5, 0)}), ERR_BAD_LEN},
};

TEST_F(HandleGetAttrTest, ReplyLengthDecidesTheResult) {
    for (const ReplyCase &c : kReplyCases) {
        SCOPED_TRACE(c.what);
        ks::script_reply(Service::handle_prot, c.reply);
        EXPECT_EQ(get(HANDLE_ATTR_SECURE), c.rc);
        EXPECT_EQ(open_handles(), 1u);
    }
    EXPECT_THAT(log(), IsEmpty());
}

// The caller gets -1, while the service's own status, -2 here, goes only to the log.
TEST_F(HandleGetAttrTest, NonZeroStatusIsMinusOne) {
    EXPECT_EQ(get(HANDLE_ATTR_DMA_VA), -1);  // never set: the service reports ERR_NOT_FOUND
    EXPECT_THAT(log("handle_prot_client"),
                ElementsAre("handle_prot_client: L: Failed to process command: 4, status: -2"));
}

TEST_F(HandleGetAttrTest, ShortSendIsANegativeFailureNotAValueSize) {
    // The request is the 4-byte attribute id, so a send short by one yields the 3 in the log line.
    // Returned as it is, that 3 would read as a three-byte value.
    fail({.op = Op::send_msg, .short_by = 1});
    EXPECT_EQ(get(HANDLE_ATTR_SECURE), ERR_IO);
    EXPECT_THAT(log("handle_prot_client"), ElementsAre("handle_prot_client: L: Failed to send request: 3"));
    EXPECT_EQ(open_handles(), 1u);
}

// The read fault cuts the 9-byte reply for the one-byte attribute to 3 bytes, less than the
// header. The connect case stays last because the test ends by checking the last log line.
const FaultCase kFaultCases[] = {
    {"send fails", {.op = Op::send_msg, .code = ERR_CHANNEL_CLOSED}, ERR_CHANNEL_CLOSED},
    {"wait fails", {.op = Op::wait, .code = ERR_TIMED_OUT}, ERR_TIMED_OUT},
    {"get_msg fails", {.op = Op::get_msg, .code = ERR_NO_MSG}, ERR_NO_MSG},
    {"read_msg fails", {.op = Op::read_msg, .code = ERR_BAD_HANDLE}, ERR_BAD_HANDLE},
    {"read shorter than the header", {.op = Op::read_msg, .short_by = 6}, ERR_BAD_LEN},
    {"connect fails", {.op = Op::connect, .code = ERR_NOT_FOUND}, ERR_IO},
};

TEST_F(HandleGetAttrTest, EachFailureIsReturnedAndTheChannelClosed) {
    for (const FaultCase &c : kFaultCases) {
        SCOPED_TRACE(c.what);
        fail(c.fault);
        EXPECT_EQ(get(HANDLE_ATTR_SECURE), c.rc);
        EXPECT_EQ(open_handles(), 1u);
    }
    EXPECT_EQ(log("handle_prot_client").back(), "handle_prot_client: L: handle_get_attr: failed to connect");
}

}  // namespace
