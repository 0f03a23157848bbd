// The version 2 controller model: its own checksums and how it judges host packets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "zvk_sim/command_handler.h"
#include "zvk_sim/v2_controller.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zvk_sim::v2_wire::crc16;
using zvk_sim::v2_wire::header;

// The fourth header byte holds the checksum in its low six bits and the sequence bit in bit 6.
// Setting the bit turns 0x19 into 0x5A, which is 0x40 plus 0x1A: the checksum changes too, because
// it covers the bit.
TEST(ModelV2Wire, ChecksumsMatchTheProtocolExamples) {
    EXPECT_EQ(header(0x02, 0, false), (std::array<uint8_t, 4>{0x02, 0x00, 0x00, 0x19}));
    EXPECT_EQ(header(0x02, 0, true), (std::array<uint8_t, 4>{0x02, 0x00, 0x00, 0x5A}));
    EXPECT_EQ(header(0x0A, 0, false), (std::array<uint8_t, 4>{0x0A, 0x00, 0x00, 0x17}));
    const uint8_t abc[4] = {'a', 'b', 'c', 0};
    EXPECT_EQ(zvk_sim::v2_wire::crc6(abc), 0x03);
    EXPECT_EQ(crc16(reinterpret_cast<const uint8_t *>("123456789"), 9), 0x29B1);
    // A whole packet: four header bytes with length 2, the payload 0x00 0x01, then the payload
    // checksum. That checksum runs over the first six bytes, header included, and is sent high
    // byte first as 0x7C 0x30.
    const uint8_t packet[8] = {0x09, 0x02, 0x00, 0x02, 0x00, 0x01, 0x7C, 0x30};
    EXPECT_EQ(crc16(packet, 6), 0x7C30);
    EXPECT_TRUE(zvk_sim::v2_wire::header_valid(packet));
}

// Accepts every command with a default Answer, so a violation in these tests comes from the
// packets and not from the firmware.
class Quiet : public zvk_sim::CommandHandler {
public:
    std::optional<zvk_sim::Answer> handle(uint8_t, const std::vector<uint8_t> &) override { return zvk_sim::Answer{}; }
};

// Read after the pause the controller needs to prepare it.
Bytes answer_header(zvk_sim::V2Controller &model, useconds_t pause_us = 150) {
    usleep(pause_us);
    Bytes h(4);
    model.raw_read(h.data(), 4);
    return h;
}

struct BadPacket {
    const char *name;
    Bytes packet;
};

class ModelV2BadPacket : public ::testing::TestWithParam<BadPacket> {};

// A rejected packet has three effects: the host reads code 0x08 instead of an answer, a violation
// is recorded, and the command is not listed as received.
TEST_P(ModelV2BadPacket, IsAskedForAgainAndRecorded) {
    Quiet firmware;
    zvk_sim::V2Controller model(firmware);
    const Bytes &p = GetParam().packet;
    model.raw_write(p.data(), static_cast<uint32_t>(p.size()));
    EXPECT_EQ(answer_header(model)[0], 0x08);
    EXPECT_FALSE(model.violations().empty());
    EXPECT_TRUE(model.commands().empty());
}

// Each row spoils one of the valid packets above: 0x19 becomes 0x18, 0x19 gains bit 7 and becomes
// 0x99, the last checksum byte 0x30 becomes 0x31, and the length says 3 while two payload bytes
// are sent with the checksums left as they were.
INSTANTIATE_TEST_SUITE_P(Wire, ModelV2BadPacket,
                         ::testing::Values(BadPacket{"HeaderCrc", {0x02, 0x00, 0x00, 0x18}},
                                           BadPacket{"Bit7", {0x02, 0x00, 0x00, 0x99}},
                                           BadPacket{"PayloadCrc", {0x09, 0x02, 0x00, 0x02, 0x00, 0x01, 0x7C, 0x31}},
                                           BadPacket{"Length", {0x09, 0x03, 0x00, 0x02, 0x00, 0x01, 0x7C, 0x30}}),
                         [](const ::testing::TestParamInfo<BadPacket> &info) { return std::string(info.param.name); });

// Unlike a damaged packet, a repeated sequence bit is recorded but the command still runs, hence
// one violation and two commands.
TEST(ModelV2, NewPacketsMustAlternateTheSequenceBit) {
    Quiet firmware;
    zvk_sim::V2Controller model(firmware);
    const auto first = header(0x02, 0, false);
    model.raw_write(first.data(), 4);
    answer_header(model);
    model.raw_write(first.data(), 4);  // same bit, but nothing asked for a resend
    answer_header(model);
    ASSERT_EQ(model.violations().size(), 1u);
    EXPECT_EQ(model.commands().size(), 2u);
}

