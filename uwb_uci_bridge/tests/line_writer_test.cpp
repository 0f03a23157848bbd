// The line's writer: messages that come during a write go out together next, whole and in order.
#include "line_writer.h"

#include <cerrno>
#include <thread>

#include "bridge_fixture.h"
#include "transport_serial.h"

namespace uci_test {
namespace {

// Tests LineWriter on a pseudo-terminal whose writes can be held, failed, counted and recorded. To
// build up a queue, a test holds the first write, posts more messages and then releases the line.
// The number of write calls shows how messages were grouped, and the recorded bytes show their
// order. Recording needs the line's descriptor, so it starts after the line is open.
class LineWriterTest : public StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        ASSERT_TRUE(line_.open());
        posix_faults::recordWrites(line_.fd());
    }
    void TearDown() override {
        // Stopping waits for a held write, so the hold is lifted first. Otherwise a test that
        // ended early would hang here.
        posix_faults::releaseWrites(line_.fd());
        writer_.stop();
        line_.close();
        StandInTest::TearDown();
    }
    // Holds the writer inside its first write, so that what follows queues behind it.
    void holdFirstWrite(const std::vector<uint8_t> &first) {
        posix_faults::holdWrites(line_.fd());
        writer_.post(first);
        // Posting only hands the message over. Without this wait, later messages could still join
        // the first write.
        ASSERT_TRUE(posix_faults::waitForWriteCalls(line_.fd(), 1, kWaitLimit));
    }
    size_t writes() { return posix_faults::writeCalls(line_.fd()); }
    std::vector<uint8_t> written() { return posix_faults::written(line_.fd()); }

    TransportSerial line_{pty_.linePath()};
    // Declared after the line it writes to, so it is destroyed first.
    LineWriter writer_{&line_};
};

TEST_F(LineWriterTest, MessagesThatComeDuringAWriteGoOutTogetherInTheNext) {
    const std::vector<std::vector<uint8_t>> messages = {
        packet(0x60, 0x01, 0x00), packet(0x61, 0x02, 0x00, payloadOf(255, 3)), {0x62}, packet(0x63, 0x04, 0x00, {7})};
    holdFirstWrite(messages[0]);
    for (size_t i = 1; i < messages.size(); ++i)
        writer_.post(messages[i]);
    // An empty message adds no bytes and no write.
    writer_.post({});
    posix_faults::releaseWrites(line_.fd());
    writer_.stop();
    // The first write carries 4 bytes, the second the other three messages: 259 + 1 + 5 = 265
    // bytes.
    EXPECT_EQ(writes(), 2u);
    EXPECT_EQ(written(), concat(messages));
    EXPECT_EQ(pty_.read(concat(messages).size()), concat(messages));
}

TEST_F(LineWriterTest, StopWritesWhatIsQueuedAndLaterMessagesAreWrittenAtOnce) {
    const auto first = packet(0x60, 0x01, 0x00, {1, 2});
    const auto queued = packet(0x60, 0x02, 0x00);
    const auto late = packet(0x60, 0x03, 0x00, {3});
    holdFirstWrite(first);
    writer_.post(queued);
    Background stopping([&] { writer_.stop(); });
    // The queued message is still unwritten, so stop must not have returned.
    EXPECT_FALSE(stopping.finished(std::chrono::milliseconds(50)));
    posix_faults::releaseWrites(line_.fd());
    ASSERT_TRUE(stopping.finished());
    EXPECT_EQ(written(), concat({first, queued}));

    // The write is complete when post returns, so nothing has to be waited for before the checks.
    writer_.post(late);
    EXPECT_EQ(writes(), 3u);
    EXPECT_EQ(written(), concat({first, queued, late}));
}

// The line takes bytes no faster than its far end reads them: a full queue holds up whoever
// hands over more.
TEST_F(LineWriterTest, AFullQueueMakesTheHandOverWait) {
    std::vector<std::vector<uint8_t>> messages = {packet(0x60, 0x00, 0x00)};
    holdFirstWrite(messages[0]);
    // The first message is already being written and does not count towards the limit.
    size_t queued = 0;
    // Each message is 4 + 255 = 259 bytes. The last one may pass the limit, since a message is
    // taken as long as the queue is below it.
    for (uint8_t i = 1; queued < LineWriter::kMaxQueued; ++i) {
        messages.push_back(packet(0x60, i, 0x00, payloadOf(255, i)));
        writer_.post(messages.back());
        queued += messages.back().size();
    }
    messages.push_back(packet(0x60, 0x3F, 0x01));
    Background handing_over([&] { writer_.post(messages.back()); });
    // The small message has to wait for room, however short it is.
    EXPECT_FALSE(handing_over.finished(std::chrono::milliseconds(50)));
    posix_faults::releaseWrites(line_.fd());
    ASSERT_TRUE(handing_over.finished());
    // More than the pseudo-terminal holds: read while it is written.
    EXPECT_EQ(pty_.read(concat(messages).size()), concat(messages));
}

