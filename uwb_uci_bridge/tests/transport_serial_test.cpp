// The serial line: opening and setting up the tty, reading whole packets, writing all bytes.
#include <android/log.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "bridge_fixture.h"
#include "case_name.h"
#include "transport_serial.h"

namespace uci_test {
namespace {

using uci_test::PrintTo;

// Opens a TransportSerial on the line end of pty_ for each test. The constructor only stores the
// path, so the device is first touched in SetUp(), after the base class has done its own.
class TransportSerialTest : public StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        ASSERT_TRUE(line_.open());
        ASSERT_TRUE(boundReads(line_.fd()));
    }
    void TearDown() override {
        // A test may have closed the line itself, which leaves fd() at -1; closing again would
        // fail on that value.
        if (line_.fd() >= 0)
            line_.close();
        StandInTest::TearDown();
    }
    TransportSerial line_{pty_.linePath()};
};

TEST(TransportSerialOpen, MissingDeviceFailsWithAnUntaggedErrorEvenWhenTagsAreSilent) {
    android_sim::resetLog();
    android_sim::setLogEcho(false);
    android_sim::setLogLevel("tavik.uwb.UCI-DAEMON", ANDROID_LOG_SILENT);
    android_sim::setLogLevel("tavik.uwb.UCI-HAL-V2", ANDROID_LOG_SILENT);
    TransportSerial line("/nonexistent/ttyGS2");
    EXPECT_EQ(line.fd(), -1);
    EXPECT_FALSE(line.open());
    EXPECT_EQ(line.fd(), -1);
    // open() logs with a null tag, so silencing the two named tags must not hide this line. The
    // number in it is the descriptor ::open() returned, not errno.
    EXPECT_TRUE(android_sim::hasLogLine(ANDROID_LOG_ERROR, std::nullopt, "open: Failed to open, error -1"));
    android_sim::resetLog();
}

TEST_F(TransportSerialTest, OpenSetsTheLineRawAt9600WithoutEcho) {
    ASSERT_GE(line_.fd(), 0);
    struct termios t;
    ASSERT_EQ(tcgetattr(line_.fd(), &t), 0);
    // Left on, these flags would alter binary packets: ICRNL turns 0x0D into 0x0A, IXON swallows
    // 0x11 and 0x13, and ISTRIP clears the top bit. They can be checked right after open() because
    // configureLine() waits for stty to exit.
    EXPECT_EQ(t.c_lflag & (ECHO | ECHOE | ICANON | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
    EXPECT_EQ(cfgetispeed(&t), B9600);
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(line_.close(), 0);
    EXPECT_EQ(line_.fd(), -1);
}

// The path goes to stty as one argument: shell syntax in it is a name, not a command.
TEST_F(TransportSerialTest, PathReachesSttyAsOneArgument) {
    namespace fs = std::filesystem;
    PtyPair other;
    ASSERT_TRUE(other.ok());
    char dir_template[] = "/tmp/uci_tty_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const fs::path dir = dir_template;
    // A shell given this name would create both files in the working directory, which is where the
    // relative names are looked up at the end.
    const fs::path link = dir / "tty;touch pwned $(touch pwned2)";
    fs::create_symlink(other.linePath(), link);

    TransportSerial odd(link.string());
    ASSERT_TRUE(odd.open());
    struct termios t;
    ASSERT_EQ(tcgetattr(odd.fd(), &t), 0);
    // A new pseudo-terminal on Linux starts with echo and line editing on, so finding them off
    // shows that stty reached the device through the odd name.
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);
    EXPECT_EQ(cfgetospeed(&t), B9600);
    odd.close();
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists("pwned2"));
    fs::remove_all(dir);
}

struct ReadCase {
    const char *name;
    std::vector<uint8_t> bytes;
    size_t read_limit;  // bytes the line hands over per read; 0: as many as asked
};

