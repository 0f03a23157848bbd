// Framing version 2 packets and the command exchange, against the controller model.
#include "test_faults.h"
#include "zvk_v2_fixture.h"

using zvk_sim::V2PacketFault;
using Bytes = std::vector<uint8_t>;

namespace {

TEST(ZvkV2Crc, MatchesTheProtocolExamples) {
    const uint8_t identify0[4] = {0x02, 0x00, 0x00, 0x00};
    const uint8_t identify1[4] = {0x02, 0x00, 0x00, 0x40};
    const uint8_t get_report[4] = {0x0A, 0x00, 0x00, 0x00};
    const uint8_t abc[4] = {'a', 'b', 'c', 0x00};
    EXPECT_EQ(orva_zvk2_crc6(identify0), 0x19);
    // Bit 6 of the last header byte is the sequence bit and the low six bits are the checksum. The
    // checksum covers the sequence bit: it is 0x19 with the bit clear and 0x1A with it set, and
    // 0x1A | 0x40 gives 0x5A.
    EXPECT_EQ(orva_zvk2_crc6(identify1) | 0x40, 0x5A);
    EXPECT_EQ(orva_zvk2_crc6(get_report), 0x17);
    EXPECT_EQ(orva_zvk2_crc6(abc), 0x03);

    const uint8_t valid[4] = {0x02, 0x00, 0x00, 0x19};
    // Only the lowest checksum bit differs from the valid header.
    const uint8_t broken[4] = {0x02, 0x00, 0x00, 0x18};
    EXPECT_TRUE(orva_zvk2_header_valid(valid));
    EXPECT_FALSE(orva_zvk2_header_valid(broken));

    // 0x29B1 is the well-known check value of the CRC-16 with polynomial 0x1021 and start value
    // 0xFFFF.
    EXPECT_EQ(orva_zvk2_crc16(reinterpret_cast<const uint8_t *>("123456789"), 9), 0x29B1);
    EXPECT_EQ(orva_zvk2_crc16(reinterpret_cast<const uint8_t *>("abc"), 3), 0x514A);
    // The last two bytes are the checksum of the six before them, high byte first. Running the CRC
    // over all eight therefore leaves 0, which lets a receiver check a packet without cutting the
    // checksum off.
    const uint8_t packet[8] = {0x09, 0x02, 0x00, 0x02, 0x00, 0x01, 0x7C, 0x30};
    EXPECT_EQ(orva_zvk2_crc16(packet, 8), 0);
}

using V2PacketTest = V2CoreTest;

TEST_F(V2PacketTest, PacketsCarryAlternatingSequenceBits) {
    // The first identify is refused without payload, so the second is the next packet.
    model->fault_next_packets({V2PacketFault{V2PacketFault::Kind::wrong_status, 0x05, {}}});
    StdoutCapture out;
    ASSERT_EQ(exchange(CMD_IDENTIFY), 0);
    ASSERT_EQ(exchange(CMD_IDENTIFY), 0);
    const auto &sent = model->host_packets();
    // Two identify packets and one fetch: the refused identify has no payload, so nothing is
    // fetched for it.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], (Bytes{0x02, 0x00, 0x00, 0x19}));
    EXPECT_EQ(sent[1], (Bytes{0x02, 0x00, 0x00, 0x5A}));
    EXPECT_EQ(sent[2][0], CMD_ZVK2_ACK);  // fetches the identification, bit 0 again
    EXPECT_EQ(sent[2][3] & 0x40, 0);
    // One step for each packet sent. The lowest bit of the count becomes the header's sequence
    // bit, which gives 0, 1, 0 for the three packets.
    EXPECT_EQ(dev->seq, 3);
}

TEST_F(V2PacketTest, CommandPacketForTheExampleIsExact) {
    // A fresh handle: the first packet carries sequence bit 0.
    ASSERT_EQ(exchange(CMD_ZVK2_SET_MAX_READ_LENGTH, {0x00, 0x01}), 0);
    // Command 0x09, length 2 low byte first, header checksum 0x02 with sequence bit 0, the two
    // payload bytes, then the 16-bit checksum.
    EXPECT_EQ(model->host_packets().at(0), (Bytes{0x09, 0x02, 0x00, 0x02, 0x00, 0x01, 0x7C, 0x30}));
    EXPECT_EQ(dev->response_code, ORVA_ZVK_RESP_SUCCESS);
}

struct SplitCase {
    // Payload bytes, without the 4 header and 2 checksum bytes that each packet with a payload
    // adds.
    uint32_t length;
    size_t packets;
};

class V2SplitTest : public V2CoreTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(V2SplitTest, LongCommandsGoOutInChunkSizedPackets) {
    ASSERT_EQ(probe(), 0);
    const Bytes payload = pattern(GetParam().length);
    const size_t before = model->host_packets().size();
    ASSERT_EQ(command(kCmdEcho, payload), 0);

