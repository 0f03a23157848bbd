/*
 * Tests the display power requests and the SMC reply reader against a simulated secure monitor. A
 * power call travels through the SMC service to the display model, so the tests can look at both
 * ends: the request words the service recorded and the power state the model holds. Failures are
 * brought about by arming a fault or scripting a reply before the call, then judged by return
 * code, driver log and open handles. A second fixture holds a channel of its own to drive
 * tui_smc_read_response directly.
 */
#include <display_hw/smc_display_model.h>

#include "client_fixture.h"
#include "tui_kernel_services.h"

namespace {

// Four little-endian words, 32 bytes in all, in the order of smc_msg::params, to compare with a
// recorded request.
Bytes smc_words(uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return cat({le64(a), le64(b), le64(c), le64(d)}); }

// The display's side of the secure monitor answers the SMC service.
class SmcClientTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // Built after the base set-up and dropped before the base tear-down, so the model lives
        // wholly inside the base fixture's lifetime.
        display.emplace();
    }
    void TearDown() override {
        display.reset();
        ClientTest::TearDown();
    }
    std::optional<display_hw::SmcDisplayModel> display;
};

using TuiPowerTest = SmcClientTest;

TEST_F(TuiPowerTest, LockAndUnlockSendThePowerControlCallOfTheRegister) {
    // The id is cut to its low 12 bits, so 0x1146 reaches the monitor as 0x146, the id the later
    // calls use.
    EXPECT_EQ(tui_lock_power(0x1146, true), 0);
    EXPECT_TRUE(display->power_on(0x146));
    EXPECT_EQ(tui_check_power_reg(0x146), 0);
    EXPECT_EQ(tui_lock_power(0x146, false), 0);
    EXPECT_FALSE(display->power_on(0x146));
    auto reqs = ks::requests(Service::smc);
    ASSERT_EQ(reqs.size(), 3u);
    // Lock, read and unlock differ only in the third word: 0x106, 0x100 and 0x105.
    EXPECT_EQ(reqs[0].data, smc_words(0xFFFFFF08, 0x146, 0x106, 0));
    EXPECT_EQ(reqs[1].data, smc_words(0xFFFFFF08, 0x146, 0x100, 0));
    EXPECT_EQ(reqs[2].data, smc_words(0xFFFFFF08, 0x146, 0x105, 0));
    EXPECT_THAT(log(), IsEmpty());
    EXPECT_EQ(open_handles(), 0u);
}

TEST_F(TuiPowerTest, RegisterThatStaysOffIsReportedWithItsId) {
    display->hold_power_off(0x159, true);
    EXPECT_EQ(tui_lock_power(0x159, true), 0);  // the reply is not judged
    EXPECT_EQ(tui_check_power_reg(0x159), 4);
    // 0x159 is 345 in decimal, as the log prints it.
    EXPECT_THAT(log(), ElementsAre("tui_check_power_reg, power is turned off, id: 0, addr: 345"));
}

// One way for a request to fail, by an armed fault or a scripted reply, with the log line
// expected; its %s stands for the calling function.
struct FailCase {
    const char *what;
    std::optional<trusty_sim::Fault> fault;
    std::optional<Bytes> reply;
    const char *lock_line;
};

const FailCase kFailCases[] = {
    {"connect fails", trusty_sim::Fault{.op = Op::connect, .code = ERR_GENERIC}, {}, "%s, failed to send smc req"},
    {"short send", trusty_sim::Fault{.op = Op::send_msg, .short_by = 8}, {}, "%s, failed to send smc req"},
    {"send fails", trusty_sim::Fault{.op = Op::send_msg, .code = ERR_CHANNEL_CLOSED}, {}, "%s, failed to send smc req"},
    {"reply of 24 bytes", {}, Bytes(24, 0), "%s, failed to receive smc resp"},
    {"wait fails", trusty_sim::Fault{.op = Op::wait, .code = ERR_TIMED_OUT}, {}, "%s, failed to receive smc resp"},
};

// fmt must contain a %s: without one, find gives npos and replace throws.
std::string line(const char *fmt, const char *tag) {
    std::string s = fmt;
    return s.replace(s.find("%s"), 2, tag);
}

