// The forwarding loop: its stop, its failures, and its relay of whole packets in both directions.
#include <android/log.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "bridge_fixture.h"
#include "case_name.h"
#include "hal_client.h"
#include "transport_serial.h"

namespace uci_test {
namespace {

using uci_test::PrintTo;

using uwb_sim::Call;
using Packets = std::vector<std::vector<uint8_t>>;
// Runs the client's loop on a background thread between a pseudo-terminal, which plays the host,
// and a simulated chip. Commands written at the terminal's far end are read from the line packet
// by packet and sent to the chip, while responses and notifications return through the callback.
// The service is installed and the line opened before the client opens the chip. A test then arms
// its faults, starts the loop and ends it with stop, which makes the loop's wait fail.
constexpr char kHalTag[] = "tavik.uwb.UCI-HAL-V2";

class LoopTest : public StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        hal_ = uwb_sim::install();
        chip_ = hal_->chip(0);
        ASSERT_TRUE(line_.open());
        ASSERT_TRUE(boundReads(line_.fd()));
        ASSERT_TRUE(client_.open());
    }
    void TearDown() override {
        // The loop's thread uses both the client and the line, so it has to end before either is
        // closed.
        loop_.reset();
        pty_.closeMaster();  // a callback blocked on a full line lets the chip close
        client_.close();
        StandInTest::TearDown();
        line_.close();
    }
    void startLoop() {
        loop_ = std::make_unique<Background>([this] { client_.loop(); });
    }
    // The loop's epoll descriptor, once the loop has made one.
    static bool epollClosed() {
        const auto fds = posix_faults::epollDescriptors();
        // Exactly one descriptor was made, and asking for its flags fails with EBADF because it is
        // no longer open.
        return fds.size() == 1 && fcntl(fds[0], F_GETFD) < 0 && errno == EBADF;
    }
    size_t countLines(const std::string &text) {
        auto lines = android_sim::logLines();
        // Compares the whole text and ignores tag and priority.
        return std::count_if(lines.begin(), lines.end(), [&](const auto &l) { return l.text == text; });
    }

    std::shared_ptr<uwb_sim::SimUwb> hal_;
    std::shared_ptr<uwb_sim::SimChip> chip_;
    TransportSerial line_{pty_.linePath()};
    HalClient client_{&line_};
    std::unique_ptr<Background> loop_;
};

TEST_F(LoopTest, FailedWaitEndsTheLoopWithAnError) {
    startLoop();
    // Stopping makes the wait return -1, which is the value in the line checked below.
    ASSERT_TRUE(loop_->stop());
    EXPECT_TRUE(android_sim::hasLogLine(ANDROID_LOG_ERROR, std::string(kHalTag), "loop: epoll_wait returned -1"));
    EXPECT_TRUE(epollClosed());
}

TEST_F(LoopTest, InterruptedWaitsAreResumed) {
    // Three interruptions come before any data. The loop must wait again after each, or the
    // command would never reach the chip.
    posix_faults::interruptEpollWaits(3);
    startLoop();
    const auto command = packet(0x20, 0x02, 0x00);
    ASSERT_TRUE(pty_.write(command));
    ASSERT_TRUE(chip_->waitForReceived(1, kWaitLimit));
    EXPECT_EQ(chip_->received(), Packets{command});
    // A zero limit only asks whether the loop has ended, without waiting for it.
    EXPECT_FALSE(loop_->finished(std::chrono::milliseconds(0)));
}

TEST_F(LoopTest, EpollSetUpFailureReturnsSilently) {
    // Opening the client in SetUp logged a line under the same tag, which would spoil the check
    // for silence at the end.
    android_sim::resetLog();
    android_sim::setLogEcho(false);
    for (bool create : {true, false}) {
        if (create) {
            posix_faults::failEpollCreate(EMFILE);
        } else {
            posix_faults::failEpollCtl(EPERM);
        }
        Background loop([this] { client_.loop(); });
        ASSERT_TRUE(loop.finished()) << (create ? "epoll_create1" : "epoll_ctl");
        // Only the second round gets as far as making a descriptor. The first fails in the
        // creation itself, so there is nothing to close.
        if (!create) {
            EXPECT_TRUE(epollClosed());
        }
    }
    for (const auto &line : android_sim::logLines())
        EXPECT_NE(line.tag, std::string(kHalTag)) << line.text;
}

