/*
 * Builds a simulated part on which the SoC fuse check passes, then spoils conditions and compares
 * the code and value the check reports. A failed condition does not make the call itself fail: it
 * still returns 0 and the verdict travels in the two outputs. A nonzero return is what a fuse word
 * that cannot be read gives. Cases that share a test rebuild the part in between, so one case's
 * damage cannot decide the next.
 */
#include <gtest/gtest.h>

#include "otp_crc32.h"
#include "otp_fixture.h"
#include "otp_mgr_config.h"

namespace otp_test {
namespace {

namespace st = fuse_hw::status;

// Registers at 0x4000 of a healthy part: their CRC-32 register is the configured value.
constexpr uint32_t kCrcRegs[8] = {0x5A5A0001, 0, 0x12345678, 0, 0x0000FFFF, 0, 0, 0x80000000};

class SocCheck : public OtpFixture {
protected:
    void SetUp() override {
        OtpFixture::SetUp();
        healthy_part();
    }
    // Runs again inside loops as well as from SetUp(). start_run() has to come first: the fuse
    // word cases expect a word burnt by the previous case to be gone, and the registers are then
    // filled in on top.
    void healthy_part() {
        start_run();
        for (uint32_t i = 0; i < 8; ++i)
            ctl().set_register(0x4000 + 4 * i, kCrcRegs[i]);
        ctl().set_register(0xB000, (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 11));
        ctl().set_register(0xB004, (1u << 14) | (1u << 15) | (1u << 16) | (1u << 17));
        ctl().set_register(0x1000, (1u << 0) | (1u << 1) | (1u << 16));
        ctl().set_register(0xF008, 1u << 3);
        ctl().set_register(0x100, OTP_SOC_STATE_CM_SET);
        burn_word(32032, 0xFFFFFFFF);
    }
    void clear_bit(uint32_t reg, uint32_t bit) { ctl().set_register(reg, ctl().peek(reg) & ~(1u << bit)); }
    void check(uint32_t code, uint32_t value) {
        // Neither start value is an expected result, so check(0, 0) passes only if the call really
        // writes zeros.
        uint32_t c = 0xDEAD, v = 0xBEEF;
        EXPECT_EQ(otp_mgr_read_check_soc_fuse_condition(&c, &v), 0);
        EXPECT_EQ(c, code);
        EXPECT_EQ(v, value);
    }
};

TEST_F(SocCheck, HealthyPartPasses) {
    uint8_t bytes[32];
    // Lays the registers out low byte first: 0x5A5A0001 becomes 01 00 5A 5A.
    for (int i = 0; i < 32; ++i)
        bytes[i] = static_cast<uint8_t>(kCrcRegs[i / 4] >> (8 * (i % 4)));
    ASSERT_EQ(otp_crc32_update(OTP_CRC32_INIT, bytes, 32), OTP_SOC_CHECK_CRC);
    check(0, 0);
    // With CM bit 3 clear the other state value is expected and 0xB000 bit 4 is not needed.
    ctl().set_register(0xF008, 0);
    ctl().set_register(0x100, OTP_SOC_STATE_CM_CLEAR);
    clear_bit(0xB000, 4);
    check(0, 0);
}

TEST_F(SocCheck, EachRegisterConditionFailsWithItsCode) {
    const struct {
        uint32_t reg, bit, code;
    } cases[] = {
        {0xB000, 3, 0x30242},  {0xB000, 4, 0x30243},  {0xB000, 5, 0x30244},  {0xB000, 6, 0x30245},
        {0xB000, 11, 0x30246}, {0xB004, 15, 0x30247}, {0xB004, 16, 0x30248}, {0xB004, 14, 0x30249},
        {0xB004, 17, 0x3024A}, {0x1000, 0, 0x3024B},  {0x1000, 1, 0x3024C},  {0x1000, 16, 0x3024D},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        healthy_part();
        clear_bit(c.reg, c.bit);
        // The value is the register as read, with the bit already gone: 0xB000 holds 0x878, and
        // clearing bit 3 gives code 0x30242 with value 0x870.
        check(c.code, ctl().peek(c.reg));
        EXPECT_TRUE(ctl().refusals().empty());
    }
}

TEST_F(SocCheck, CrcAndStateAndOrderOfChecks) {
    // The last of the eight CRC registers (0x4000 + 4 * 7) loses its single set bit, which is
    // enough to change the CRC.
    ctl().set_register(0x401C, 0);
    clear_bit(0xB000, 3);  // a later check failing too: the CRC is reported first
    check(0x30253, 0);

    healthy_part();
    ctl().set_register(0x100, ~OTP_SOC_STATE_CM_SET);
    check(0x3024E, ~OTP_SOC_STATE_CM_SET);
    ctl().set_register(0x100, OTP_SOC_STATE_CM_CLEAR);
    check(0x3024E, OTP_SOC_STATE_CM_CLEAR);  // CM bit 3 set expects the other value
}

TEST_F(SocCheck, FuseWordConditionsReportTheWord) {
    const struct {
        uint32_t addr, burn, code, value;
    } cases[] = {
        {31936, 0x1, 0x3024F, 0x1},
        {31968, 0x80000000, 0x30251, 0x80000000},
        {32000, 0x10, 0x30252, 0x10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        healthy_part();
        burn_word(c.addr, c.burn);
        check(c.code, c.value);
    }
    // Built by hand because healthy_part() burns all of word 32032, and this case needs its bit 31
    // unburnt. 0xF008 is left alone, so the state value for a clear CM bit applies.
    start_run();
    for (uint32_t i = 0; i < 8; ++i)
        ctl().set_register(0x4000 + 4 * i, kCrcRegs[i]);
    ctl().set_register(0xB000, 0xFFFFFFFF);
    ctl().set_register(0xB004, 0xFFFFFFFF);
    ctl().set_register(0x1000, 0xFFFFFFFF);
    ctl().set_register(0x100, OTP_SOC_STATE_CM_CLEAR);
    burn_word(32032, 0x7FFFFFFF);
    check(0x30250, 0x7FFFFFFF);
}

TEST_F(SocCheck, FuseReadFailureLeavesTheOutputs) {
    // The registers still pass, so the check gets as far as this fuse word.
    ctl().fail_address(32000, st::kSecureFailed);
    uint32_t c = 0xDEAD, v = 0xBEEF;
    EXPECT_EQ(otp_mgr_read_check_soc_fuse_condition(&c, &v), OTP_ERR_SECURE_FAIL);
    EXPECT_EQ(c, 0xDEADu);
    EXPECT_EQ(v, 0xBEEFu);
}

}  // namespace
}  // namespace otp_test