    std::vector<Bytes> command_packets;
    for (size_t i = before; i < model->host_packets().size(); ++i) {
        const Bytes &p = model->host_packets()[i];
        // Packets that fetch the echoed answer are in the record as well and must not be counted
        // as parts of the command.
        if (p[0] == kCmdEcho || p[0] == CMD_CONTINUE_WRITE)
            command_packets.push_back(p);
    }
    ASSERT_EQ(command_packets.size(), GetParam().packets);
    // The first packet is full in both cases: 2042 payload bytes plus 6.
    EXPECT_EQ(command_packets[0].size(), 2048u);
    if (GetParam().packets == 2) {
        EXPECT_EQ(command_packets[1][0], CMD_CONTINUE_WRITE);
        // 2043 - 2042 leaves one payload byte, so this packet is 7 bytes long.
        EXPECT_EQ(command_packets[1].size(), 1u + 6u);
    }
    // The controller has joined the parts again, so neither a byte nor the order was lost at the
    // split.
    EXPECT_EQ(firmware.payloads.back(), payload);
    // The echo comes back in parts of at most rd_chunk - 6 bytes.
    EXPECT_EQ(resp(), payload);
}

// The two lengths sit on either side of the limit: 2042 + 6 just fits into 2048, and one byte more
// needs a second packet.
INSTANTIATE_TEST_SUITE_P(At2048, V2SplitTest, ::testing::Values(SplitCase{2042, 1}, SplitCase{2043, 2}),
                         [](const ::testing::TestParamInfo<SplitCase> &info) {
                             return "Payload" + std::to_string(info.param.length);
                         });

TEST_F(V2PacketTest, FiveResendsThenTheCommandCountsAsCorrupted) {
    ASSERT_EQ(probe(), 0);
    debug_level = 1;
    // Six requests cover the first send and all five resends, so no attempt is accepted. The model
    // counts five resends but six echo packets.
    model->ask_resend(6);
    StdoutCapture out;
    // The status 0x08 of the last attempt is not handed on as the result; the caller gets -5.
    EXPECT_EQ(command(kCmdEcho, {1, 2, 3}), -5);
    const std::string text = out.text();
    for (int r = 1; r <= 5; ++r)
        EXPECT_NE(text.find("Command 0x30, retry " + std::to_string(r) + "\n"), std::string::npos) << r;
    EXPECT_NE(text.find("error: error: Command 0x30 corrupted\n"), std::string::npos);
    EXPECT_NE(text.find("error: error: Error code 0x08 of command 0x30\n"), std::string::npos);
    EXPECT_EQ(model->resends_seen(), 5u);
    EXPECT_EQ(packets_of(kCmdEcho), 6u);
}

TEST_F(V2PacketTest, AResendRepeatsThePacketAndTheCommandSucceeds) {
    ASSERT_EQ(probe(), 0);
    // Two requests are below the limit of five resends, so the third packet is accepted.
    model->ask_resend(2);
    debug_level = 2;
    StdoutCapture out;
    ASSERT_EQ(command(kCmdEcho, {9, 8, 7}), 0);
    EXPECT_EQ(model->resends_seen(), 2u);
    EXPECT_EQ(resp(), (Bytes{9, 8, 7}));
    // A resend goes straight back to the write: the command line is shown once.
    const std::string text = out.text();
    const std::string line = "[log-d] orva_zvk_v2_execute_cmd_request: Command: 0x30\n";
    const size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find(line, first + 1), std::string::npos);
}