class TransportSerialReadTest : public TransportSerialTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(TransportSerialReadTest, ReadsOneWholePacket) {
    const ReadCase &c = GetParam();
    if (c.read_limit != 0)
        posix_faults::limitReads(line_.fd(), c.read_limit);
    // A second packet behind it must stay on the line, untouched.
    const auto next = packet(0x61, 0x02, 0x00, {0xAA});
    // Both packets are sent before the first read, so a read without a limit can take them
    // together; the second then has to come out of the buffer intact.
    ASSERT_TRUE(pty_.write(concat({c.bytes, next})));
    std::vector<uint8_t> got;
    ASSERT_TRUE(line_.read(&got));
    EXPECT_EQ(got, c.bytes);
    std::vector<uint8_t> second;
    ASSERT_TRUE(line_.read(&second));
    EXPECT_EQ(second, next);
}

// The sizes run from a bare header of 4 bytes to the longest packet of 259. At three bytes per
// read, the nine-byte packet still lacks its length octet after the first read, shows it after the
// second and is complete after the third.
INSTANTIATE_TEST_SUITE_P(
    Packets, TransportSerialReadTest,
    ::testing::Values(ReadCase{"EmptyPayload", packet(0x20, 0x02, 0x00), 0},
                      ReadCase{"EmptyPayloadByteByByte", packet(0x20, 0x02, 0x00), 1},
                      ReadCase{"ShortPayload", packet(0x21, 0x03, 0x00, {1, 2, 3, 4, 5}), 0},
                      ReadCase{"HeaderInThreeAndOne", packet(0x21, 0x03, 0x00, {1, 2, 3, 4, 5}), 3},
                      ReadCase{"LongestPayload", packet(0x2F, 0x3F, 0xFF, payloadOf(255, 7)), 0},
                      ReadCase{"LongestPayloadInPieces", packet(0x2F, 0x3F, 0xFF, payloadOf(255, 7)), 7},
                      ReadCase{"LongestPayloadByteByByte", packet(0x0A, 0x0D, 0x03, payloadOf(255, 0x11)), 1}),
    [](const auto &info) { return std::string(info.param.name); });

// True once the line holds at least count bytes, so that one read can take them all.
bool waitForBytes(int fd, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    // Polls the input queue every millisecond without taking anything from it, so the count of
    // read calls stays unaffected. A failing ioctl ends the loop and gives false.
    for (int held = 0; ioctl(fd, FIONREAD, &held) == 0; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
        if (static_cast<size_t>(held) >= count)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
    }
    return false;
}

TEST_F(TransportSerialTest, PacketsThatArriveTogetherTakeOneReadAndAPacketBegunWaitsForTheRest) {
    const std::vector<std::vector<uint8_t>> whole = {
        packet(0x20, 0x02, 0x00), packet(0x21, 0x03, 0x00, payloadOf(255, 1)), packet(0x22, 0x04, 0x00, {7})};
    const auto last = packet(0x23, 0x05, 0x00, payloadOf(10, 2));
    const std::vector<uint8_t> head(last.begin(), last.begin() + 6);
    const std::vector<uint8_t> rest(last.begin() + 6, last.end());
    // The whole packets take 4 + 259 + 5 = 268 bytes and the head adds 6, its header and two of
    // ten payload bytes. These 274 bytes fit in one read of the 4096-byte buffer.
    const auto first = concat({concat(whole), head});
    ASSERT_TRUE(pty_.write(first));
    ASSERT_TRUE(waitForBytes(line_.fd(), first.size()));

    // The bytes have arrived, but hasPacket() looks only at the buffer, which no read has filled
    // yet.
    EXPECT_FALSE(line_.hasPacket());
    std::vector<uint8_t> got;
    for (size_t i = 0; i < whole.size(); ++i) {
        ASSERT_TRUE(line_.read(&got));
        EXPECT_EQ(got, whole[i]);
        // True after the first two packets; after the third only the 6-byte head is left, short of
        // the 14 bytes it announces.
        EXPECT_EQ(line_.hasPacket(), i + 1 < whole.size());
    }
    EXPECT_EQ(posix_faults::readCalls(line_.fd()), 1u);

    ASSERT_TRUE(pty_.write(rest));
    // Without this wait the next read could return only part of the 8 bytes, and the count of two
    // reads below would not hold.
    ASSERT_TRUE(waitForBytes(line_.fd(), rest.size()));
    ASSERT_TRUE(line_.read(&got));
    EXPECT_EQ(got, last);
    EXPECT_FALSE(line_.hasPacket());
    EXPECT_EQ(posix_faults::readCalls(line_.fd()), 2u);
}

