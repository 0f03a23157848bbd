// The HAL client: finding the service, opening the first chip, sending, closing, the callback.
#include <android/log.h>

#include <cerrno>
#include <memory>

#include "bridge_fixture.h"
#include "case_name.h"
#include "hal_client.h"
#include "transport_serial.h"

namespace uci_test {
namespace {

using uci_test::PrintTo;

using uwb_sim::Call;
// Drives a real HalClient between a simulated UWB service and a pseudo-terminal, with no
// forwarding loop running. A test installs a service or leaves it out, calls the client, and
// judges by return values, log lines under this tag and the simulated chip's state. What the chip
// sends with notify passes through the client's callback to the line and is read back at the far
// end. The fixture opens the line before the client is used and destroys the client before the
// line closes.
constexpr char kHalTag[] = "tavik.uwb.UCI-HAL-V2";

class HalClientTest : public StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        ASSERT_TRUE(line_.open());
    }
    void TearDown() override {
        StandInTest::TearDown();
        // A chip left open holds the callback, whose writer must be done before the line closes.
        client_.reset();
        line_.close();
    }
    bool logged(int priority, const std::string &text) {
        return android_sim::hasLogLine(priority, std::string(kHalTag), text);
    }

    // Declared before the client, which is built from its address, so it also outlives the client
    // when the members are destroyed.
    TransportSerial line_{pty_.linePath()};
    // Held by pointer so that TearDown can destroy the client while the line is still open.
    std::unique_ptr<HalClient> client_ = std::make_unique<HalClient>(&line_);
};

TEST_F(HalClientTest, NoServiceIsAWarning) {
    EXPECT_FALSE(client_->connectToHal());
    EXPECT_TRUE(logged(ANDROID_LOG_WARN, "no service"));
    // The earlier failed connect leaves nothing behind that would let open succeed, and neither
    // call starts the binder thread pool.
    EXPECT_FALSE(client_->open());
    EXPECT_EQ(binder_sim::threadPoolThreads(), 0u);
}

// A service is found here but is of another kind, so the client reports an error where a missing
// service is only a warning.
TEST_F(HalClientTest, ServiceOfTheWrongKindIsAnError) {
    uwb_sim::installForeignService();
    EXPECT_FALSE(client_->open());
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "wrong service"));
    EXPECT_EQ(binder_sim::threadPoolThreads(), 0u);
}

TEST_F(HalClientTest, ConnectingStartsAPoolOfOneThread) {
    uwb_sim::install();
    ASSERT_TRUE(client_->connectToHal());
    EXPECT_EQ(binder_sim::threadPoolMaxThreads(), 1u);
    EXPECT_EQ(binder_sim::threadPoolThreads(), 1u);
}

struct ChipFailure {
    const char *name;
    std::vector<std::string> chips;
    // Empty when the list of chips is itself the cause, as in the case with no chips at all.
    std::optional<Call> failing;
    // Chooses between an error with a message of its own and one described as a default-built
    // status is.
    bool without_status;
    std::string expected_line;  // the failure's description is appended where the call failed
};

class HalClientChipFailureTest : public HalClientTest, public ::testing::WithParamInterface<ChipFailure> {};

TEST_P(HalClientChipFailureTest, OpenFailsWithItsErrorLine) {
    const ChipFailure &c = GetParam();
    auto hal = uwb_sim::install(c.chips);
    // For the case GetChip this grows from "getChip " to that text followed by the description of
    // "chip unreachable". NoChips names no failing call, so its line stays as it stands in the
    // table.
    std::string expected = c.expected_line;
    if (c.failing && c.without_status) {
        hal->failWithoutStatus(*c.failing);
        // The text comes from the status class itself, so the test does not depend on its exact
        // wording.
        expected += ndk::ScopedAStatus().getDescription();
    } else if (c.failing) {
        hal->fail(*c.failing, "chip unreachable");
        expected += description("chip unreachable");
    }
    EXPECT_FALSE(client_->open());
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR, expected)) << expected;
    // A failure at any step must leave no chip open. With an empty list this loop checks nothing,
    // and the case rests on the return value and the log line.
    for (size_t i = 0; i < c.chips.size(); ++i)
        EXPECT_FALSE(hal->chip(i)->isOpen());
}