TEST_F(V2PacketTest, ResetIsNotSentAgainAndWaitsForTheIdentifyReport) {
    ASSERT_EQ(probe(), 0);
    model->ask_resend(1);
    // The controller reset all the same and will tell so.
    firmware.queue_report(REPORT_IDENTIFY, firmware.id_bytes());
    StdoutCapture out;
    // The reset succeeds although its packet was answered with a resend request, because the
    // queued identify report is what completes it.
    EXPECT_EQ(command(CMD_RESET), 0);
    EXPECT_NE(out.text().find("error: error: Command CMD_RESET corrupted, exit\n"), std::string::npos);
    EXPECT_EQ(packets_of(CMD_RESET), 1u);
    // Repeating the packet would reset the controller a second time, so a reset is left out of the
    // resend rule.
    EXPECT_EQ(model->resends_seen(), 0u);
}

TEST_F(V2PacketTest, CorruptedAnswerHeaderIsNotAskedForAgain) {
    ASSERT_EQ(probe(), 0);
    model->corrupt_headers(1);
    StdoutCapture out;
    // The exchange returns 0 even though the answer is unreadable. Code that calls it has to look
    // at response_code to notice the corruption.
    EXPECT_EQ(exchange(kCmdEcho, {1}), 0);
    EXPECT_EQ(dev->response_code, ORVA_ZVK_STATUS_CORRUPTED);
    EXPECT_NE(out.text().find("error: error: Invalid header crc: 0x"), std::string::npos);
    // The controller may have run the command already, so the packet is not repeated.
    EXPECT_EQ(packets_of(kCmdEcho), 1u);
    // The handle goes on with the next sequence bit.
    ASSERT_EQ(command(kCmdEcho, {4, 5}), 0);
    EXPECT_EQ(resp(), (Bytes{4, 5}));
}

TEST_F(V2PacketTest, ContinuedReadSurvivesSixCorruptedPartsButNotSeven) {
    ASSERT_EQ(probe(), 0);
    // 100 bytes fit into one part at the read size of 2048, so every corruption hits the same part
    // and counts against the same limit.
    const Bytes payload = pattern(100);
    // The first read and five retries are spoiled, and the sixth retry brings the part intact.
    model->corrupt_parts(6);
    {
        StdoutCapture out;
        ASSERT_EQ(command(kCmdEcho, payload), 0);
        const std::string text = out.text();
        for (int a = 1; a <= 6; ++a)
            EXPECT_NE(text.find("warning: error: Read corrupted, retry " + std::to_string(a) + "\n"),
                      std::string::npos);
        EXPECT_EQ(resp(), payload);
        EXPECT_EQ(model->retries_seen(), 6u);
    }
    // One more than the retries can make up for: the first read and all six retries are spoiled.
    model->corrupt_parts(7);
    StdoutCapture out;
    EXPECT_EQ(command(kCmdEcho, payload), -1);
    const std::string text = out.text();
    EXPECT_NE(text.find("error: error: Continued read packet corrupted\n"), std::string::npos);
    EXPECT_NE(text.find("error: error: Fail to read in payload data, size: 100)\n"), std::string::npos);
    EXPECT_NE(text.find("error: error: Fail to send command 0x30 to device\n"), std::string::npos);
    // Nothing is left locked: the next command goes through.
    ASSERT_EQ(command(kCmdEcho, {1}), 0);
}

TEST_F(V2PacketTest, IncorrectStatusEndsTheExchange) {
    ASSERT_EQ(probe(), 0);
    model->fault_next_packets({V2PacketFault{V2PacketFault::Kind::wrong_status, 0x05, {}}});
    StdoutCapture out;
    uint8_t code = 0;
    // Unlike a resend request, status 0x05 is final. The command fails at once with -5, and the
    // raw status still reaches the caller through code.
    EXPECT_EQ(command(kCmdEcho, {1}, &code), -5);
    EXPECT_EQ(code, 0x05);
    EXPECT_NE(out.text().find("error: error: Incorrect status code 0x05 of command 0x30\n"), std::string::npos);
}

