// Framing version 1 against the version 1 controller model: probes, chunked writes, continued
// reads, marker retries and the dispatch of what the controller sends.
#include <errno.h>
#include <string.h>

#include "zvk_device_fixture.h"
#include "zvk_sim/clock.h"
#include "zvk_v1.h"

namespace {

using zvk_sim::Answer;
using zvk_sim::ApplicationFirmware;

// Drives the version 1 probe, write, read and parse functions against a simulated controller and
// checks return codes, bytes on the wire, printed messages and simulated time. A test usually
// starts with detect(), which attaches an echoing firmware, opens the device, runs detection and
// forgets the packets that took. A command then goes from orva_zvk_v1_write_message through the
// model to the firmware's handle(), and its answer comes back into dev->buf. Tests share dev, hw,
// v1 and the transfer log, so those that loop over cases with a new controller each close the
// device and reset the simulator before the next round.
constexpr uint8_t kEcho = 0x33;

// Answers kEcho with its own payload; everything else as the application firmware does.
class EchoFirmware : public ApplicationFirmware {
public:
    using ApplicationFirmware::ApplicationFirmware;
    // The base class never sees kEcho, so the command is added to received here; tests compare
    // that entry with what they sent to prove the chunks were joined correctly.
    std::optional<Answer> handle(uint8_t command, const std::vector<uint8_t> &payload) override {
        if (command != kEcho)
            return ApplicationFirmware::handle(command, payload);
        received.emplace_back(command, payload);
        return Answer{0x01, payload};
    }
};

// Neighbouring bytes differ by 7 and the sequence repeats only after 256 bytes, so a lost, doubled
// or swapped part changes the comparison. It runs 1, 8, 15 and wraps at index 37, where 260
// becomes 4.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<uint8_t>(i * 7 + 1);
    return v;
}

// Copies just the data_length valid bytes, not the whole allocation behind buf.
std::vector<uint8_t> bytes_of(const orva_zvk_buffer &b) { return std::vector<uint8_t>(b.buf, b.buf + b.data_length); }

class ZvkV1Test : public SimDeviceTest {
protected:
    // A version 1 controller, detected; max_write_size sets the write chunk.
    void detect(uint16_t max_write_size = 256) {
        // The same limit goes into the profile, from which the host takes its write chunk, and
        // into the model.
        zvk_sim::Profile p = profile_in(1);
        p.max_write_size = max_write_size;
        echo = std::make_shared<EchoFirmware>(p);
        attach_v1(echo, max_write_size);
        open_device();
        // ASSERT_EQ needs a function returning void, and a failure leaves this helper only: the
        // calling test carries on.
        ASSERT_EQ(orva_zvk_detect_device(dev), MODE_APPLICATION_FIRMWARE);
        // Drops the detection byte and the probe's packets so that tests can index their own from
        // 0. The firmware's received list is not cleared, which is why tests look at its last
        // entry.
        v1->packets.clear();
    }

    // Sizes of the raw reads the node saw since `from`.
    std::vector<size_t> read_sizes(size_t from) const {
        std::vector<size_t> sizes;
        std::vector<std::string> all = transfers();
        // A read is logged as its name, a space and two characters per byte. With eight characters
        // after the space the line is 21 long and the last space is at 12, so (21 - 12 - 1) / 2 =
        // 4 bytes.
        for (size_t i = from; i < all.size(); i++)
            if (all[i].rfind("IOC_RAW_READ ", 0) == 0)
                sizes.push_back((all[i].size() - all[i].rfind(' ') - 1) / 2);
        return sizes;
    }

    // Shared with the attached controller, so a test can queue reports or change the profile after
    // detection; detect() replaces it.
    std::shared_ptr<EchoFirmware> echo;
};

struct ProbeCase {
    const char *name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*prepare)(ApplicationFirmware &fw);
    // A mode when the probe succeeds, a negative errno when it fails; the sign selects which
    // checks run.
    int result;
    std::vector<uint8_t> commands;              // what the firmware received
    std::vector<std::vector<uint8_t>> packets;  // what was written, the detection byte first
};