INSTANTIATE_TEST_SUITE_P(Failures, HalClientChipFailureTest,
                         ::testing::Values(ChipFailure{"GetChips", {"uwb0"}, Call::GetChips, false, "getChips "},
                                           ChipFailure{
                                               "GetChipsWithoutStatus", {"uwb0"}, Call::GetChips, true, "getChips "},
                                           ChipFailure{"NoChips", {}, std::nullopt, false, "no chips"},
                                           ChipFailure{"GetChip", {"uwb0"}, Call::GetChip, false, "getChip "},
                                           ChipFailure{"Open", {"uwb0"}, Call::Open, false, "open "},
                                           ChipFailure{"OpenWithoutStatus", {"uwb0"}, Call::Open, true, "open "}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(HalClientTest, OnlyTheFirstOfTwoChipsIsOpened) {
    auto hal = uwb_sim::install({"chip-a", "chip-b"});
    ASSERT_TRUE(client_->open());
    // The count covers both chips the service reports, while the name and the opening concern only
    // the first.
    EXPECT_TRUE(logged(ANDROID_LOG_DEBUG, "chips nr 2, chip name #1 chip-a"));
    EXPECT_TRUE(hal->chip(0)->isOpen());
    EXPECT_FALSE(hal->chip(1)->isOpen());
}

TEST_F(HalClientTest, LinesObeyTheLoggableLevelOfTheHalTag) {
    // A warning ranks below an error, so at this level the first open fails without a trace and
    // the second still logs its line.
    android_sim::setLogLevel(kHalTag, ANDROID_LOG_ERROR);
    EXPECT_FALSE(client_->open());  // no service: a warning, hidden now
    // The same client is used again: a failed open does not prevent a later one from finding a
    // service that has since appeared.
    uwb_sim::install({});
    EXPECT_FALSE(client_->open());
    EXPECT_FALSE(logged(ANDROID_LOG_WARN, "no service"));
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "no chips"));

    // The silent level hides the debug line of an open that succeeds, so the missing line says
    // nothing about the result.
    android_sim::setLogLevel(kHalTag, ANDROID_LOG_SILENT);
    uwb_sim::install({"uwb0"});
    ASSERT_TRUE(client_->open());
    EXPECT_FALSE(logged(ANDROID_LOG_DEBUG, "chips nr 1, chip name #1 uwb0"));
}

TEST_F(HalClientTest, SendReturnsTheCountTheChipReportsAndIsNotRetried) {
    auto hal = uwb_sim::install();
    ASSERT_TRUE(client_->open());
    auto chip = hal->chip(0);
    // Four header octets and six of payload make the 10 bytes that the first send reports.
    const auto command = packet(0x20, 0x02, 0x00, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(client_->sendUciMessage(command), 10);

    // The chip now reports 10 - 4 = 6. The call count of two shows that the client passes this on
    // without sending the other four bytes.
    chip->setWrittenShortfall(4);
    EXPECT_EQ(client_->sendUciMessage(command), 6);
    EXPECT_EQ(chip->sendCalls(), 2u);

    // A failed call turns into -1. It counts as the third call but adds nothing to the received
    // messages, which stay at two.
    hal->fail(Call::Send, "bus busy");
    EXPECT_EQ(client_->sendUciMessage(command), -1);
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "send " + description("bus busy")));
    EXPECT_EQ(chip->sendCalls(), 3u);
    EXPECT_EQ(chip->received(), (std::vector<std::vector<uint8_t>>{command, command}));
}

TEST_F(HalClientTest, CloseEndsTheCallbacks) {
    auto hal = uwb_sim::install();
    ASSERT_TRUE(client_->open());
    ASSERT_TRUE(client_->close());
    EXPECT_FALSE(hal->chip(0)->isOpen());
    // The chip has no callback to deliver to after the close, so notify reports false.
    EXPECT_FALSE(hal->chip(0)->notify({0x60, 0x01, 0x00, 0x00}));
}