TEST_F(TuiPowerTest, FailedRequestIsSixForALockAndFourForACheck) {
    for (const FailCase &c : kFailCases) {
        SCOPED_TRACE(c.what);
        for (bool check : {false, true}) {
            // Cleared per call, so ElementsAre sees the lines of this call alone.
            app.clear_log();
            if (c.fault) {
                fail(*c.fault);
            }
            if (c.reply) {
                ks::script_reply(Service::smc, *c.reply);
            }
            if (check) {
                // A check logs twice: the request fails under tui_read_power_reg's tag, then the
                // check adds its own line. A lock logs the first kind only.
                EXPECT_EQ(tui_check_power_reg(0x146), 4);
                EXPECT_THAT(log(), ElementsAre(line(c.lock_line, "tui_read_power_reg"),
                                               "tui_check_power_reg, failed to check power"));
            } else {
                EXPECT_EQ(tui_lock_power(0x146, true), 6);
                EXPECT_THAT(log(), ElementsAre(line(c.lock_line, "tui_lock_power")));
            }
            EXPECT_EQ(open_handles(), 0u);
        }
    }
}

class SmcReadResponseTest : public SmcClientTest {
protected:
    void SetUp() override {
        SmcClientTest::SetUp();
        chan = trusty::connect(SMC_SERVICE_PORT, IPC_CONNECT_WAIT_FOR_PORT);
        ASSERT_GT(chan, 0);
    }
    int send_and_read() {
        smc_msg req = {{TuiProtect, 0, 0, 0}};
        iovec iov = {&req, sizeof req};
        ipc_msg msg = {1, &iov, 0, nullptr};
        // ERR_GENERIC is not a code the cases below expect, so a failed send cannot pass for a
        // reader result.
        if (trusty::send_msg(chan, &msg) != 32) {
            return ERR_GENERIC;
        }
        return tui_smc_read_response(chan, &reply);
    }
    handle_t chan = INVALID_IPC_HANDLE;
    // Starts as ones, so a zero in word 0 afterwards shows that the reply was really stored.
    smc_msg reply = {{1, 1, 1, 1}};
};

TEST_F(SmcReadResponseTest, ReadsExactlyThirtyTwoBytesAndKeepsTheChannel) {
    EXPECT_EQ(send_and_read(), 32);
    EXPECT_EQ(reply.params[0], 0u);
    EXPECT_TRUE(display->display_protected());
    // The one handle is the channel from SetUp: the reader leaves closing to its caller.
    EXPECT_EQ(open_handles(), 1u);
}

// A 40-byte reply misses the required 32 and a read short by 1 gives 31, so both end as
// ERR_BAD_LEN; the code of a failed wait, get_msg or read comes back unchanged.
TEST_F(SmcReadResponseTest, EachBadReplyOrFailedCallHasItsCode) {
    struct Case {
        const char *what;
        std::optional<trusty_sim::Fault> fault;
        std::optional<Bytes> reply;
        int rc;
    } cases[] = {
        {"reply of 40 bytes", {}, Bytes(40, 0), ERR_BAD_LEN},
        {"short read", trusty_sim::Fault{.op = Op::read_msg, .short_by = 1}, {}, ERR_BAD_LEN},
        {"read fails", trusty_sim::Fault{.op = Op::read_msg, .code = ERR_BAD_HANDLE}, {}, ERR_BAD_HANDLE},
        {"get_msg fails", trusty_sim::Fault{.op = Op::get_msg, .code = ERR_NO_MSG}, {}, ERR_NO_MSG},
        {"wait fails", trusty_sim::Fault{.op = Op::wait, .code = ERR_CANCELLED}, {}, ERR_CANCELLED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fault) {
            fail(*c.fault);
        }
        if (c.reply) {
            ks::script_reply(Service::smc, *c.reply);
        }
        EXPECT_EQ(send_and_read(), c.rc);
        // Whatever failed, the reply was released or never read: the next one reads cleanly.
        trusty::close(chan);
        chan = trusty::connect(SMC_SERVICE_PORT, IPC_CONNECT_WAIT_FOR_PORT);
    }
    EXPECT_EQ(send_and_read(), 32);
}

}  // namespace
