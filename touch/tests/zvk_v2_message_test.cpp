// Framing version 2 messages: the probe, late answers, reports and the identify report.
#include <errno.h>

#include "test_faults.h"
#include "zvk_sim/clock.h"
#include "zvk_v2_fixture.h"

using Bytes = std::vector<uint8_t>;

namespace {

using V2MessageTest = V2CoreTest;

// The two refusals differ: four bytes of another framing give -ENODEV, while the same bytes passed
// with length 3 give -EINVAL. Neither may send a packet or print, and read_message stays null, so
// the handle remains open to a probe for a different framing.
TEST_F(V2MessageTest, ProbeBytesOfAnotherFramingAreRefusedSilently) {
    const uint8_t v1_header[4] = {0xA5, 0x10, 0x20, 0x00};
    StdoutCapture out;
    EXPECT_EQ(orva_zvk_v2_detect(dev, v1_header, 4), -ENODEV);
    EXPECT_EQ(out.text(), "");
    EXPECT_TRUE(model->host_packets().empty());
    EXPECT_EQ(dev->read_message, nullptr);
    EXPECT_EQ(orva_zvk_v2_detect(dev, v1_header, 3), -EINVAL);
}

TEST_F(V2MessageTest, ProbeIdentifiesTheControllerFromTheIdentifyAnswer) {
    firmware.id.max_write_size = 1024;
    firmware.id.max_read_size = 256;
    ASSERT_EQ(probe(), 0);
    EXPECT_EQ(dev->read_message, orva_zvk_v2_read_message);
    EXPECT_EQ(dev->write_message, orva_zvk_v2_write_message);
    EXPECT_EQ(dev->mode, MODE_APPLICATION_FIRMWARE);
    EXPECT_EQ(dev->build_id, 0x01020304u);
    // The identification is compared byte for byte with what the firmware sent, so any field that
    // is reordered or converted on the way would show here.
    EXPECT_EQ(std::memcmp(&dev->id_info, &firmware.id, sizeof(id_info)), 0);
    EXPECT_EQ(dev->wr_chunk, 1024u);
    EXPECT_EQ(dev->rd_chunk, 256u);
    // The new read size was told to the controller: 0x09 with 00 01.
    EXPECT_EQ(model->max_read_length(), 256);
    // 256 is 0x0100 and travels low byte first, which puts 00 before 01.
    EXPECT_EQ(firmware.payloads.back(), (Bytes{0x00, 0x01}));
}

TEST_F(V2MessageTest, ProbeFailsWhenTheControllerDoesNotAnswer) {
    // A valid header with no payload gets past the header check, so the failure has to come from
    // the identification exchange that follows it.
    const auto header = zvk_sim::v2_wire::header(ORVA_ZVK2_RESP_NOTHING, 0);
    // The driver's error 5 is EIO, and detection hands it on as -EIO.
    model->fail_next_read(5);
    StdoutCapture out;
    EXPECT_EQ(orva_zvk_v2_detect(dev, header.data(), 4), -EIO);
    EXPECT_NE(out.text().find("error: error: Fail to get identification info from device\n"), std::string::npos);
    // Both callbacks stay null after a failed probe, so the handle does not look usable.
    EXPECT_EQ(dev->read_message, nullptr);
    EXPECT_EQ(dev->write_message, nullptr);
}

TEST_F(V2MessageTest, LateAnswerIsFetchedByPollingReads) {
    ASSERT_EQ(probe(), 0);
    model->delay_answers(1, 2);
    // Counted as a difference, because packets sent during the probe are in the model's record
    // too.
    const size_t before = packets_of(CMD_ZVK2_GET_REPORT);
    ASSERT_EQ(command(kCmdEcho, {7, 7}), 0);
    // Two "nothing yet" answers, then the answer.
    EXPECT_EQ(packets_of(CMD_ZVK2_GET_REPORT) - before, 3u);
    EXPECT_EQ(resp(), (Bytes{7, 7}));
}

TEST_F(V2MessageTest, NothingToFetchDispatchesNothing) {
    ASSERT_EQ(probe(), 0);
    // Starts at 0 so that the 0xFF checked below can only have been written by the read.
    uint8_t status = 0;
    EXPECT_EQ(orva_zvk_v2_read_message(dev, &status), 0);
    EXPECT_EQ(status, 0xFF);
    EXPECT_EQ(dev->response_code, ORVA_ZVK2_RESP_NOTHING);
}

TEST_F(V2MessageTest, ReportsLandInTheReportBufferWithoutTouchingACommand) {
    ASSERT_EQ(probe(), 0);
    firmware.queue_report(0x11, {1, 2, 3});
    uint8_t status = 0;
    ASSERT_EQ(orva_zvk_v2_read_message(dev, &status), 0);
    EXPECT_EQ(status, 0x11);
    EXPECT_EQ(dev->report_code, 0x11);
    // The payload is held twice: once in buf.report and once in external_buf.
    EXPECT_EQ(dev->buf.report.data_length, 3u);
    EXPECT_EQ(dev->external_buf.data_length, 3u);

    // An empty report must replace the earlier one: the stored length goes from 3 to 0 and the old
    // three bytes no longer count.
    firmware.queue_report(0x12, {});
    ASSERT_EQ(orva_zvk_v2_read_message(dev, &status), 0);
    EXPECT_EQ(status, 0x12);
    EXPECT_EQ(dev->buf.report.data_length, 0u);
}

TEST_F(V2MessageTest, FailedFetchFailsThePendingCommand) {
    ASSERT_EQ(probe(), 0);
    // No command is really sent. The pending state is set by hand so that the read finds a command
    // to fail.
    dev->cmd = kCmdEcho;
    dev->cmd_status = 1;  // as the frame leaves it while it waits
    model->fail_next_read(5);
    StdoutCapture out;
    EXPECT_EQ(orva_zvk_v2_read_message(dev, nullptr), -EIO);
    EXPECT_NE(out.text().find("error: error: Fail to read message header from device\n"
                              "error: error: Fail to get the response to command 0x0a\n"
                              "error: error: Fail to send command CMD_ZVK2_GET_REPORT\n"),
              std::string::npos)
        << out.text();
    // The failed read itself ends the pending command: the status turns negative and completed is
    // set, so nobody has to wait for an answer that was lost.
    EXPECT_EQ(dev->cmd_status, -1);
    EXPECT_EQ(dev->completed, 1);
    // Put back the idle values that a finished command leaves, since no command ran here to do it.
    dev->cmd = 0;
    dev->cmd_status = 0;
}

// A report of 50 bytes after the probe needs new blocks for buf.in (54), buf.temp (56),
// external_buf (50) and buf.report (50), in this order.
struct ReportAllocCase {
    const char *name;
    // Counted from the moment the fault is armed: 1 would be buf.in and 2 buf.temp, so 3 refuses
    // external_buf and 4 refuses buf.report.
    int failing_calloc;
    int result;
    const char *messages;
    // Stays 0 when external_buf itself is refused, and is 50 when the copy was already made before
    // buf.report failed.
    uint32_t external_length;
};

class V2ReportAllocTest : public V2CoreTest, public ::testing::WithParamInterface<ReportAllocCase> {};

TEST_P(V2ReportAllocTest, RefusedBufferOfAFetchedReport) {
    ASSERT_EQ(probe(), 0);
    const ReportAllocCase &c = GetParam();
    firmware.queue_report(0x11, pattern(50));
    StdoutCapture out;
    // Armed right before the read, so that the count begins with the buffers this report needs.
    test_faults::fail_nth_calloc(c.failing_calloc);
    EXPECT_EQ(orva_zvk_v2_read_message(dev, nullptr), c.result);
    // Disarmed before the checks, so that no later allocation is refused by accident.
    test_faults::fail_nth_calloc(0);
    EXPECT_EQ(out.text(), c.messages);
    EXPECT_EQ(dev->external_buf.data_length, c.external_length);
    EXPECT_EQ(dev->buf.report.data_length, 0u);
}

// Losing external_buf fails the read with -1. Losing buf.report only prints messages and the read
// still returns 0, because the caller can already take all 50 bytes from external_buf.
INSTANTIATE_TEST_SUITE_P(Buffers, V2ReportAllocTest,
                         ::testing::Values(ReportAllocCase{"External", 3, -1,
                                                           "error: error: Fail to allocate memory (size = 50)\n"
                                                           "error: error: Fail to allocate memory, external_buf "
                                                           "invalid\n",
                                                           0},
                                           ReportAllocCase{"Report", 4, 0,
                                                           "error: error: Fail to allocate memory (size = 50)\n"
                                                           "error: error: Fail to allocate memory for internal "
                                                           "buf.report\n",
                                                           50}),
                         [](const ::testing::TestParamInfo<ReportAllocCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(V2MessageTest, AnswerWithNoCommandPendingIsDropped) {
    ASSERT_EQ(probe(), 0);
    model->delay_answers(1);
    // The frame is not waiting: hand the late answer straight to a read.
    ASSERT_EQ(exchange(kCmdEcho, {5, 6, 7, 8}), 0);
    // The length is kept to show that the late answer leaves buf.resp alone. Only a pending
    // command may have its response stored there, so the four bytes are found in external_buf
    // instead.
    const uint32_t resp_before = dev->buf.resp.data_length;
    uint8_t status = 0;
    ASSERT_EQ(orva_zvk_v2_read_message(dev, &status), 0);
    EXPECT_EQ(status, ORVA_ZVK_RESP_SUCCESS);
    EXPECT_EQ(dev->buf.resp.data_length, resp_before);
    ASSERT_EQ(dev->external_buf.data_length, 4u);
    EXPECT_EQ(Bytes(dev->external_buf.buf, dev->external_buf.buf + 4), (Bytes{5, 6, 7, 8}));
}

TEST_F(V2MessageTest, ResponsePayloadIsFollowedByAZeroByte) {
    ASSERT_EQ(probe(), 0);
    // The payload is all 0xEE, so a zero at index 40 cannot be one of its bytes. The buffer
    // therefore needs at least 41 bytes for a 40-byte response, while data_length still says 40.
    ASSERT_EQ(command(kCmdEcho, Bytes(40, 0xEE)), 0);
    ASSERT_GE(dev->buf.resp.buf_size, 41u);
    EXPECT_EQ(dev->buf.resp.data_length, 40u);
    EXPECT_EQ(dev->buf.resp.buf[40], 0);

    ASSERT_EQ(command(0x33), 0);  // answered without payload
    EXPECT_EQ(dev->buf.resp.data_length, 0u);
}

TEST_F(V2MessageTest, IdentifyReportEndsAPendingReset) {
    ASSERT_EQ(probe(), 0);
    debug_level = 2;
    // Differs from the build id 0x01020304 taken by the probe, so the check below proves that the
    // identification was read anew after the reset.
    firmware.id.build_id = 77;
    StdoutCapture out;
    uint8_t code = 0;
    ASSERT_EQ(command(CMD_RESET, {}, &code), 0);
    // The reset is completed by an identify report rather than by an ordinary response, yet the
    // caller sees the success code.
    EXPECT_EQ(code, ORVA_ZVK_RESP_SUCCESS);
    EXPECT_EQ(dev->build_id, 77u);
    EXPECT_NE(out.text().find("[log-d] orva_zvk_v2_dispatch_report: Reset by CMD_RESET\n"), std::string::npos);
    debug_level = 0;
}

TEST_F(V2MessageTest, IdentifyReportReadSizeHandling) {
    ASSERT_EQ(probe(), 0);
    const size_t commands_before = model->commands().size();

    // An unknown read size changes nothing and sends nothing, but the mode is taken.
    firmware.id.max_read_size = 0;
    firmware.id.mode = MODE_BOOTLOADER;
    firmware.queue_report(REPORT_IDENTIFY, firmware.id_bytes());
    {
        StdoutCapture out;
        ASSERT_EQ(orva_zvk_v2_read_message(dev, nullptr), 0);
        EXPECT_NE(out.text().find("error: error: Invalid max_read_length: 0\n"), std::string::npos);
    }
    EXPECT_EQ(dev->mode, MODE_BOOTLOADER);
    // Still the value in use after the probe: a size of 0 would leave no room for a single byte,
    // so it is refused while the rest of the report counts.
    EXPECT_EQ(dev->rd_chunk, 2048u);
    EXPECT_EQ(model->commands().size(), commands_before);

    // A smaller size is taken and told once; the same size again sends nothing.
    firmware.id.max_read_size = 256;
    // The first round moves rd_chunk from 2048 to 256 and sends one command. The second finds 256
    // already in use and sends none, hence the total of one more command.
    for (int i = 0; i < 2; ++i) {
        firmware.queue_report(REPORT_IDENTIFY, firmware.id_bytes());
        uint8_t status = 0;
        ASSERT_EQ(orva_zvk_v2_read_message(dev, &status), 0);
        EXPECT_EQ(status, REPORT_IDENTIFY);
        EXPECT_EQ(dev->status_code, REPORT_IDENTIFY);
    }
    EXPECT_EQ(dev->rd_chunk, 256u);
    EXPECT_EQ(model->commands().size(), commands_before + 1);
    EXPECT_EQ(model->commands().back(), CMD_ZVK2_SET_MAX_READ_LENGTH);
    // With no command pending the report is kept like any other.
    EXPECT_EQ(dev->buf.report.data_length, sizeof(id_info));
}

TEST_F(V2MessageTest, IdentifyReportWhoseReadSizeCannotBeToldIsNotTaken) {
    ASSERT_EQ(probe(), 0);
    // Must differ from the size in use, or no read-size command would be sent and there would be
    // nothing to fail.
    firmware.id.max_read_size = 256;
    firmware.id.mode = MODE_BOOTLOADER;
    firmware.queue_report(REPORT_IDENTIFY, firmware.id_bytes());
    // The new blocks are external_buf (32 bytes), then buf.out for the read-size command (8).
    StdoutCapture out;
    // The second block is buf.out: 4 header bytes, 2 payload bytes and 2 checksum bytes make the
    // 8.
    test_faults::fail_nth_calloc(2);
    // The read still returns 0. The failure shows only in the messages, the unchanged mode and the
    // empty buf.report.
    EXPECT_EQ(orva_zvk_v2_read_message(dev, nullptr), 0);
    test_faults::fail_nth_calloc(0);
    EXPECT_NE(out.text().find("error: error: Fail to write Command 0x09 to device\n"
                              "error: error: Fail to set max_read_length\n"
                              "error: error: Fail to setup the max reading length\n"
                              "error: error: Fail to identify device\n"),
              std::string::npos)
        << out.text();
    EXPECT_EQ(dev->mode, MODE_APPLICATION_FIRMWARE);
    EXPECT_EQ(dev->buf.report.data_length, 0u);
}

constexpr uint64_t kMs = 1000000;
// In nanoseconds, as the simulated clock counts, so 0.15 ms.
constexpr uint64_t kHeaderPause = 150000;  // before each answer header is read

TEST_F(V2MessageTest, IdentifyReportFailsAnOrdinaryPendingCommand) {
    ASSERT_EQ(probe(), 0);
    debug_level = 1;
    model->delay_answers(1, 1);
    firmware.queue_report(REPORT_IDENTIFY, firmware.id_bytes());
    const uint64_t start = zvk_sim::now_ns();
    StdoutCapture out;
    // The same report that completes CMD_RESET gives any other command no success: this one ends
    // as timed out.
    EXPECT_EQ(command(CMD_GET_APPLICATION_INFO), -ETIMEDOUT);
    const std::string text = out.text();
    EXPECT_NE(text.find("[log-i] orva_zvk_v2_dispatch_report: Device has been reset\n"), std::string::npos);
    EXPECT_NE(text.find("error: error: Timed out wait for response of command 0x20\n"), std::string::npos);
    // Only the end of the budget ends the command: 150 waits of 10 ms.
    EXPECT_GE(zvk_sim::now_ns() - start, 150 * 10 * kMs);
    debug_level = 0;
}

TEST_F(V2MessageTest, CommandNeverAnsweredTimesOutAndTheNextRunsAtOnce) {
    ASSERT_EQ(probe(), 0);
    model->drop_answers(1);
    const size_t polls_before = packets_of(CMD_ZVK2_GET_REPORT);
    const uint64_t start = zvk_sim::now_ns();
    {
        StdoutCapture out;
        EXPECT_EQ(command(kCmdEcho, {1}), -ETIMEDOUT);
        EXPECT_NE(out.text().find("error: error: Timed out wait for response of command 0x30\n"), std::string::npos);
    }
    // One polling read after each of the 150 passes of 10 ms; the command's own answer header and
    // each poll's wait their pause first.
    EXPECT_EQ(packets_of(CMD_ZVK2_GET_REPORT) - polls_before, 150u);
    // The simulated clock allows an exact check: 1500 ms of waiting plus 151 pauses of 0.15 ms
    // make 1522.65 ms.
    EXPECT_EQ(zvk_sim::now_ns() - start, 150 * 10 * kMs + 151 * kHeaderPause);
    // A command that timed out must leave both fields at 0, or the next one would meet a handle
    // that still looks busy.
    EXPECT_EQ(dev->cmd_status, 0);
    EXPECT_EQ(dev->cmd, 0);
    const uint64_t next = zvk_sim::now_ns();
    ASSERT_EQ(command(kCmdEcho, {2}), 0);
    EXPECT_EQ(resp(), (Bytes{2}));
    // A single header pause and no 10 ms pass: nothing of the old wait carries over.
    EXPECT_EQ(zvk_sim::now_ns() - next, kHeaderPause);
}

}  // namespace