TEST_F(V2PacketTest, ResendCountCarriedPastAReportDoesNotRepeatTheSequenceBit) {
    ASSERT_EQ(probe(), 0);
    // The first packet is asked for again, and its repeat is answered with a report; the next
    // packet is new and must carry the next sequence bit (the model checks it).
    model->fault_next_packets({V2PacketFault{V2PacketFault::Kind::ask_resend, 0, {}},
                               V2PacketFault{V2PacketFault::Kind::report_instead, 0x20, {}}});
    // One byte more than fits into a packet, so that a second packet follows the resent one. That
    // packet is the new one whose sequence bit matters here.
    const Bytes payload = pattern(2043);
    ASSERT_EQ(command(kCmdEcho, payload), 0);
    EXPECT_EQ(model->resends_seen(), 1u);
    EXPECT_EQ(firmware.payloads.back(), payload);
}

struct ChunkCase {
    const char *name;
    // Both chunk sizes are written straight into the handle without a probe, since a probe would
    // replace them with the sizes the controller reports.
    uint32_t wr_chunk;
    uint32_t rd_chunk;
    uint32_t length;
    int result;
    const char *message;
};

class V2ChunkTest : public V2CoreTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(V2ChunkTest, ChunkSizesTooSmallForAnyPayloadFail) {
    const ChunkCase &c = GetParam();
    dev->wr_chunk = c.wr_chunk;
    dev->rd_chunk = c.rd_chunk;
    StdoutCapture out;
    EXPECT_EQ(exchange(kCmdEcho, pattern(c.length)), c.result);
    EXPECT_NE(out.text().find(c.message), std::string::npos) << out.text();
}

// A bare packet has 4 bytes and a payload adds its length plus 2: one byte gives 7 and four bytes
// give 10, the lengths in the messages. A chunk of 6 is used up by header and checksum, and a
// chunk of 3 cannot hold even the header. The read cases keep a write chunk of 2048, so the
// command still goes out and only its answer fails.
INSTANTIATE_TEST_SUITE_P(
    Small, V2ChunkTest,
    ::testing::Values(ChunkCase{"WriteSix", 6, 2048, 1, -22, "Invalid xfer length, len: 7, max_wr_size: 6\n"},
                      ChunkCase{"WriteThreeBare", 3, 2048, 0, -22, "Invalid xfer length, len: 4, max_wr_size: 3\n"},
                      ChunkCase{"ReadSix", 2048, 6, 4, -22, "Invalid xfer length, len: 10, max_rd_size: 6\n"},
                      ChunkCase{"ReadThreeBare", 2048, 3, 0, -22, "Invalid xfer length, len: 4, max_rd_size: 3\n"}),
    [](const ::testing::TestParamInfo<ChunkCase> &info) { return std::string(info.param.name); });

TEST_F(V2PacketTest, PayloadOfWholePartsNeedsNoEmptyLastPart) {
    firmware.id.max_read_size = 16;  // parts of 10 bytes
    ASSERT_EQ(probe(), 0);
    EXPECT_EQ(dev->rd_chunk, 16u);
    // Parts served before this point, during the probe, must not count.
    const unsigned before = model->parts_served();
    const Bytes payload = pattern(30);
    ASSERT_EQ(command(kCmdEcho, payload), 0);
    // 30 bytes fill three parts of 10 exactly. A loop that ended only on a short part would ask
    // for a fourth.
    EXPECT_EQ(model->parts_served() - before, 3u);
    EXPECT_EQ(resp(), payload);
}

TEST_F(V2PacketTest, DriverFailureOfASendIsReturnedAndLeavesTheHandleUsable) {
    ASSERT_EQ(probe(), 0);
    model->fail_next_write(5);
    StdoutCapture out;
    EXPECT_EQ(command(kCmdEcho, {1}), -5);
    const std::string text = out.text();
    EXPECT_NE(text.find("error: error: Fail to write to device\n"), std::string::npos);
    EXPECT_NE(text.find("error: error: Fail to write Command 0x30 to device\n"), std::string::npos);
    EXPECT_NE(text.find("error: error: Fail to send command 0x30 to device\n"), std::string::npos);
    // The lost packet used up a sequence bit the controller never saw: start a fresh controller.
    model = std::make_unique<zvk_sim::V2Controller>(firmware);
    // The assignment above destroyed the previous model, so active has to follow before the next
    // packet is sent.
    active = model.get();
    ASSERT_EQ(command(kCmdEcho, {2}), 0);
}

struct MissingOpCase {
    const char *name;
    // True removes ops_write, false removes ops_read.
    bool drop_write;
    const char *messages;
};

class V2MissingOpTest : public V2CoreTest, public ::testing::WithParamInterface<MissingOpCase> {};