// The cases follow the probe's fallbacks in order: a report already waiting needs only the
// detection byte, otherwise identify (0x02) is sent, and reset (0x04) only if that stays
// unanswered. Both commands go out as a code and a 16-bit length of zero.
TEST_F(ZvkV1Test, ProbeIdentifiesThroughReportIdentifyOrReset) {
    const std::vector<ProbeCase> cases = {
        {"pending identify report",
         [](ApplicationFirmware &fw) { fw.hw_reset(); },
         MODE_APPLICATION_FIRMWARE,
         {},
         {{0x07}}},
        {"identify answered",
         [](ApplicationFirmware &) {},
         MODE_APPLICATION_FIRMWARE,
         {0x02},
         {{0x07}, {0x02, 0x00, 0x00}}},
        {"identify unanswered, reset",
         [](ApplicationFirmware &fw) { fw.never_answer(0x02); },
         MODE_APPLICATION_FIRMWARE,
         {0x02, 0x04},
         {{0x07}, {0x02, 0x00, 0x00}, {0x04, 0x00, 0x00}}},
        {"nothing answered",
         [](ApplicationFirmware &fw) {
             // Both must be silenced: with identify alone unanswered, the reset still identifies
             // the controller, as the case before shows.
             fw.never_answer(0x02);
             fw.never_answer(0x04);
         },
         -ENODEV,
         {0x02, 0x04},
         {{0x07}, {0x02, 0x00, 0x00}, {0x04, 0x00, 0x00}}},
    };
    for (const ProbeCase &c : cases) {
        SCOPED_TRACE(c.name);
        zvk_sim::Profile p = profile_in(1);
        p.build_id = 0x01020304;
        auto fw = std::make_shared<ApplicationFirmware>(p);
        // Runs before the controller is attached, so a report from hw_reset() is already waiting
        // at the probe's first read.
        c.prepare(*fw);
        attach_v1(fw, p.max_write_size);
        open_device();

        StdoutCapture out;
        EXPECT_EQ(orva_zvk_detect_device(dev), c.result);
        std::vector<uint8_t> commands;
        for (const auto &cmd : fw->received)
            commands.push_back(cmd.first);
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(v1->packets, c.packets);
        if (c.result >= 0) {
            EXPECT_EQ(dev->read_message, &orva_zvk_v1_read_message);
            EXPECT_EQ(dev->build_id, 0x01020304u);
            EXPECT_EQ(dev->wr_chunk, 256u);
            // Compares the whole record byte for byte, not just the fields checked above.
            EXPECT_EQ(memcmp(&dev->id_info, fw->id_info().data(), sizeof(id_info)), 0);
        } else {
            // A failed probe leaves no read function installed, so the device is not taken for a
            // version 1 one.
            EXPECT_EQ(dev->read_message, nullptr);
            EXPECT_NE(out.text().find("error: Fail to identify the device\n"), std::string::npos);
            EXPECT_NE(out.text().find("error: Fail to detect Zorvik device, a5 00 00 00\n"), std::string::npos);
        }
        close_device();
        zvk_sim::reset();
    }
}

// The first probe has 0x00 where the marker 0xA5 belongs and is turned down silently; the second
// is one byte short and prints a message. The single line of output proves the first was silent,
// and the unchanged transfer count proves that neither touched the controller.
TEST_F(ZvkV1Test, ProbeRefusesBytesOfAnotherFramingWithoutTransfer) {
    detect();
    const size_t before = transfers().size();
    StdoutCapture out;
    const uint8_t probe[4] = {0x00, 0x10, 0x20, 0x00};
    EXPECT_EQ(orva_zvk_v1_detect(dev, probe, 4), -ENODEV);
    EXPECT_EQ(orva_zvk_v1_detect(dev, probe, 3), -EINVAL);
    EXPECT_EQ(out.text(), "error: error: Invalid parameters\n");
    EXPECT_EQ(transfers().size(), before);
}

