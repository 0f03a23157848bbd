// Start-up, the secure display period around instance 0's client, and who may connect.
#include <algorithm>
#include <cstring>
#include <functional>

#include <lib/secure_fb/secure_fb.h>

#include "secure_fb_fixture.h"

namespace {

using Request = NwDisplayDriver::Request;

// Keeps the order of arrival, so comparing the result with a list also catches an extra, missing
// or swapped request.
std::vector<Request> kinds(const NwDisplayDriver &nwd) {
    std::vector<Request> out;
    for (const NwDisplayDriver::Seen &s : nwd.requests()) {
        out.push_back(s.request);
    }
    return out;
}

// Walks instance 0 through a whole period without a buffer, checking the normal-world driver, the
// monitor's protection and the display driver on both sides of the release.
TEST_F(SecureFbTest, FirstClientHoldsTheDisplayUntilItReleases) {
    size_t handles = app_handles();
    handle_t chan = open(0);
    ASSERT_GT(chan, 0);
    EXPECT_TRUE(nwd.secure_display_active());
    EXPECT_TRUE(smc->display_protected());
    EXPECT_EQ(fake_drv::calls().init, 1);

    // Released without any buffer: the period's steps are undone, nothing else is touched.
    EXPECT_EQ(release(chan), 0);
    EXPECT_FALSE(nwd.secure_display_active());
    EXPECT_FALSE(smc->display_protected());
    EXPECT_EQ(fake_drv::calls().disable, 1);
    EXPECT_THAT(fake_drv::calls().power, ElementsAre(false));
    EXPECT_EQ(logged("tui_dpu_deinit +"), 1u);
    // Without a buffer there is no DMA to finish and no mapping to remove; either message would
    // mean that the release worked on something never taken.
    EXPECT_EQ(logged("finish_dma failed"), 0u);
    EXPECT_EQ(logged("Failed to do munmap"), 0u);
    EXPECT_EQ(app_handles(), handles + 1);  // the client's channel, still open
    // The channel outlives the period: a released client can still send, but gets ERR_BAD_STATE
    // instead of a buffer.
    EXPECT_EQ(sfc::get_fbs(*client, chan).status, ERR_BAD_STATE);
}

TEST_F(SecureFbTest, ClientThatGoesAwayEndsThePeriodAndFreesItsBuffer) {
    size_t handles = app_handles();
    size_t mappings = app_mappings();
    handle_t chan = open(0);
    ASSERT_GT(chan, 0);
    ASSERT_EQ(get_fbs(chan).status, 0);
    // No release request is sent, so the hang-up alone has to end the period and give back the
    // buffer.
    close(chan);
    EXPECT_FALSE(nwd.secure_display_active());
    EXPECT_FALSE(smc->display_protected());
    EXPECT_EQ(fake_drv::calls().disable, 1);
    EXPECT_EQ(nwd.live_buffers(), 0u);
    // Equal to the baseline, not one above it as after a release, because the channel has gone as
    // well.
    EXPECT_EQ(app_handles(), handles);
    EXPECT_EQ(app_mappings(), mappings);
    EXPECT_EQ(logged("finish_dma failed"), 0u);
}

TEST_F(SecureFbTest, OnlyThePermittedClientsAreAdmitted) {
    trusty_sim::Peer stranger =
        trusty_sim::Peer::trusted_app(trusty_sim::parse_uuid("00000000-0000-0000-0000-0000000000ff"));
    trusty_sim::Peer normal_world = trusty_sim::Peer::normal_world();
    for (uint32_t display : {0u, 1u}) {
        // The connect itself fails here, unlike a failed init, where the client gets a channel
        // that is then closed.
        EXPECT_EQ(stranger.connect(sfc::port_name(display)), ERR_ACCESS_DENIED);
        EXPECT_EQ(normal_world.connect(sfc::port_name(display)), ERR_ACCESS_DENIED);
    }
    settle();
    // A denied connect must not begin a period, so neither driver has been asked for anything.
    EXPECT_EQ(fake_drv::calls().init, 0);
    EXPECT_TRUE(nwd.requests().empty());

    // This peer's channel is not in chans, so the test looks for a hang-up and closes the channel
    // itself.
    trusty_sim::Peer second = trusty_sim::Peer::trusted_app(secure_fb_allowed_clients[1]);
    handle_t chan = second.connect(sfc::port_name(0));
    ASSERT_GT(chan, 0);
    settle();
    EXPECT_FALSE(sfc::hung_up(second, chan));
    EXPECT_TRUE(nwd.secure_display_active());
    second.close(chan);
    settle();
}

// Requests come from another application: a malformed one gets an error status, one without a
// whole command word closes the channel, and the client's state is released either way.
TEST_F(SecureFbTest, MalformedRequestsAreRefused) {
    handle_t chan = open(0);
    ASSERT_GT(chan, 0);
    // Sends raw bytes and returns the reply's command and status. The reply's command is the
    // request's with the low bit set: 8 comes back as 9.
    auto status_of = [&](std::vector<uint8_t> request) {
        trusty_sim::Reply r = client->call(chan, request);
        EXPECT_EQ(r.data.size(), sizeof(secure_fb_resp));
        secure_fb_resp resp{};
        // The bounded copy leaves the missing fields of a short reply at zero instead of reading
        // past its data.
        std::memcpy(&resp, r.data.data(), std::min(r.data.size(), sizeof(resp)));
        return std::pair{resp.cmd, resp.status};
    };
    EXPECT_EQ(status_of(le32(8)), std::pair(9u, ERR_CMD_UNKNOWN));
    // The bare command word lacks the buffer id that a display request carries, so it is too
    // short.
    EXPECT_EQ(status_of(le32(SECURE_FB_CMD_DISPLAY_FB)), std::pair(5u, ERR_BAD_LEN));
    std::vector<uint8_t> long_get = le32(SECURE_FB_CMD_GET_FBS);
    // A buffer request is the command word alone, so a single byte more is already a wrong length.
    long_get.push_back(0);
    EXPECT_EQ(status_of(long_get), std::pair(3u, ERR_BAD_LEN));
    // Three refused requests leave the session and its period as they were.
    EXPECT_TRUE(nwd.secure_display_active());

    // Two bytes cannot hold the four-byte command word, so there is no command to answer; the
    // channel closes and the period ends with it.
    EXPECT_EQ(client->call(chan, std::vector<uint8_t>{2, 0}).rc, ERR_CHANNEL_CLOSED);
    settle();
    EXPECT_FALSE(nwd.secure_display_active());
}

// A failed step of instance 0's init refuses the connection and undoes exactly the steps before
// it.
struct InitCase {
    const char *name;
    Arm arm;
    const char *message;
    // What the normal-world driver must have seen, in order; a stop follows only a start that
    // succeeded.
    std::vector<Request> driver_requests;
    // True when protection was already on at the failure, so that one unprotect call is due.
    bool unprotected;
};

void PrintTo(const InitCase &c, std::ostream *os) { *os << c.name; }

class InitFailureTest : public SecureFbTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitFailureTest, RefusesTheClientAndUndoesOnlyWhatSucceeded) {
    const InitCase &c = GetParam();
    size_t handles = app_handles();
    c.arm(*this);
    EXPECT_EQ(open(0), ERR_CHANNEL_CLOSED);
    EXPECT_EQ(logged(c.message), 1u);
    EXPECT_EQ(kinds(nwd), c.driver_requests);
    EXPECT_EQ(smc_calls(kSmcTuiUnprotect), c.unprotected ? 1u : 0u);
    EXPECT_FALSE(nwd.secure_display_active());
    EXPECT_FALSE(smc->display_protected());
    // Disabling and powering down belong to the end of a working period; a failed init does
    // neither, even when the display driver's own init is what failed.
    EXPECT_EQ(fake_drv::calls().disable, 0);
    EXPECT_TRUE(fake_drv::calls().power.empty());
    // No handle of the refused channel, or of a step that had succeeded, may remain.
    EXPECT_EQ(app_handles(), handles);