TEST_F(TransportSerialTest, InterruptedReadsAreRepeated) {
    const auto bytes = packet(0x20, 0x00, 0x00, {9, 8, 7});
    ASSERT_TRUE(pty_.write(bytes));
    // Three failures in a row show that fillBuffer() keeps repeating the call rather than trying
    // just once more.
    posix_faults::failReads(line_.fd(), EINTR, 3);
    std::vector<uint8_t> got;
    ASSERT_TRUE(line_.read(&got));
    EXPECT_EQ(got, bytes);
}

TEST_F(TransportSerialTest, FailedOrEndedReadFailsThePacket) {
    ASSERT_TRUE(pty_.write(packet(0x20, 0x00, 0x00, {1})));
    std::vector<uint8_t> got;
    // A packet is already waiting, so false comes from the injected error and not from missing
    // data. Unlike EINTR, EIO is not repeated.
    posix_faults::failReads(line_.fd(), EIO, 1);
    EXPECT_FALSE(line_.read(&got));
    got.clear();
    posix_faults::endReads(line_.fd(), 1);
    EXPECT_FALSE(line_.read(&got));
}

// Reads of 258 bytes never end where one of these 259-byte packets ends, so the buffer is never
// empty between packets: only giving back the room of the packets taken keeps room for the next.
TEST_F(TransportSerialTest, LongStreamWhoseReadsNeverEndOnAPacketArrivesWhole) {
    std::vector<std::vector<uint8_t>> sent;
    for (uint8_t i = 0; i < 20; ++i)
        sent.push_back(packet(0x60, i, 0x00, payloadOf(255, i)));
    const std::vector<uint8_t> stream = concat(sent);
    posix_faults::limitReads(line_.fd(), 258);
    // More than the pseudo-terminal may hold: written while it is read.
    std::thread writer([&] { EXPECT_TRUE(pty_.write(stream)); });
    // Full reads from the start, not ones that take a packet at a time as it arrives.
    EXPECT_TRUE(waitForBytes(line_.fd(), 2 * 258));
    std::vector<uint8_t> got;
    for (size_t i = 0; i < sent.size(); ++i) {
        got.clear();
        if (!line_.read(&got)) {
            ADD_FAILURE() << "packet " << i << " did not arrive";
            break;
        }
        EXPECT_EQ(got, sent[i]) << "packet " << i;
    }
    writer.join();
}

struct FailedReadCase {
    const char *name;
    size_t held;  // bytes of the cut packet already buffered
};

class TransportSerialFailedReadTest : public TransportSerialTest,
                                      public ::testing::WithParamInterface<FailedReadCase> {};

// A read that fails takes the packet it cut short with it; what comes next starts a packet.
TEST_P(TransportSerialFailedReadTest, NextPacketArrivesIntact) {
    const auto first = packet(0x20, 0x01, 0x00, {1, 2, 3});
    const auto cut = packet(0x21, 0x02, 0x00, payloadOf(10, 4));
    const auto next = packet(0x22, 0x03, 0x00, payloadOf(6, 9));
    const auto bytes = concat({first, std::vector<uint8_t>(cut.begin(), cut.begin() + GetParam().held)});
    ASSERT_TRUE(pty_.write(bytes));
    ASSERT_TRUE(waitForBytes(line_.fd(), bytes.size()));
    std::vector<uint8_t> got;
    ASSERT_TRUE(line_.read(&got));
    EXPECT_EQ(got, first);
    EXPECT_EQ(posix_faults::readCalls(line_.fd()), 1u);

    posix_faults::failReads(line_.fd(), EIO, 1);
    got.clear();
    EXPECT_FALSE(line_.read(&got));
    ASSERT_TRUE(pty_.write(next));
    got.clear();
    ASSERT_TRUE(line_.read(&got));
    EXPECT_EQ(got, next);
}