TEST_F(ZvkV1Test, LongPayloadGoesOutInChunksNoneLongerThanTheWriteChunk) {
    detect(256);
    const std::vector<uint8_t> payload = pattern(600);
    uint8_t code = 0;
    // Taken after detection, which spends simulated time of its own. The clock is simulated, so
    // the total can be compared exactly: 2.25 ms of pauses plus 20 ms of waiting.
    const uint64_t start = zvk_sim::now_ns();
    ASSERT_EQ(orva_zvk_v1_write_message(dev, kEcho, payload.data(), 600, &code, 10), 0);
    EXPECT_EQ(code, 0x01);
    // A pause of 750 us after each of the three packets, then the two waits of 10 ms of an answer
    // read by the first poll.
    EXPECT_EQ(zvk_sim::now_ns() - start, 3 * 750000u + 2 * 10000000u);

    ASSERT_EQ(v1->packets.size(), 3u);
    EXPECT_EQ(v1->packets[0].size(), 256u);  // 3 header bytes and 253 payload bytes
    // The length is sent low byte first and counts this packet's payload, 0xFD = 253, not the 600
    // bytes of the message.
    EXPECT_EQ(std::vector<uint8_t>(v1->packets[0].begin(), v1->packets[0].begin() + 3),
              (std::vector<uint8_t>{kEcho, 0xFD, 0x00}));
    // A continuation has a header of one byte, so it carries 255 payload bytes where the first
    // packet carries 253.
    EXPECT_EQ(v1->packets[1].size(), 256u);
    EXPECT_EQ(v1->packets[1][0], CMD_CONTINUE_WRITE);
    // 600 - 253 - 255 leaves 92 payload bytes, plus the one header byte.
    EXPECT_EQ(v1->packets[2].size(), 93u);
    EXPECT_EQ(v1->packets[2][0], CMD_CONTINUE_WRITE);
    EXPECT_EQ(echo->received.back().second, payload);
    EXPECT_EQ(bytes_of(dev->buf.resp), payload);
}

// Zero means no limit, not no room: all 600 bytes follow the 3 header bytes in a single packet of
// 603.
TEST_F(ZvkV1Test, WriteChunkZeroSendsTheWholePayloadInOnePacket) {
    detect(0);
    EXPECT_EQ(dev->wr_chunk, 0u);
    const std::vector<uint8_t> payload = pattern(600);
    ASSERT_EQ(orva_zvk_v1_write_message(dev, kEcho, payload.data(), 600, nullptr, 10), 0);
    ASSERT_EQ(v1->packets.size(), 1u);
    EXPECT_EQ(v1->packets[0].size(), 603u);
    EXPECT_EQ(bytes_of(dev->buf.resp), payload);
}