TEST_F(HalClientTest, FailedCloseIsAnErrorAndTheChipStaysOpen) {
    auto hal = uwb_sim::install();
    ASSERT_TRUE(client_->open());
    hal->fail(Call::Close, "chip stuck");
    EXPECT_FALSE(client_->close());
    EXPECT_TRUE(logged(ANDROID_LOG_ERROR, "close " + description("chip stuck")));
    // The callback stays registered: what the chip still sends reaches the line.
    const std::vector<uint8_t> late = {0x60, 0x07, 0x00, 0x00};
    ASSERT_TRUE(hal->chip(0)->notify(late));
    EXPECT_EQ(pty_.read(late.size()), late);
}

// Messages the chip sent before it closed are written before close returns, and so before the
// line can close.
TEST_F(HalClientTest, CloseWritesWhatTheChipSentBefore) {
    auto hal = uwb_sim::install();
    ASSERT_TRUE(client_->open());
    posix_faults::recordWrites(line_.fd());
    // Holding the first write keeps the line busy, so the two later messages must wait behind it.
    posix_faults::holdWrites(line_.fd());
    const std::vector<std::vector<uint8_t>> messages = {packet(0x60, 0x01, 0x00), packet(0x60, 0x02, 0x00, {1}),
                                                        packet(0x60, 0x03, 0x00, {2, 3})};
    ASSERT_TRUE(hal->chip(0)->notify(messages[0]));
    ASSERT_TRUE(posix_faults::waitForWriteCalls(line_.fd(), 1, kWaitLimit));
    ASSERT_TRUE(hal->chip(0)->notify(messages[1]));
    ASSERT_TRUE(hal->chip(0)->notify(messages[2]));
    // All three messages have to be handed over before close starts, or the test would not show
    // that close waits for them. Getting idle while the write is held also shows that the
    // callbacks do not wait for the line.
    ASSERT_TRUE(binder_sim::waitForIdle(kWaitLimit));
    Background closing([&] { EXPECT_TRUE(client_->close()); });
    // If close had returned by now, it would have left messages unwritten on a line that may be
    // closed next.
    EXPECT_FALSE(closing.finished(std::chrono::milliseconds(50)));
    posix_faults::releaseWrites(line_.fd());
    ASSERT_TRUE(closing.finished());
    EXPECT_EQ(posix_faults::written(line_.fd()), concat(messages));
}

// Messages from the HAL go to the line whole, whatever their length, in the order they came.
TEST_F(HalClientTest, HalMessagesOfAnyLengthReachTheLineWhole) {
    auto hal = uwb_sim::install();
    ASSERT_TRUE(client_->open());
    // Each write takes at most 7 bytes, so the 1 + 4 + 259 + 1000 = 1264 bytes below need at least
    // 181 writes.
    posix_faults::limitWrites(line_.fd(), 7);
    // One byte is less than a packet header, and 1000 bytes are more than one length octet can
    // describe: the callback must pass messages on without parsing them.
    const std::vector<std::vector<uint8_t>> messages = {
        {0x60}, packet(0x60, 0x01, 0x00), packet(0x62, 0x00, 0x00, payloadOf(255, 1)), payloadOf(1000, 9)};
    for (const auto &m : messages)
        ASSERT_TRUE(hal->chip(0)->notify(m));
    const auto all = concat(messages);
    EXPECT_EQ(pty_.read(all.size()), all);
}

TEST_F(HalClientTest, CallbackAnswersOkWhatEverTheLineDoes) {
    // The callback is used directly here, without a client or a chip.
    UwbCallback callback(&line_);
    posix_faults::failWrites(line_.fd(), EIO, 1);
    EXPECT_TRUE(callback.onUciMessage({0x60, 0x01, 0x00, 0x00}).isOk());
    EXPECT_TRUE(callback.onUciMessage({}).isOk());
    // Writing happens apart from the callback's return, so the count below is settled only after
    // this.
    callback.finishWrites();
    // The failed write is not repeated, and the empty message causes no write of its own.
    EXPECT_EQ(posix_faults::writeCalls(line_.fd()), 1u);
    EXPECT_TRUE(callback.onHalEvent(uwb_sim::UwbEvent::ERROR, uwb_sim::UwbStatus::FAILED).isOk());
    // The event is answered but never put on the line, which carries only UCI messages.
    EXPECT_TRUE(pty_.quietFor(std::chrono::milliseconds(50)));
}

}  // namespace
}  // namespace uci_test
