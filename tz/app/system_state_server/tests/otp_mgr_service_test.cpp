// The fuse manager on its real and mock ports, as the normal world reaches it, before and after
// boot done and after write_otp_sw_block.
#include <otp_mgr/IOtpMgr_wire.h>

#include "app_fixture.h"
#include "otp_crc32.h"

namespace {

constexpr uint64_t kChipId = 0x0000000200000001ull;  // bits 0 and 33

// One request and its expected answer; record_size counts only the bytes after the response
// header.
struct Expected {
    uint32_t cmd;
    std::vector<uint8_t> args;
    int32_t result;
    size_t record_size;
};

// What each command answers on a fresh part with every controller register 0, in an order
// that leaves write_fuse_cm_provision_done (it locks) and write_otp_sw_block (it blocks) last.
std::vector<Expected> fresh_part_answers() {
    // Has the right length, 48 key bytes and 4 CRC bytes, but a trailer that does not match, so
    // the command gets as far as the CRC comparison and answers 530.
    std::vector<uint8_t> wrong_crc_key(52, 0x5A);
    return {
        {IOTPMGR_READ_CHIP_ID, {0}, 0, 8},
        {IOTPMGR_READ_ASB_STATUS, {0}, 0, 2},
        {IOTPMGR_READ_CHECK_SOC_FUSE_CONDITION, {0}, 0, 8},
        {IOTPMGR_READ_FUSE_DEVINFO, {0}, 597, 0},
        {IOTPMGR_READ_FUSE_CM_STATUS, {0}, 0, 4},
        {IOTPMGR_CHECK_SW_CUSTOM_CONFIG1, std::vector<uint8_t>(32, 1), 532, 0},
        {IOTPMGR_WRITE_FUSE_BLACK_KEY, wrong_crc_key, 530, 0},
        {IOTPMGR_WRITE_ANTIRBK_NON_SECURE_AP, {0}, 0, 0},
        {IOTPMGR_WRITE_ANTIRBK_SECURE_AP, {0}, 0, 0},
        {IOTPMGR_WRITE_FUSE_CM_TEST_DONE, {0}, 0, 0},
        {IOTPMGR_WRITE_FUSE_CM_PROVISION_OK, {0}, 0, 0},
        {IOTPMGR_WRITE_FUSE_DEVINFO, le64(0x1234), 0, 0},
        {IOTPMGR_WRITE_FUSE_CM_PROVISION_DONE, {0}, 0, 0},
        {IOTPMGR_WRITE_OTP_SW_BLOCK, {0}, 0, 0},
    };
}

// Picks out the two commands that must still answer 0 once a port refuses the rest.
bool anti_rollback(uint32_t cmd) {
    return cmd == IOTPMGR_WRITE_ANTIRBK_NON_SECURE_AP || cmd == IOTPMGR_WRITE_ANTIRBK_SECURE_AP;
}

class OtpMgrServiceTest : public SystemStateAppTest {
protected:
    void SetUp() override {
        SystemStateAppTest::SetUp();
        // Programmed directly in the array and not through the controller, so the controller's
        // programmed() list starts empty and tests can use it to detect writes.
        hw_->array().program(0);
        hw_->array().program(33);
    }

    void expect_answers(const char *port, const std::vector<Expected> &answers) {
        for (const Expected &e : answers) {
            SCOPED_TRACE(std::string(port) + " " + iotpmgr_find_method(e.cmd)->name);
            OtpReply reply = otp_call(port, e.cmd, e.args);
            // A fatal assertion leaves only this helper: the remaining commands are skipped, but
            // the calling test goes on.
            ASSERT_GE(reply.rc, 0);
            // A reply carries the request's command plus one.
            EXPECT_EQ(reply.cmd, e.cmd + 1);
            EXPECT_EQ(reply.result, e.result);
            EXPECT_EQ(reply.record.size(), e.record_size);
        }
    }

