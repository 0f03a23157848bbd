// A client that goes away ends the secure display period whatever the normal-world driver does
// with the period's end: the application keeps nothing of the period and serves the next client.
#include <cstring>

#include <lib/secure_dpu/secure_dpu.h>

#include "secure_fb_fixture.h"

namespace {

// Builds the driver's reply to a request: the request's command with the response bit set,
// followed by the status, where 0 accepts.
std::vector<uint8_t> answer_to(uint32_t cmd, int32_t status) {
    secure_dpu_resp resp{cmd | SECURE_DPU_CMD_RESP_BIT, status};
    std::vector<uint8_t> out(sizeof(resp));
    std::memcpy(out.data(), &resp, sizeof(resp));
    return out;
}

// The driver is played by the test, so that it can answer anything or nothing.
class DepartureTest : public SecureFbStartTest {
public:
    void SetUp() override {
        SecureFbStartTest::SetUp();
        app = std::make_unique<trusty_sim::App>(spec());
        // The application has to be waiting for events before the driver connects to its port.
        ASSERT_TRUE(app->wait_idle());
        connect_driver();
    }
    void TearDown() override {
        // As a member of this class the driver would otherwise live until the fixture's
        // destructor, past the base class's teardown.
        driver.reset();
        SecureFbStartTest::TearDown();
    }

    // Also used after a hang-up, to give the application a driver channel again.
    void connect_driver() {
        dchan = driver->connect(SECURE_DPU_PORT_NAME);
        ASSERT_GT(dchan, 0);
        app->wait_idle();
    }
    // The application's next request of the driver.
    uint32_t request() {
        trusty_sim::Reply r = driver->receive(dchan);
        secure_dpu_req req{};
        EXPECT_GE(r.data.size(), sizeof(req));
        // Copies no more than arrived. A short message fails the check above, but the function
        // still returns, with the missing bytes as zero.
        std::memcpy(&req, r.data.data(), std::min(r.data.size(), sizeof(req)));
        return req.cmd;
    }
    int32_t say(const std::vector<uint8_t> &bytes, bool with_memory = false) {
        if (!with_memory) {
            return driver->send(dchan, bytes);
        }
        handle_t mem = driver->create_memory(4096);
        int32_t rc = driver->send(dchan, bytes, {&mem, 1});
        // Closes the sender's own handle, so a handle that stays behind can only be the one the
        // application received.
        driver->close(mem);
        return rc;
    }
    void hang_up() {
        driver->close(dchan);
        // The negative value tells the test that the driver must connect again.
        dchan = INVALID_IPC_HANDLE;
    }
    // A client of display 0 whose period the driver accepts.
    handle_t hold_display() {
        // The order matters: the connection makes the application ask the driver to start, and
        // only after the accepting answer is the client kept and the display protected.
        handle_t chan = client->connect(sfc::port_name(0));
        EXPECT_EQ(request(), SECURE_DPU_CMD_START_SECURE_DISPLAY);
        say(answer_to(SECURE_DPU_CMD_START_SECURE_DISPLAY, 0));
        app->wait_idle();
        EXPECT_FALSE(sfc::hung_up(*client, chan));
        EXPECT_TRUE(smc->display_protected());
        return chan;
    }

    std::optional<trusty_sim::Peer> driver{trusty_sim::Peer::normal_world("nw-display-driver")};
    handle_t dchan = INVALID_IPC_HANDLE;
};

// One reaction of the driver to the stop request that follows a client's departure.
struct StopCase {
    const char *name;
    std::function<void(DepartureTest &)> answer;
};

// Makes a failure show the case's name rather than the raw bytes of the struct.
void PrintTo(const StopCase &c, std::ostream *os) { *os << c.name; }

class StopAnswerTest : public DepartureTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopAnswerTest, LeavesNoHandleOfThePeriod) {
    // Counted with the driver connected and no client, the state to which every case must return.
    size_t handles = app_handles();
    size_t mappings = app_mappings();
    handle_t chan = hold_display();
    client->close(chan);
    ASSERT_EQ(request(), SECURE_DPU_CMD_STOP_SECURE_DISPLAY);
    GetParam().answer(*this);
    app->wait_idle();
    // Holds for each case, so protection ends even when the driver refuses or disappears.
    EXPECT_FALSE(smc->display_protected());
    // After a hang-up the driver's channel is missing from the count; reconnecting makes it
    // comparable with the first one.
    if (dchan < 0) {
        connect_driver();
    }
    EXPECT_EQ(app_handles(), handles);
    EXPECT_EQ(app_mappings(), mappings);

    // A second, ordinary period proves that the application still serves clients after the odd
    // answer.
    chan = hold_display();
    client->close(chan);
    ASSERT_EQ(request(), SECURE_DPU_CMD_STOP_SECURE_DISPLAY);
    say(answer_to(SECURE_DPU_CMD_STOP_SECURE_DISPLAY, 0));
    app->wait_idle();
    EXPECT_EQ(app_handles(), handles);
}

// Longer than the secure_dpu port's messages: the channel refuses it and the application goes on
// waiting for an answer.
const std::vector<uint8_t> kTooLong(SECURE_DPU_MAX_MSG_SIZE + 3, 0xbb);

// The memory handle sent along with an acceptance has to be closed by the application, or the
// handle count would be one too high.
const StopCase kStopCases[] = {
    {"Accepted", [](DepartureTest &t) { t.say(answer_to(SECURE_DPU_CMD_STOP_SECURE_DISPLAY, 0)); }},
    {"Refused", [](DepartureTest &t) { t.say(answer_to(SECURE_DPU_CMD_STOP_SECURE_DISPLAY, ERR_GENERIC)); }},
    {"AnswerToAnotherRequest", [](DepartureTest &t) { t.say(answer_to(SECURE_DPU_CMD_START_SECURE_DISPLAY, 0)); }},
    {"BytesThatAreNoAnswer",
     [](DepartureTest &t) {
         // Three bytes are fewer than a response needs for its command and status.
         t.say({0xbb, 0xbb, 0xbb});
     }},
    {"AcceptedWithAMemoryHandle",
     [](DepartureTest &t) { t.say(answer_to(SECURE_DPU_CMD_STOP_SECURE_DISPLAY, 0), true); }},
    {"HangUp", [](DepartureTest &t) { t.hang_up(); }},
    {"TooLongThenAccepted",
     [](DepartureTest &t) {
         // The error goes to the sender alone, so a proper answer must follow to end the
         // application's wait.
         EXPECT_EQ(t.say(kTooLong), ERR_TOO_BIG);
         t.say(answer_to(SECURE_DPU_CMD_STOP_SECURE_DISPLAY, 0));
     }},
    {"TooLongThenHangUp",
     [](DepartureTest &t) {
         // Here the closed channel is what ends the wait, as no valid answer ever arrives.
         EXPECT_EQ(t.say(kTooLong), ERR_TOO_BIG);
         t.hang_up();
     }},
};

INSTANTIATE_TEST_SUITE_P(Driver, StopAnswerTest, ::testing::ValuesIn(kStopCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