INSTANTIATE_TEST_SUITE_P(Failures, TransportSerialFailedReadTest,
                         ::testing::Values(FailedReadCase{"PartOfAHeader", 2}, FailedReadCase{"HeaderAndPayload", 7}),
                         [](const auto &info) { return std::string(info.param.name); });

struct CutCase {
    const char *name;
    std::vector<uint8_t> sent;  // what arrives before the host hangs up
};

class TransportSerialCutTest : public TransportSerialTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(TransportSerialCutTest, LineEndingInsideAPacketFailsIt) {
    ASSERT_TRUE(pty_.write(GetParam().sent));
    // After the hang-up a read either ends or fails; fillBuffer() treats both alike, so read()
    // gives up instead of waiting for the rest.
    pty_.closeMaster();
    std::vector<uint8_t> got;
    EXPECT_FALSE(line_.read(&got));
}

// The first case stops before the length octet; the second announces ten payload bytes and
// delivers four.
INSTANTIATE_TEST_SUITE_P(Cuts, TransportSerialCutTest,
                         ::testing::Values(CutCase{"InHeader", {0x20, 0x02, 0x00}},
                                           CutCase{"InPayload", {0x20, 0x02, 0x00, 0x0A, 1, 2, 3, 4}}),
                         [](const auto &info) { return std::string(info.param.name); });

struct WriteCase {
    const char *name;
    std::vector<uint8_t> bytes;
    size_t write_limit;
    int interruptions;
};

class TransportSerialWriteTest : public TransportSerialTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(TransportSerialWriteTest, WritesEveryByte) {
    const WriteCase &c = GetParam();
    posix_faults::limitWrites(line_.fd(), c.write_limit);
    if (c.interruptions > 0)
        posix_faults::failWrites(line_.fd(), EINTR, c.interruptions);
    ASSERT_TRUE(line_.write(c.bytes));
    // With nothing to send, the loop in write() is not entered, so the descriptor must see no call
    // at all, not even one of zero bytes.
    if (c.bytes.empty()) {
        EXPECT_EQ(posix_faults::writeCalls(line_.fd()), 0u);
        EXPECT_TRUE(pty_.quietFor(std::chrono::milliseconds(50)));
        return;
    }
    // The host reads only after write() has returned, so the pseudo-terminal must hold the whole
    // case meanwhile. The line is opened blocking, and a far longer case could stall in write().
    EXPECT_EQ(pty_.read(c.bytes.size()), c.bytes);
}

// At three bytes per write, the 259-byte packet needs 87 writes, the last of a single byte. The
// 1000-byte case shows that write() sends what it is given without looking at a header.
INSTANTIATE_TEST_SUITE_P(Writes, TransportSerialWriteTest,
                         ::testing::Values(WriteCase{"Empty", {}, 100, 0},
                                           WriteCase{"Whole", packet(0x40, 0x02, 0x00, {0x00}), 1000, 0},
                                           WriteCase{"InPieces", packet(0x40, 0x02, 0x00, payloadOf(255, 3)), 3, 0},
                                           WriteCase{"Interrupted", packet(0x60, 0x01, 0x00, {1, 2}), 1000, 2},
                                           WriteCase{"LongerThanAPacket", payloadOf(1000, 5), 64, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(TransportSerialTest, FailedWriteFails) {
    posix_faults::failWrites(line_.fd(), EIO, 1);
    EXPECT_FALSE(line_.write(packet(0x40, 0x02, 0x00, {0x00})));
    // One call means the error was passed on at once, without another attempt.
    EXPECT_EQ(posix_faults::writeCalls(line_.fd()), 1u);
}

}  // namespace
}  // namespace uci_test
