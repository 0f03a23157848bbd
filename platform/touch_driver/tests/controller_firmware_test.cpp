// The application firmware's records and its answer to each command.
#include <gtest/gtest.h>

#include "zvk_sim/sim_controller_firmware.h"

namespace {

using zvk_sim::ApplicationFirmware;

// Checks the byte layout of the firmware's records and its reply to each command, without any
// transport around it. The tests build an ApplicationFirmware from small_profile, call handle
// directly and compare the status and payload, or the queued report, with expected values. le
// reads a little-endian field of n bytes at an offset, so bytes 0x2C 0x01 read as 300; the vector
// must reach at + n, as nothing checks it.
uint32_t le(const std::vector<uint8_t> &v, size_t at, size_t n) {
    uint32_t x = 0;
    for (size_t i = 0; i < n; i++)
        x |= static_cast<uint32_t>(v[at + i]) << (8 * i);
    return x;
}

zvk_sim::Profile small_profile() {
    zvk_sim::Profile p = zvk_sim::healthy_profile();
    p.part_number = "ABCDEFGHIJKLMNOP";
    p.build_id = 0x11223344;
    // 300 needs two bytes (0x012C), so a field cut to one byte would show up as 44.
    p.max_write_size = 300;
    p.max_read_size = 120;
    p.app_status = 0x0100;
    p.sensor.rows = 2;
    p.sensor.cols = 3;
    // Six values for 2 x 3 cells. 0x0203 has two different bytes and so shows the byte order: the
    // frame must hold 3, 2.
    p.sensor.baseline = {1, 0x0203, 0xFFFF, 4, 5, 6};
    return p;
}

TEST(ControllerFirmware, RecordsFollowTheWireLayout) {
    ApplicationFirmware fw(small_profile());
    const std::vector<uint8_t> id = fw.id_info();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id[1], 0x01);
    EXPECT_EQ(std::string(id.begin() + 2, id.begin() + 18), "ABCDEFGHIJKLMNOP");  // no terminator
    EXPECT_EQ(le(id, 18, 4), 0x11223344u);
    EXPECT_EQ(le(id, 22, 2), 300u);
    EXPECT_EQ(le(id, 24, 2), 120u);

    const std::vector<uint8_t> app = fw.app_info();
    ASSERT_EQ(app.size(), 48u);
    EXPECT_EQ(le(app, 2, 2), 0x0100u);
    // Built from a bare pointer, so it stops at the first zero byte: the name must be terminated,
    // unlike the part number.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(app.data() + 16)), "ORVA-16X36-R03");
    EXPECT_EQ(le(app, 40, 2), 2u);
    EXPECT_EQ(le(app, 42, 2), 3u);

    EXPECT_EQ(fw.baseline_frame(), (std::vector<uint8_t>{1, 0, 3, 2, 0xFF, 0xFF, 4, 0, 5, 0, 6, 0}));
}

TEST(ControllerFirmware, AnswersLikeApplicationFirmware) {
    ApplicationFirmware fw(small_profile());
    const struct {
        uint8_t command;
        std::vector<uint8_t> payload;
        uint8_t status;
        std::vector<uint8_t> answer;
    } cases[] = {
        {0x02, {}, 0x01, fw.id_info()},
        {0x20, {}, 0x01, fw.app_info()},
        {0x2A, {5}, 0x01, fw.baseline_frame()},
        {0x2A, {3}, 0x05, {}},
        {0x2A, {}, 0x05, {}},
        {0x09, {0x00, 0x01}, 0x01, {}},
        {0x77, {}, 0x05, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.command));
        std::optional<zvk_sim::Answer> a = fw.handle(c.command, c.payload);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, c.status);
        EXPECT_EQ(a->payload, c.answer);
    }
    // Refused commands are recorded in received as well, so its size matches the whole table.
    EXPECT_EQ(fw.received.size(), std::size(cases));
    EXPECT_FALSE(fw.has_report());
}

TEST(ControllerFirmware, BootloaderRefusesApplicationCommands) {
    zvk_sim::Profile p = small_profile();
    p.mode = 0x0B;
    ApplicationFirmware fw(p);
    EXPECT_EQ(fw.handle(0x20, {})->status, 0x05);
    EXPECT_EQ(fw.handle(0x2A, {5})->status, 0x05);
    EXPECT_EQ(fw.handle(0x02, {})->payload[1], 0x0B);
}

TEST(ControllerFirmware, ResetAnswersWithTheIdentifyReportOnly) {
    ApplicationFirmware fw(small_profile());
    // Queued first to prove that the reset discards it; otherwise it could come out ahead of the
    // identify report.
    fw.queue_report(0x21, {1});
    EXPECT_FALSE(fw.handle(0x04, {}));
    ASSERT_TRUE(fw.has_report());
    zvk_sim::Report r = fw.take_report();
    EXPECT_EQ(r.code, 0x10);
    EXPECT_EQ(r.payload, fw.id_info());
    EXPECT_FALSE(fw.has_report());  // what was queued before the reset is gone
}

TEST(ControllerFirmware, UnansweredCommandGetsNothing) {
    zvk_sim::Profile p = small_profile();
    p.unanswered = 0x04;
    ApplicationFirmware fw(p);
    // Silence can be set in the profile or by never_answer, and both hold at once here. The
    // unanswered 0x04 must not leave an identify report either.
    fw.never_answer(0x20);
    EXPECT_FALSE(fw.handle(0x04, {}));
    EXPECT_FALSE(fw.handle(0x20, {}));
    EXPECT_FALSE(fw.has_report());
    EXPECT_TRUE(fw.handle(0x02, {}));
}

}  // namespace