// A failed packet shows its own size first, then the frame names the chunk.
TEST_F(ZvkV1Test, RefusedOrFailedPacketFailsTheCommand) {
    // Each layer adds its own line as the failure travels up, innermost first, and the text is
    // compared whole, so the order of the lines matters. The 4 bytes in the messages are 3 of
    // header and 1 of payload.
    const struct {
        const char *name;
        uint32_t wr_chunk;
        uint32_t length;
        bool refuse_write;
        bool without_write_op;
        int result;
        const char *messages;
    } cases[] = {
        // No packet could carry a payload byte within the write chunk.
        {"write chunk without room", 3, 1, false, false, -EINVAL, "error: error: Fail to write 1 bytes to device\n"},
        // Its 16-bit length field could not say how long it is.
        {"first packet beyond 16 bits", 0, 0x10000, false, false, -1,
         "error: error: Fail to allocate memory for internal buf.out\n"
         "error: error: Fail to write 65536 bytes to device\n"},
        {"driver refuses the write", 256, 1, true, false, -1,
         "error: error: Fail to write data, retval = -1, errno:5\n"
         "error: error: Fail to write 4 bytes to device\n"
         "error: error: Fail to write 1 bytes to device\n"},
        {"no write operation", 256, 1, false, true, -ENODEV,
         "error: error: Invalid hw ops_write function\n"
         "error: error: Fail to write 4 bytes to device\n"
         "error: error: Fail to write 1 bytes to device\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        detect();
        // Set directly on the device, since detection itself has to succeed with a usable chunk.
        dev->wr_chunk = c.wr_chunk;
        const std::vector<uint8_t> payload = pattern(c.length);
        // Armed after detection so that it hits the command's write. EIO is the errno 5 in the
        // expected message.
        if (c.refuse_write)
            zvk_sim::fail_request(kNode, IOC_RAW_WRITE, EIO);
        auto *const write_op = hw->ops_write;
        if (c.without_write_op)
            hw->ops_write = nullptr;
        // Copied out so that the capture has ended before the text is compared; a mismatch is then
        // reported on the real stdout.
        std::string text;
        {
            StdoutCapture out;
            EXPECT_EQ(orva_zvk_v1_write_message(dev, kEcho, payload.data(), c.length, nullptr, 10), c.result);
            text = out.text();
        }
        // Put back before the device is closed, so that closing and the next case find the
        // interface as it was.
        hw->ops_write = write_op;
        EXPECT_EQ(text, c.messages);
        EXPECT_TRUE(v1->packets.empty());
        // Detection may have left its own commands in the list, so only the last entry is checked
        // for not being the echo.
        EXPECT_TRUE(echo->received.empty() || echo->received.back().first != kEcho);
        close_device();
        zvk_sim::reset();
    }
}

struct ContinuedCase {
    size_t payload;
    // The largest single read, including the part's own 2 header bytes; 0 means no limit.
    uint32_t rd_chunk;
    std::vector<size_t> reads;  // header first, then the parts
};

TEST_F(ZvkV1Test, AnswerComesInContinuedReadsNoneLongerThanTheReadChunk) {
    // A part holds rd_chunk - 2 bytes of payload and end marker, 62 for a chunk of 64. A payload
    // of 600 plus its marker is 601 bytes: nine full parts take 558, and the remaining 43 with 2
    // header bytes make the read of 45. Without a limit, 1 payload byte, the marker and the header
    // give 4.
    const std::vector<ContinuedCase> cases = {
        {600, 64, {4, 64, 64, 64, 64, 64, 64, 64, 64, 64, 45}},
        {61, 64, {4, 64}},  // payload and end marker fill one part exactly
        {62, 64, {4, 64}},  // the lone end marker is filled in without a read
        {1, 0, {4, 4}},
    };
    for (const ContinuedCase &c : cases) {
        SCOPED_TRACE(c.payload);
        detect();
        // Changed after detection so that only the echo's answer is split up.
        dev->rd_chunk = c.rd_chunk;
        const std::vector<uint8_t> payload = pattern(c.payload);
        const size_t from = transfers().size();
        ASSERT_EQ(
            orva_zvk_v1_write_message(dev, kEcho, payload.data(), static_cast<uint32_t>(payload.size()), nullptr, 10),
            0);
        EXPECT_EQ(read_sizes(from), c.reads);
        EXPECT_EQ(bytes_of(dev->buf.resp), payload);
        EXPECT_EQ(bytes_of(dev->external_buf), payload);
        // The message is assembled in buf.in as 4 header bytes, the payload and the end marker
        // 0x5A. The marker must be there even for the payload of 62, where it was never fetched.
        EXPECT_EQ(dev->buf.in.buf[4 + c.payload], 0x5A);
        close_device();
        zvk_sim::reset();
    }
}

// The destination is counted back from the header's length, so no more can be fetched; 0xFFFF is
// beyond any message.
TEST_F(ZvkV1Test, ContinuedReadRefusesMoreThanTheHeaderAnnounced) {
    detect();
    const size_t before = transfers().size();
    // The first two cases are refused, one for asking for 11 of 10 bytes and one for the length
    // itself. The last two succeed without reading: nothing remains, or nothing was announced, and
    // the latter holds even though 5 is more than 0.
    const struct {
        uint32_t payload_length;
        uint32_t remaining;
        int result;
    } cases[] = {{10, 11, -EINVAL}, {0xFFFF, 0xFFFF, -EINVAL}, {10, 0, 0}, {0, 5, 0}};
    StdoutCapture out;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.remaining);
        // Stands in for the header read that would normally set the length.
        dev->payload_length = c.payload_length;
        EXPECT_EQ(orva_zvk_v1_continued_read(dev, c.remaining), c.result);
    }
    EXPECT_EQ(out.text(), "error: error: Invalid length to read\nerror: error: Invalid length to read\n");
    EXPECT_EQ(transfers().size(), before);
}