class Answers : public zvk_sim::CommandHandler {
public:
    std::optional<zvk_sim::Answer> handle(uint8_t, const std::vector<uint8_t> &) override {
        return zvk_sim::Answer{0x01, {1, 2, 3}};
    }
};

TEST(ModelV2, PartsReadBeyondThePayloadAreZerosAndRecorded) {
    Answers firmware;
    zvk_sim::V2Controller model(firmware);
    bool bit = false;
    // Flips the bit after each packet so that the sequence rule adds no violations to the count
    // checked at the end.
    auto send = [&](uint8_t code) {
        const auto h = header(code, 0, bit);
        bit = !bit;
        model.raw_write(h.data(), 4);
    };
    send(0x02);
    const auto announced = header(0x01, 3);
    EXPECT_EQ(answer_header(model), Bytes(announced.begin(), announced.end()));
    // A host that asks for more than was announced, twice.
    for (const Bytes &payload : {Bytes{1, 2, 3, 0, 0, 0, 0, 0}, Bytes(8, 0)}) {
        send(0x07);
        // Four header bytes, eight payload bytes and two checksum bytes. Only three payload bytes
        // were announced, so the first part holds 1, 2, 3 and five zeros, and the second has
        // nothing left and is all zeros. Each part adds one violation.
        Bytes part(14);
        model.raw_read(part.data(), 14);
        EXPECT_EQ(Bytes(part.begin() + 4, part.begin() + 12), payload);
    }
    EXPECT_EQ(model.violations().size(), 2u);
}

// A host packet: header with the sequence bit, payload and its CRC-16.
Bytes host_packet(uint8_t code, const Bytes &payload, bool bit) {
    const auto h = header(code, static_cast<uint16_t>(payload.size()), bit);
    if (payload.empty())
        return Bytes(h.begin(), h.end());
    Bytes p(h.size() + payload.size());
    std::copy(h.begin(), h.end(), p.begin());
    std::copy(payload.begin(), payload.end(), p.begin() + static_cast<std::ptrdiff_t>(h.size()));
    const uint16_t crc = crc16(p.data(), p.size());
    p.push_back(static_cast<uint8_t>(crc >> 8));
    p.push_back(static_cast<uint8_t>(crc & 0xFF));
    return p;
}

// The host owes the controller 150 us between a packet and its answer header, and 750 us between
// an answer and the next packet of a split command or the repeat the answer asked for.
struct PauseCase {
    const char *name;
    bool resend_asked;  // the first packet is answered 0x08; else it fills a packet and is continued
    useconds_t before_next_us, before_last_header_us;
    bool accepted;
    bool command_ran;
};

class ModelV2Pause : public ::testing::TestWithParam<PauseCase> {};

TEST_P(ModelV2Pause, PacketThatComesEarlyIsRefused) {
    const PauseCase &c = GetParam();
    Quiet firmware;
    zvk_sim::V2Controller model(firmware, zvk_sim::V2Config{16});  // 10 payload bytes fill a packet
    if (c.resend_asked)
        model.ask_resend(1);
    const Bytes first = host_packet(0x30, Bytes(c.resend_asked ? 3 : 10, 0x5A), false);
    const Bytes second = c.resend_asked ? first : host_packet(0x01, {1, 2, 3}, true);

    model.raw_write(first.data(), static_cast<uint32_t>(first.size()));
    EXPECT_EQ(answer_header(model)[0], c.resend_asked ? 0x08 : 0x07);
    usleep(c.before_next_us);
    model.raw_write(second.data(), static_cast<uint32_t>(second.size()));
    EXPECT_EQ(answer_header(model, c.before_last_header_us)[0], c.accepted ? 0x01 : 0x05);
    EXPECT_EQ(model.violations().empty(), c.accepted) << ::testing::PrintToString(model.violations());
    EXPECT_EQ(model.commands(), c.command_ran ? std::vector<uint8_t>{0x30} : std::vector<uint8_t>{});
}

INSTANTIATE_TEST_SUITE_P(Host, ModelV2Pause,
                         ::testing::Values(PauseCase{"SplitOnTime", false, 750, 150, true, true},
                                           PauseCase{"ContinuedWriteEarly", false, 749, 150, false, false},
                                           PauseCase{"HeaderEarly", false, 750, 149, false, true},
                                           PauseCase{"ResendOnTime", true, 750, 150, true, true},
                                           PauseCase{"ResendEarly", true, 749, 150, false, false}),
                         [](const ::testing::TestParamInfo<PauseCase> &info) { return std::string(info.param.name); });

}  // namespace