// A line that reports readiness but gives no packet (hang-up, end of file, an error): each failed
// read is logged and followed by a pause, and the loop serves the line again once data comes.
TEST_F(LoopTest, FailedReadsPauseAndServingResumes) {
    for (bool at_end : {true, false}) {
        SCOPED_TRACE(at_end ? "end of file" : "read error");
        // The same fixture serves both rounds, so the faults and recorded pauses of the first must
        // not count in the second.
        posix_faults::reset();
        posix_faults::skipSleeps();  // recorded, not slept
        android_sim::resetLog();
        android_sim::setLogEcho(false);
        // The chip keeps the first round's packet, so arrivals are counted from here.
        const size_t before = chip_->received().size();
        if (at_end) {
            posix_faults::endReads(line_.fd(), 3);
        } else {
            posix_faults::failReads(line_.fd(), EIO, 2);
        }
        const size_t failures = at_end ? 3 : 2;
        startLoop();
        const auto command = packet(0x21, 0x05, 0x00, {0x01});
        ASSERT_TRUE(pty_.write(command));
        ASSERT_TRUE(chip_->waitForReceived(before + 1, kWaitLimit));
        // The failed reads took nothing from the line: the command arrives complete afterwards.
        EXPECT_EQ(chip_->received().back(), command);
        EXPECT_EQ(countLines("loop: transport read failed"), failures);
        const auto pauses = posix_faults::sleeps();
        // One pause per failure: three at end of file and two for the error, so 300 and 200 ms if
        // they were really slept.
        ASSERT_EQ(pauses.size(), failures);
        for (auto p : pauses)
            EXPECT_EQ(p, std::chrono::milliseconds(100));
        ASSERT_TRUE(loop_->stop());
    }
}

TEST_F(LoopTest, HangUpOfTheHostDoesNotSpin) {
    posix_faults::skipSleeps();  // recorded, not slept
    startLoop();
    pty_.closeMaster();
    // A line whose far end is gone keeps reporting readiness, so without the pauses the loop would
    // use a whole processor. Three pauses show that it keeps trying at a measured pace.
    ASSERT_TRUE(posix_faults::waitForSleeps(3, kWaitLimit));
    ASSERT_TRUE(loop_->stop());
    // Every failed read but possibly the last was followed by its pause.
    EXPECT_LE(countLines("loop: transport read failed"), posix_faults::sleeps().size() + 1);
}

TEST_F(LoopTest, FailedSendDropsThePacketAndTheLoopGoesOn) {
    // The fault stays in force for both packets, so each gives the same error line.
    hal_->fail(Call::Send, "bus busy");
    startLoop();
    ASSERT_TRUE(pty_.write(packet(0x20, 0x02, 0x00)));
    ASSERT_TRUE(android_sim::waitForLogText("send " + description("bus busy"), kWaitLimit));
    ASSERT_TRUE(pty_.write(packet(0x20, 0x03, 0x00)));
    // The text is the same as before, so this waits for its second appearance.
    ASSERT_TRUE(android_sim::waitForLogText("send " + description("bus busy"), kWaitLimit, 2));
    ASSERT_TRUE(loop_->stop());
    // Two calls for two packets: neither was tried again.
    EXPECT_EQ(chip_->sendCalls(), 2u);
    EXPECT_TRUE(chip_->received().empty());
}

TEST_F(LoopTest, ShortWrittenCountIsNotRetried) {
    // The chip reports 24 - 3 = 21 and 4 - 3 = 1 bytes, yet the loop sends no remainder and goes
    // on with the next packet.
    chip_->setWrittenShortfall(3);
    startLoop();
    const Packets sent = {packet(0x20, 0x02, 0x00, payloadOf(20, 1)), packet(0x20, 0x04, 0x00)};
    ASSERT_TRUE(pty_.write(concat(sent)));
    ASSERT_TRUE(chip_->waitForReceived(2, kWaitLimit));
    ASSERT_TRUE(loop_->stop());
    EXPECT_EQ(chip_->received(), sent);
    EXPECT_EQ(chip_->sendCalls(), 2u);
}

// The packets cover the edges of the length octet and bytes a cooked tty would act on.
Packets trafficToChip() {
    // Payloads of 0, 10, 255, 1, 1 and 128 bytes, each behind four header octets, make 419 bytes
    // in all. A length misread in one packet would shift all that follow.
    return {packet(0x20, 0x02, 0x00),
            packet(0x21, 0x00, 0x00, {0x0A, 0x0D, 0x03, 0x04, 0x11, 0x13, 0x7F, 0x1A, 0x1C, 0xFF}),
            packet(0x22, 0x03, 0x04, payloadOf(255, 0x0A)),
            packet(0x03, 0x0A, 0x0D, {0x00}),
            packet(0x2F, 0x3F, 0x00, payloadOf(1, 0x7F)),
            packet(0x20, 0x01, 0x11, payloadOf(128, 0x13))};
}