// Message i of caller c: its header names both, its payload follows from them.
std::vector<uint8_t> callerMessage(uint8_t caller, uint8_t i) {
    return packet(0x60 | caller, i, 0x00, payloadOf(40, static_cast<uint8_t>(caller * 64 + i)));
}

// Splits what reached the line into packets and checks that each caller's came whole, in order.
void expectWholeAndInOrder(const std::vector<uint8_t> &line, uint8_t callers, uint8_t per_caller) {
    std::vector<uint8_t> next(callers + 1, 0);
    size_t at = 0;
    while (at + 4 <= line.size()) {
        const uint8_t caller = line[at] & 0x0F;
        ASSERT_TRUE(caller >= 1 && caller <= callers) << "no packet starts at " << at;
        const auto expected = callerMessage(caller, next[caller]++);
        ASSERT_LE(at + expected.size(), line.size()) << "cut short at " << at;
        EXPECT_EQ(std::vector<uint8_t>(line.begin() + static_cast<long>(at),
                                       line.begin() + static_cast<long>(at + expected.size())),
                  expected)
            << "at " << at;
        at += expected.size();
    }
    EXPECT_EQ(at, line.size());
    for (uint8_t c = 1; c <= callers; ++c)
        EXPECT_EQ(next[c], per_caller) << "caller " << int(c);
}

TEST_F(LineWriterTest, CallersAtOnceEachGetTheirMessagesOntoTheLineWholeAndInOrder) {
    constexpr uint8_t kPerCaller = 20;
    posix_faults::limitWrites(line_.fd(), 7);  // a write takes a few bytes at a time
    auto hand_over = [&](uint8_t caller) {
        for (uint8_t i = 0; i < kPerCaller; ++i)
            writer_.post(callerMessage(caller, i));
    };
    std::thread first(hand_over, 1);
    std::thread second(hand_over, 2);
    first.join();
    second.join();
    writer_.stop();
    expectWholeAndInOrder(written(), 2, kPerCaller);
}

// Once stopped, a caller writes for itself, holding off any other until its message is out.
TEST_F(LineWriterTest, AfterStopCallersAtOnceWriteOneWholeMessageAfterTheOther) {
    writer_.stop();
    posix_faults::limitWrites(line_.fd(), 1);
    posix_faults::holdWrites(line_.fd());
    const auto one = callerMessage(1, 0);
    const auto other = callerMessage(2, 0);
    std::thread first([&] { writer_.post(one); });
    ASSERT_TRUE(posix_faults::waitForWriteCalls(line_.fd(), 1, kWaitLimit));
    std::thread second([&] { writer_.post(other); });
    EXPECT_FALSE(posix_faults::waitForWriteCalls(line_.fd(), 2, std::chrono::milliseconds(100)))
        << "a second caller wrote while the first message was unfinished";
    posix_faults::releaseWrites(line_.fd());
    first.join();
    second.join();
    EXPECT_EQ(pty_.read(one.size() + other.size()), concat({one, other}));
}

TEST_F(LineWriterTest, AFailedWriteLosesOnlyTheMessagesItCarried) {
    const auto lost = packet(0x60, 0x01, 0x00);
    const auto next = packet(0x60, 0x02, 0x00);
    posix_faults::failWrites(line_.fd(), EIO, 1);
    writer_.post(lost);
    // The failing write must have begun before the next message is posted, or both could be lost
    // together.
    ASSERT_TRUE(posix_faults::waitForWriteCalls(line_.fd(), 1, kWaitLimit));
    writer_.post(next);
    writer_.stop();
    // The failed write is counted, but its bytes are not recorded.
    EXPECT_EQ(writes(), 2u);
    EXPECT_EQ(written(), next);
}

}  // namespace
}  // namespace uci_test