// A read chunk of 3 leaves one payload byte per part: each is read, only the end marker is not.
TEST_F(ZvkV1Test, OneBytePartsStillCarryEveryPayloadByte) {
    auto fw = std::make_shared<ApplicationFirmware>(profile_in(1));
    fw->hw_reset();  // the identify report waits: the probe fetches it with continued reads
    attach_v1(fw, 256);
    open_device();
    // Must come after open_device(), which provides dev, and before the probe, whose reads it is
    // meant to split.
    dev->rd_chunk = 3;
    const size_t from = transfers().size();
    EXPECT_EQ(orva_zvk_detect_device(dev), MODE_APPLICATION_FIRMWARE);
    EXPECT_EQ(memcmp(&dev->id_info, fw->id_info().data(), sizeof(id_info)), 0);
    // Parentheses matter: this is one element of value 4, the header read, where braces would make
    // two elements. The 32 reads of 3 bytes then fetch the 32-byte record; the end marker would
    // have been a 33rd.
    std::vector<size_t> expected(1, 4);
    expected.insert(expected.end(), 32, 3);
    EXPECT_EQ(read_sizes(from), expected);
}

TEST_F(ZvkV1Test, PendingIdentifyReportThatCannotBeReadFailsTheProbe) {
    auto fw = std::make_shared<ApplicationFirmware>(profile_in(1));
    fw->hw_reset();
    attach_v1(fw, 256);
    open_device();
    v1->corrupt_next_part(0x01);
    StdoutCapture out;
    // A report that is present but unreadable ends the probe with -EIO; the messages follow each
    // other directly, with no attempt at identify or reset in between. In a5 10 20 00 the 0x20 is
    // the record's length of 32.
    EXPECT_EQ(orva_zvk_detect_device(dev), -EIO);
    EXPECT_NE(out.text().find("error: error: Incorrect status code 0x01 at 0 out of 1\n"
                              "error: error: Fail to read in identify info packet\n"
                              "error: error: Fail to detect Zorvik device, a5 10 20 00\n"),
              std::string::npos)
        << out.text();
    EXPECT_EQ(dev->read_message, nullptr);
}

TEST_F(ZvkV1Test, MissingMarkerIsRetriedTenTimes) {
    detect();
    // Three misses use up retries 0 to 2 and the fourth read succeeds, so retry:3 must not be
    // printed.
    v1->drop_markers(3);
    {
        StdoutCapture out;
        const uint8_t one = 9;
        EXPECT_EQ(orva_zvk_v1_write_message(dev, kEcho, &one, 1, nullptr, 10), 0);
        EXPECT_NE(out.text().find("error: error: Incorrect header marker, 0x00 (retry:2)\n"), std::string::npos);
        EXPECT_EQ(out.text().find("(retry:3)"), std::string::npos);
    }
    // Ten misses use up every attempt, so the read gives up.
    v1->drop_markers(10);
    const uint64_t start = zvk_sim::now_ns();
    StdoutCapture out;
    // Starts at 0 so that the 0xFF found afterwards was written by the failing call.
    uint8_t status = 0;
    EXPECT_EQ(orva_zvk_v1_read_message(dev, &status), -EIO);
    EXPECT_EQ(status, 0xFF);
    EXPECT_NE(out.text().find("(retry:9)\nerror: error: Fail to read message header from device\n"), std::string::npos);
    // A pause of 7.5 ms after each of the ten reads without the marker.
    EXPECT_EQ(zvk_sim::now_ns() - start, 10 * 7500000u);
}