// Splits the byte stream on either side of the line, so that packet borders and read borders do
// not coincide.
struct Delivery {
    const char *name;
    size_t write_piece;  // bytes per write of the host; 0: everything in one write
    size_t read_limit;   // bytes the line gives per read; 0: as many as asked
};

class LoopDeliveryTest : public LoopTest, public ::testing::WithParamInterface<Delivery> {};

TEST_P(LoopDeliveryTest, PacketsReachTheChipUnchangedAndInOrder) {
    // Echoing returns each packet as it came, so one run checks both directions.
    chip_->setMode(uwb_sim::ChipMode::Echo);
    if (GetParam().read_limit != 0)
        posix_faults::limitReads(line_.fd(), GetParam().read_limit);
    startLoop();
    const Packets sent = trafficToChip();
    ASSERT_TRUE(pty_.write(concat(sent), GetParam().write_piece));
    ASSERT_TRUE(chip_->waitForReceived(sent.size(), kWaitLimit));
    for (const auto &p : sent)
        EXPECT_EQ(pty_.readPacket(), p);
    ASSERT_TRUE(loop_->stop());
    EXPECT_EQ(chip_->received(), sent);
    // A read that gives only part of a packet is not a failure and must not be logged as one.
    EXPECT_EQ(countLines("loop: transport read failed"), 0u);
}

// With three bytes per read, even the four header octets take two reads. With one write for
// everything, several packets wait on the line together.
INSTANTIATE_TEST_SUITE_P(Deliveries, LoopDeliveryTest,
                         ::testing::Values(Delivery{"BackToBack", 0, 0}, Delivery{"ByteByByte", 1, 0},
                                           Delivery{"Bursts", 7, 0}, Delivery{"LineGivesOneByte", 0, 1},
                                           Delivery{"LineGivesThreeBytes", 0, 3}),
                         [](const auto &info) { return std::string(info.param.name); });

// Responses and notifications of the chip reach the terminal whole and in their order while
// commands keep flowing to the chip.
TEST_F(LoopTest, ChipTrafficFlowsWhileCommandsArrive) {
    startLoop();
    constexpr int kCommands = 40;
    Packets commands;
    // Payloads grow from 0 to 39 * 6 = 234 bytes, while those of the notifications below shrink
    // from 255 to 60, so long and short packets meet.
    for (int i = 0; i < kCommands; ++i) {
        commands.push_back(packet(static_cast<uint8_t>(0x20 | (i % 16)), static_cast<uint8_t>(i % 64), 0x00,
                                  payloadOf(static_cast<size_t>(i * 6), static_cast<uint8_t>(i))));
    }
    Packets notifications;
    for (int i = 0; i < kCommands; ++i) {
        notifications.push_back(
            packet(0x62, 0x00, 0x00, payloadOf(static_cast<size_t>(255 - i * 5), static_cast<uint8_t>(0x80 + i))));
    }
    // Both sides send from threads of their own while this one reads. Otherwise a full line would
    // hold up the chip's traffic.
    std::thread host([&] { pty_.write(concat(commands), 5); });
    std::thread chip_side([&] {
        for (const auto &n : notifications)
            chip_->notify(n);
    });

    Packets responses;
    Packets notified;
    // The two kinds may mix in any way, but each must keep its own order. The top three bits of
    // the first octet tell them apart: 0x40 >> 5 is 2 for a response, 0x62 >> 5 is 3 for a
    // notification.
    for (int i = 0; i < 2 * kCommands; ++i) {
        auto p = pty_.readPacket();
        // Leaves the loop instead of the test, because both threads still have to be joined.
        if (!p)
            break;
        ((*p)[0] >> 5 == 2 ? responses : notified).push_back(*p);
    }
    host.join();
    chip_side.join();
    ASSERT_TRUE(loop_->stop());

    EXPECT_EQ(chip_->received(), commands);
    EXPECT_EQ(notified, notifications);
    ASSERT_EQ(responses.size(), commands.size());
    for (size_t i = 0; i < commands.size(); ++i)
        EXPECT_EQ(responses[i], uwb_sim::responseTo(commands[i]));
}

}  // namespace
}  // namespace uci_test