TEST_P(V2MissingOpTest, InterfaceWithoutTheOperationFails) {
    // The probe needs both operations, so one is taken away only after it.
    ASSERT_EQ(probe(), 0);
    const MissingOpCase &c = GetParam();
    if (c.drop_write)
        hw.ops_write = nullptr;
    else
        hw.ops_read = nullptr;
    StdoutCapture out;
    // -19 is -ENODEV, for a missing read as well as for a missing write.
    EXPECT_EQ(exchange(kCmdEcho, {1}), -19);
    EXPECT_NE(out.text().find(c.messages), std::string::npos) << out.text();
}

INSTANTIATE_TEST_SUITE_P(Interface, V2MissingOpTest,
                         ::testing::Values(MissingOpCase{"Write", true,
                                                         "error: error: Invalid hw ops_write function\n"
                                                         "error: error: Fail to write to device\n"},
                                           MissingOpCase{"Read", false,
                                                         "error: error: Invalid hw ops_read function\n"
                                                         "error: error: Fail to read from device\n"}),
                         [](const ::testing::TestParamInfo<MissingOpCase> &info) {
                             return std::string(info.param.name);
                         });

// After the probe, an echo of 100 bytes needs four new blocks, in this order: buf.out (106),
// buf.in (104), buf.temp (106) and buf.resp (101).
struct AllocCase {
    const char *name;
    // Counted from the moment the fault is armed, in the order given above: 1 is buf.out and 4 is
    // buf.resp.
    int failing_calloc;
    int result;
    const char *messages;
};

class V2AllocTest : public V2CoreTest, public ::testing::WithParamInterface<AllocCase> {};

TEST_P(V2AllocTest, RefusedBufferFailsTheCommandAndLeavesTheHandleUsable) {
    ASSERT_EQ(probe(), 0);
    const AllocCase &c = GetParam();
    {
        StdoutCapture out;
        test_faults::fail_nth_calloc(c.failing_calloc);
        // The sizes in the messages follow from the 100 bytes: 106 with header and checksum, 104
        // with the header alone, and 101 with the zero byte kept behind a response.
        EXPECT_EQ(command(kCmdEcho, pattern(100)), c.result);
        test_faults::fail_nth_calloc(0);
        EXPECT_NE(out.text().find(c.messages), std::string::npos) << out.text();
    }
    // A refused block must not leave a lock held or a command pending, so the next command runs on
    // the same handle.
    ASSERT_EQ(command(kCmdEcho, {3}), 0);
    EXPECT_EQ(resp(), (Bytes{3}));
}

// The first three cases break the transfer itself and return -1. In the last the payload has
// already been read and only its place in buf.resp is missing, so the command ends with -5 for
// want of a valid response.
INSTANTIATE_TEST_SUITE_P(Buffers, V2AllocTest,
                         ::testing::Values(AllocCase{"Out", 1, -1,
                                                     "error: error: Fail to allocate memory (size = 106)\n"
                                                     "error: error: Fail to allocate memory for internal buf.out\n"
                                                     "error: error: Fail to write Command 0x30 to device\n"
                                                     "error: error: Fail to send command 0x30 to device\n"},
                                           AllocCase{"In", 2, -1,
                                                     "error: error: Fail to allocate memory (size = 104)\n"
                                                     "error: error: Fail to reallocate memory for internal buf.in\n"
                                                     "error: error: Fail to get the response to command 0x30\n"
                                                     "error: error: Fail to send command 0x30 to device\n"},
                                           AllocCase{"Temp", 3, -1,
                                                     "error: error: Fail to allocate memory (size = 106)\n"
                                                     "error: error: Fail to allocate memory for internal buf.temp\n"
                                                     "error: error: Fail to read 100 bytes from device\n"
                                                     "error: error: Fail to read in payload data, size: 100)\n"
                                                     "error: error: Fail to get the response to command 0x30\n"},
                                           AllocCase{"Resp", 4, -5,
                                                     "error: error: Fail to allocate memory (size = 101)\n"
                                                     "error: error: Fail to allocate memory for internal buf.resp\n"
                                                     "error: error: Fail to get valid response of command 0x30\n"}),
                         [](const ::testing::TestParamInfo<AllocCase> &info) { return std::string(info.param.name); });

}  // namespace