TEST_F(ZvkV1Test, PartWithAnotherStatusFailsTheRead) {
    detect();
    // Three bytes fit into one part, hence "at 0 out of 1" in the message.
    echo->queue_report(0x21, {1, 2, 3});
    v1->corrupt_next_part(0x01);
    StdoutCapture out;
    // The caller may pass a null status when it doesn't need the code.
    EXPECT_EQ(orva_zvk_v1_read_message(dev, nullptr), -EIO);
    EXPECT_NE(out.text().find("error: error: Incorrect status code 0x01 at 0 out of 1\n"), std::string::npos);
    EXPECT_NE(out.text().find("error: error: Fail to do continued read\n"), std::string::npos);
}

TEST_F(ZvkV1Test, ReadMessageDispatchesByCode) {
    detect();
    uint8_t status = 0;
    // Nothing waiting: A5 00 00 00 is not dispatched.
    EXPECT_EQ(orva_zvk_v1_read_message(dev, &status), 0);
    // 0xFF in status means that no message was delivered, although the call itself returned 0.
    EXPECT_EQ(status, 0xFF);

    echo->queue_report(0x21, {9, 8, 7});
    EXPECT_EQ(orva_zvk_v1_read_message(dev, &status), 0);
    EXPECT_EQ(status, 0x21);
    EXPECT_EQ(dev->report_code, 0x21);
    EXPECT_EQ(bytes_of(dev->buf.report), (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(bytes_of(dev->external_buf), (std::vector<uint8_t>{9, 8, 7}));

    // An identify report with no command pending renews the identification and is kept.
    echo->profile().build_id = 77;
    // The new build id is set first, so the report caused by this reset carries it.
    echo->hw_reset();
    EXPECT_EQ(orva_zvk_v1_read_message(dev, &status), 0);
    EXPECT_EQ(status, REPORT_IDENTIFY);
    EXPECT_EQ(dev->build_id, 77u);
    EXPECT_EQ(dev->buf.report.data_length, 32u);

    // Queued without a payload, so the code alone makes the read fail.
    const struct {
        uint8_t code;
        const char *message;
    } bad[] = {
        {0x03, "error: error: Out-of-sync continued read\n"},
        {0x02, "error: error: Incorrect Status code, 0x02\n"},
        {0xFF, "error: error: Incorrect Status code, 0xff\n"},
    };
    for (const auto &b : bad) {
        echo->queue_report(b.code, {});
        StdoutCapture out;
        EXPECT_EQ(orva_zvk_v1_read_message(dev, &status), -EIO);
        EXPECT_EQ(status, 0xFF);
        EXPECT_EQ(out.text(), b.message);
    }
}

TEST_F(ZvkV1Test, IdentificationParseRefusesMissingOrShortData) {
    detect();
    const std::vector<uint8_t> rec(32, 0);
    StdoutCapture out;
    EXPECT_EQ(orva_zvk_v1_parse_idinfo(dev, nullptr, 32, 32), -EINVAL);
    EXPECT_EQ(orva_zvk_v1_parse_idinfo(dev, rec.data(), 32, 0), -EINVAL);
    // The announced 40 bytes are first cut to the record's 32, as num:32 shows, and that is still
    // more than the 10 the source holds.
    EXPECT_EQ(orva_zvk_v1_parse_idinfo(dev, rec.data(), 10, 40), -1);
    EXPECT_EQ(out.text(), "error: error: Invalid given data buffer\n"
                          "error: error: Invalid given data buffer\n"
                          "error: error: Invalid size. src:10, dest:32, num:32\n"
                          "error: error: Fail to copy identification info\n");
    // The refused calls left the mode found by detection in place.
    EXPECT_EQ(dev->mode, MODE_APPLICATION_FIRMWARE);
}

}  // namespace