    // Every command answers ERR_BAD_STATE except the two anti-rollback writes.
    void expect_refused(const char *port) {
        // Reuses the normal requests with their arguments, so only the port's state can explain
        // the different results. A refusal carries no record.
        std::vector<Expected> answers = fresh_part_answers();
        for (Expected &e : answers) {
            e.result = anti_rollback(e.cmd) ? 0 : ERR_BAD_STATE;
            e.record_size = 0;
        }
        expect_answers(port, answers);
    }
};

TEST_F(OtpMgrServiceTest, BothPortsServeEveryCommandUntilBootDoneThenOnlyTheAntiRollbackWrites) {
    start();
    // The mock first: it programs nothing, so the real port still meets a fresh part.
    expect_answers(kMockPort, fresh_part_answers());
    // Also shows that the software block, the last command sent to the mock, did not carry over to
    // the real port.
    expect_answers(kRealPort, fresh_part_answers());
}

TEST_F(OtpMgrServiceTest, AfterBootDoneEveryPortRefusesAllButTheAntiRollbackWrites) {
    start();
    OtpReply done = boot_done();
    EXPECT_EQ(done.cmd, 1u);
    EXPECT_EQ(done.result, 0);
    EXPECT_TRUE(done.record.empty());
    EXPECT_EQ(boot_done().result, 0);  // a second report changes nothing

    expect_refused(kRealPort);
    expect_refused(kMockPort);
    // Every line the manager logged has to be a refusal: an extra message of another kind would
    // make the counts differ.
    EXPECT_EQ(log_count("otp_mgr_service: "), 0u + log_count("failed - ERR_BAD_STATE(-31)"));
    // One line from each of the two ports.
    EXPECT_EQ(log_count("read_chip_id failed - ERR_BAD_STATE(-31)"), 2u);
    // The anti-rollback writes were accepted with result 0, yet on this part they have nothing to
    // program.
    EXPECT_TRUE(hw_->controller().programmed().empty());
}

TEST_F(OtpMgrServiceTest, SwBlockRefusesOnlyItsOwnPort) {
    start();
    EXPECT_EQ(otp_call(kRealPort, IOTPMGR_WRITE_OTP_SW_BLOCK).result, 0);
    EXPECT_EQ(log_count("sw_block: true"), 1u);
    // The block refuses exactly what boot done refuses, so the same expectations apply.
    expect_refused(kRealPort);

    OtpReply mock = otp_call(kMockPort, IOTPMGR_READ_CHIP_ID);
    EXPECT_EQ(mock.result, 0);
    EXPECT_EQ(mock.record, le64(kChipId));
}

TEST_F(OtpMgrServiceTest, MockReadsTheRealFusesAndProgramsNothing) {
    start();
    OtpReply chip = otp_call(kMockPort, IOTPMGR_READ_CHIP_ID);
    EXPECT_EQ(chip.result, 0);
    EXPECT_EQ(chip.record, le64(kChipId));

    // A valid key this time: bytes 1 to 48 followed by their own CRC, so the mock cannot turn it
    // down before the point where a real write would happen.
    std::vector<uint8_t> key(48);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(i + 1);
    std::vector<uint8_t> crc = le32(otp_crc32(key.data(), key.size()));
    key.insert(key.end(), crc.begin(), crc.end());

    // Snapshot of the fuse array, one bit per fuse: bit 33 lands in byte 4 under mask 0x02.
    std::vector<uint8_t> before(fuse_hw::FuseArray::kBytes);
    for (uint32_t b = 0; b < fuse_hw::FuseArray::kBits; ++b)
        before[b / 8] |= uint8_t(hw_->array().bit(b) << (b % 8));
    for (uint32_t cmd :
         {IOTPMGR_WRITE_FUSE_BLACK_KEY, IOTPMGR_WRITE_FUSE_CM_TEST_DONE, IOTPMGR_WRITE_FUSE_CM_PROVISION_OK,
          IOTPMGR_WRITE_FUSE_DEVINFO, IOTPMGR_WRITE_FUSE_CM_PROVISION_DONE}) {
        SCOPED_TRACE(iotpmgr_find_method(cmd)->name);
        std::vector<uint8_t> args = cmd == IOTPMGR_WRITE_FUSE_BLACK_KEY ? key
                                    : cmd == IOTPMGR_WRITE_FUSE_DEVINFO ? le64(0x1234)
                                                                        : std::vector<uint8_t>{0};
        EXPECT_EQ(otp_call(kMockPort, cmd, args).result, 0);
    }
    // Compares the array itself as well as the controller's list, so a change made by either route
    // shows.
    for (uint32_t b = 0; b < fuse_hw::FuseArray::kBits; ++b)
        ASSERT_EQ(hw_->array().bit(b), bool((before[b / 8] >> (b % 8)) & 1)) << "bit " << b;
    EXPECT_TRUE(hw_->controller().programmed().empty());
    // The mock reported the device information write as done, but the read still finds the area
    // unbound.
    EXPECT_EQ(otp_call(kMockPort, IOTPMGR_READ_FUSE_DEVINFO).result, 597);
}

// Each of the two CM writes must set a pair of bits 512 apart: 3138 with 3650, and 3142 with 3654.
TEST_F(OtpMgrServiceTest, RealPortProgramsTheFusesAndReadsThemBack) {
    start();
    EXPECT_EQ(otp_call(kRealPort, IOTPMGR_WRITE_FUSE_CM_TEST_DONE).result, 0);
    EXPECT_TRUE(hw_->array().bit(3138));
    EXPECT_TRUE(hw_->array().bit(3650));
    EXPECT_EQ(otp_call(kRealPort, IOTPMGR_WRITE_FUSE_CM_PROVISION_OK).result, 0);
    EXPECT_TRUE(hw_->array().bit(3142));
    EXPECT_TRUE(hw_->array().bit(3654));

    EXPECT_EQ(otp_call(kRealPort, IOTPMGR_WRITE_FUSE_DEVINFO, le64(0x1234)).result, 0);
    OtpReply devinfo = otp_call(kRealPort, IOTPMGR_READ_FUSE_DEVINFO);
    EXPECT_EQ(devinfo.result, 0);
    EXPECT_EQ(devinfo.record, le64(0x1234));
    // The mock reads the same fuses.
    EXPECT_EQ(otp_call(kMockPort, IOTPMGR_READ_FUSE_DEVINFO).record, le64(0x1234));
}

TEST_F(OtpMgrServiceTest, CmStatusAndCustomConfigComeFromTheControllerRegisters) {
    // The status is the OR of both registers: 0x0000000C and 0x00010001 give 0x0001000D.
    hw_->controller().set_register(0xF008, 0x0000000C);
    hw_->controller().set_register(0xF048, 0x00010001);
    std::vector<uint8_t> config(32);
    for (uint32_t i = 0; i < 8; ++i) {
        // Makes the 32 bytes count up from 0 to 31. Register 1 holds 0x07060504, which read low
        // byte first is 4, 5, 6, 7.
        hw_->controller().set_register(0x2000 + 4 * i, 0x03020100u + 0x04040404u * i);
        for (uint32_t k = 0; k < 4; ++k)
            config[4 * i + k] = uint8_t(4 * i + k);
    }
    start();
    for (const char *port : {kRealPort, kMockPort}) {
        SCOPED_TRACE(port);
        OtpReply cm = otp_call(port, IOTPMGR_READ_FUSE_CM_STATUS);
        EXPECT_EQ(cm.result, 0);
        EXPECT_EQ(cm.record, le32(0x0001000D));
        EXPECT_EQ(otp_call(port, IOTPMGR_CHECK_SW_CUSTOM_CONFIG1, config).result, 0);
        std::vector<uint8_t> other = config;
        // Changes only the top bit of the last byte, so a comparison that stopped early would
        // wrongly accept it.
        other[31] ^= 0x80;
        EXPECT_EQ(otp_call(port, IOTPMGR_CHECK_SW_CUSTOM_CONFIG1, other).result, 531);
    }
    // 0x0213 is the 531 expected above, logged once per port.
    EXPECT_EQ(log_count("check_sw_custom_config1 failed - OTP_ERR_KEY_CMP_FAIL(0x0213)"), 2u);
}

TEST_F(OtpMgrServiceTest, CodesOutsideTheTableAreLoggedAsGeneralErrorInHex) {
    hw_->array().program(3456);  // device information area not empty, not bound
    start();
    // The code is positive but has no name in the log's table, so the line falls back to the
    // general text with the number in hex.
    EXPECT_EQ(otp_call(kRealPort, IOTPMGR_WRITE_FUSE_DEVINFO, le64(0x1234)).result, 0x30254);
    EXPECT_EQ(log_count("write_fuse_devinfo failed - General Error(0x30254)"), 1u);
    // A used area is not yet a bound one: the read still answers 597, which is 0x255 and is logged
    // by name.
    EXPECT_EQ(otp_call(kRealPort, IOTPMGR_READ_FUSE_DEVINFO).result, 597);
    EXPECT_EQ(log_count("read_fuse_devinfo failed - OTP_ERR_NOT_BINDED(0x0255)"), 1u);
}

}  // namespace