    // The next client gets the display.
    fake_drv::set_init_result(0);
    smc->set_result(kSmcTuiProtect, 0);
    trusty_sim::clear_faults();
    EXPECT_GT(open(0), 0);
}

// The rows follow the init's order: monitor port, period start, protection, display driver. The
// failing step is not undone itself: a refused start gets no stop, a refused protect gets a stop
// but no unprotect, and a failed driver init gets both.
const InitCase kInitCases[] = {
    {"SmcPortUnreachable",
     [](SecureFbTest &t) { t.fail({.op = Op::connect, .code = ERR_IO, .port = "com.android.trusty.kernel.smc"}); },
     "Failed to connect to \"com.android.trusty.kernel.smc\" (-20)",
     {},
     false},
    {"PeriodRefused",
     [](SecureFbTest &t) { t.nwd.fail(Request::start); },
     "Failed to start secure_display",
     {Request::start},
     false},
    {"ProtectRefused",
     [](SecureFbTest &t) { t.smc->set_result(kSmcTuiProtect, 1); },
     "TuiProtect failed (1)",
     {Request::start, Request::stop},
     false},
    // The application's first send is the period's start request.
    {"ProtectSentShort",
     [](SecureFbTest &t) { t.fail({.op = Op::send_msg, .short_by = 1, .skip = 1}); },
     "TuiProtect failed (-32)",
     {Request::start, Request::stop},
     false},
    {"DriverInitFails",
     [](SecureFbTest &) { fake_drv::set_init_result(3); },
     "Failed to initialize secure dpu driver (3)",
     {Request::start, Request::stop},
     true},
};

INSTANTIATE_TEST_SUITE_P(Steps, InitFailureTest, ::testing::ValuesIn(kInitCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct StartCase {
    const char *name;
    trusty_sim::Fault fault;
    // What main must return; the message holds the same code as a number, such as -5 for
    // ERR_NO_MEMORY.
    int32_t rc;
    const char *message;
};

void PrintTo(const StartCase &c, std::ostream *os) { *os << c.name; }

class StartFailureTest : public SecureFbStartTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartFailureTest, MainReturnsTheFailedStepsCode) {
    const StartCase &c = GetParam();
    // The fault has to be in place before the App is made, as its start-up steps run from then on;
    // hence the fixture that starts nothing.
    fail(c.fault);
    app = std::make_unique<trusty_sim::App>(spec());
    // Joined, not waited on for idleness: main is expected to end by itself here, whereas start
    // expects it to keep running.
    EXPECT_EQ(app->join(), c.rc);
    EXPECT_EQ(logged(c.message), 1u);
}

// The two port rows fail with the same code, so the service named in the message is what tells
// them apart.
const StartCase kStartCases[] = {
    {"HandleSet", {.op = Op::alloc}, ERR_NO_MEMORY, "failed (-5) to create handle set"},
    {"SecureDpuPort",
     {.op = Op::port_create, .code = ERR_NO_RESOURCES, .port = "com.android.trusty.secure_dpu"},
     ERR_NO_RESOURCES,
     "failed (-41) to initialize secure_dpu service"},
    {"SecureFbPort",
     {.op = Op::port_create, .code = ERR_NO_RESOURCES, .port = "com.android.trusty.secure_fb.1"},
     ERR_NO_RESOURCES,
     "failed (-41) to initialize secure_fb service"},
};

INSTANTIATE_TEST_SUITE_P(Steps, StartFailureTest, ::testing::ValuesIn(kStartCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
