/*
 * Checks the fuse manager's operations end to end: status bits, the black key with its binding,
 * the anti-rollback counters, provisioning and device information. Each call goes through otp_dev
 * to the simulated controller, and the tests then look at the fuse array, the order of programmed
 * bits, the registers and the log. Data in bank 3 is held twice, 512 bits apart, with both copies
 * written by the manager, while the driver adds the copies in redundant banks. Fuses burned
 * directly reach the array but not the controller's list of programmed bits, so an empty list
 * means that the call itself wrote nothing.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "otp_crc32.h"
#include "otp_fixture.h"
#include "otp_mgr_config.h"
#include "uapi/err.h"

namespace otp_test {
namespace {

using fuse_hw::Command;
namespace st = fuse_hw::status;

// Bit addresses of the first word of each area. The key takes 256 bits and each binding copy 128;
// the second copy is 3200 + 512 = 3712.
constexpr uint32_t kBlackKey = 11520, kBinding = 3200, kBindingCopy = 3712;

class OtpMgrCore : public OtpFixture {
protected:
    // Reads the array directly, so it issues no command and planted faults do not affect it. The
    // address must be a multiple of 32, because word_at drops the remainder.
    std::vector<uint32_t> words(uint32_t addr, uint32_t n) {
        std::vector<uint32_t> w;
        for (uint32_t i = 0; i < n; ++i)
            w.push_back(word_at(addr + 32 * i));
        return w;
    }
};

// The one-shot function inverts the final value and the update function does not, which is why the
// second result is the complement of the first. Mixing up the two would give a wrong checksum for
// every input.
TEST(OtpCrc32, StandardCheckValue) {
    const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(otp_crc32(text, sizeof(text)), 0xCBF43926u);
    EXPECT_EQ(otp_crc32_update(OTP_CRC32_INIT, text, sizeof(text)), ~0xCBF43926u);
}

// The pairs are 3136 with 3648 and 3137 with 3649. One set bit of a pair is enough, so a status
// survives when only one of its copies was programmed.
TEST_F(OtpMgrCore, AsbStatusIsTheOrOfEachPair) {
    const struct {
        std::vector<uint32_t> bits;
        uint8_t s0, s1;
    } cases[] = {{{}, 0, 0}, {{3136}, 1, 0}, {{3648}, 1, 0}, {{3137}, 0, 1}, {{3649, 3136}, 1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bits.size());
        start_run();
        for (uint32_t b : c.bits)
            burn({b});
        // 7 is neither possible status, so a result left unwritten would be noticed. In the
        // failure case below, both outputs must keep it, even though the first read succeeded.
        uint8_t s0 = 7, s1 = 7;
        EXPECT_EQ(otp_mgr_read_asb_status(&s0, &s1), 0);
        EXPECT_EQ(s0, c.s0);
        EXPECT_EQ(s1, c.s1);
    }
    ctl().fail_address(3648, st::kSecureFailed);  // the second read
    uint8_t s0 = 7, s1 = 7;
    EXPECT_EQ(otp_mgr_read_asb_status(&s0, &s1), OTP_ERR_SECURE_FAIL);
    EXPECT_EQ(s0, 7);
    EXPECT_EQ(s1, 7);
}

// Supplies a key, a binding and the checksum that matches them. The checksum covers 48 bytes, the
// key first and the binding after it; the other order would give a value that the write refuses.
class BlackKey : public OtpMgrCore {
protected:
    void SetUp() override {
        OtpMgrCore::SetUp();
        for (int i = 0; i < 32; ++i)
            key[i] = static_cast<uint8_t>(0xA0 + i);
        // The bytes run 0x11, 0x21 and so on. The last is 0x101 cut to 0x01, which is why the
        // final binding word expected below is 0x01F1E1D1.
        for (int i = 0; i < 16; ++i)
            binding[i] = static_cast<uint8_t>(0x10 * (i + 1) + 1);
        uint8_t all[48];
        std::copy(key, key + 32, all);
        std::copy(binding, binding + 16, all + 32);
        crc = otp_crc32(all, sizeof(all));
    }
    int32_t write(uint32_t with_crc) { return otp_mgr_write_fuse_black_key(key, 32, binding, 16, with_crc); }

    uint8_t key[32], binding[16];
    uint32_t crc = 0;
};

TEST_F(BlackKey, RightCrcProgramsKeyAndBothBindingCopies) {
    EXPECT_EQ(write(crc), 0);
    // Bytes go into a word lowest first: A0 A1 A2 A3 becomes 0xA3A2A1A0.
    EXPECT_EQ(words(kBlackKey, 8), (std::vector<uint32_t>{0xA3A2A1A0, 0xA7A6A5A4, 0xABAAA9A8, 0xAFAEADAC, 0xB3B2B1B0,
                                                          0xB7B6B5B4, 0xBBBAB9B8, 0xBFBEBDBC}));
    const std::vector<uint32_t> bound{0x41312111, 0x81716151, 0xC1B1A191, 0x01F1E1D1};
    EXPECT_EQ(words(kBinding, 4), bound);
    EXPECT_EQ(words(kBindingCopy, 4), bound);
    EXPECT_TRUE(log().empty());
    // A second key is refused.
    EXPECT_EQ(write(crc), OTP_ERR_KEY_EXISTED);
}

// The checksum is compared before anything is programmed, since fuses cannot be cleared
// afterwards. The log line carries the computed value, not the one passed in, so the test formats
// the correct crc.
TEST_F(BlackKey, WrongCrcLogsTheComputedOneAndProgramsNothing) {
    EXPECT_EQ(write(crc ^ 0x00010000), OTP_ERR_INVALID_CHECKSUM);
    EXPECT_TRUE(ctl().programmed().empty());
    char expected[80];
    std::snprintf(expected, sizeof(expected), "write_fuse_black_key OTP_ERR_INVALID_CHECKSUM 0x%08x", crc);
    ASSERT_EQ(log().size(), 1u);
    EXPECT_TRUE(logged_line("otp_mgr", expected)) << log()[0];
}

TEST_F(BlackKey, WrongLengthsAreRefused) {
    EXPECT_EQ(otp_mgr_write_fuse_black_key(key, 31, binding, 16, crc), ERR_INVALID_ARGS);
    EXPECT_EQ(otp_mgr_write_fuse_black_key(key, 32, binding, 17, crc), ERR_INVALID_ARGS);
    EXPECT_EQ(ctl().commands_issued(), 0u);
}

// The bits are edges of the areas: first and last of the key (11520 and 11775), last of the first
// binding copy (3327) and first of the second (3712). A check that stopped one word short would
// miss one of them.
TEST_F(BlackKey, AnythingAlreadyInKeyOrBindingAreasRefusesBeforeProgramming) {
    for (uint32_t bit : {kBlackKey, kBlackKey + 255, kBinding + 127, kBindingCopy}) {
        SCOPED_TRACE(bit);
        start_run();
        burn({bit});
        EXPECT_EQ(write(crc), OTP_ERR_KEY_EXISTED);
        EXPECT_TRUE(ctl().programmed().empty());
    }
}

TEST_F(BlackKey, DeviceFailuresArePassedOn) {
    // This fault hits the third binding word while the areas are being checked for emptiness, so
    // the call ends before its first program command.
    ctl().fail_address(kBinding + 64, st::kSecureFailed);
    EXPECT_EQ(write(crc), OTP_ERR_SECURE_FAIL);
    EXPECT_TRUE(ctl().programmed().empty());
    ctl().clear_faults();
    // The copy's second word is 0x81716151, whose lowest set bits are 0, 4 and 6. Bits go in
    // ascending order, so bit 0 is programmed, bit 4 fails and the word is left at 0x00000001,
    // while the key and the first copy are already complete.
    ctl().fail_address(kBindingCopy + 36, st::kWriteFailed);  // a 1 bit of the copy's second word
    EXPECT_EQ(write(crc), OTP_ERR_WRITE_FAIL);
    EXPECT_EQ(word_at(kBlackKey), 0xA3A2A1A0u);
    EXPECT_EQ(word_at(kBinding + 32), 0x81716151u);
    EXPECT_EQ(word_at(kBindingCopy + 32), 0x00000001u);
}

class AntiRollback : public OtpMgrCore {
protected:
    void SetUp() override {
        OtpMgrCore::SetUp();
        open_gates();
    }
    // Both gates must be open before a counter write does anything. A new part starts with them
    // closed, so each start_run in these tests needs this call, or register writes of its own,
    // before the counter is tried.
    void open_gates() {
        ctl().set_register(0xF048, 1u << 3);
        ctl().set_register(0x1000, 1u << 16);
    }
    void target_non_secure(uint32_t v) { sram().set_word(0x380, v); }
    void target_secure(uint32_t v) { sram().set_word(0x310, v); }
};

// Versions fill bytes from the highest address downwards, but bits within a byte upwards: the
// address is 9464 - 8 * ((v - 1) / 8) + (v - 1) % 8. Version 9 gives 9464 - 8 + 0 = 9456, and
// version 224 gives 9464 - 216 + 7 = 9255. The secure counter follows the same pattern from 12440.
TEST_F(AntiRollback, NonSecureVersionBits) {
    const struct { uint32_t target, bit; } cases[] = {{1, 9464}, {8, 9471}, {9, 9456}, {224, 9255}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        start_run();
        open_gates();
        target_non_secure(c.target);
        EXPECT_EQ(otp_mgr_write_antirbk_non_secure_ap(), 0);
        ASSERT_FALSE(ctl().programmed().empty());
        EXPECT_EQ(ctl().programmed()[0], c.bit);
        EXPECT_TRUE(array().bit(c.bit + 512));
        EXPECT_EQ(ctl().reloads_done(), 1u);
    }
}

TEST_F(AntiRollback, SecureCounterGrowsAndReloads) {
    target_secure(1);
    EXPECT_EQ(otp_mgr_write_antirbk_secure_ap(), 0);
    EXPECT_TRUE(array().bit(12440));
    // Register 0x6000 mirrors the word at 12416, so bit 12440 appears as bit 24. Version 32 is
    // address 12423 and later adds bit 7, giving 0x01000080.
    EXPECT_EQ(ctl().peek(0x6000), 0x01000000u);
    // Version 1 loaded: asking for 1 again programs nothing.
    size_t programmed = ctl().programmed().size();
    EXPECT_EQ(otp_mgr_write_antirbk_secure_ap(), 0);
    EXPECT_EQ(ctl().programmed().size(), programmed);
    target_secure(32);
    EXPECT_EQ(otp_mgr_write_antirbk_secure_ap(), 0);
    EXPECT_TRUE(array().bit(12423));
    EXPECT_EQ(ctl().peek(0x6000), 0x01000080u);
    EXPECT_EQ(ctl().reloads_done(), 2u);
    // Count 32 now; a lower target still programs its bit.
    target_secure(9);
    EXPECT_EQ(otp_mgr_write_antirbk_secure_ap(), 0);
    EXPECT_TRUE(array().bit(12432));
    EXPECT_EQ(ctl().reloads_done(), 3u);
}

TEST_F(AntiRollback, CountIsTheHighestSetVersion) {
    // The counter registers as loaded at power-on already hold the target: nothing to program.
    const struct {
        bool secure;
        std::vector<uint32_t> set;  // version bits in the fuses
        uint32_t target;
    } cases[] = {
        {true, {12447}, 8},  // 0x6000 reads 0x80000000
        {true, {12440, 12423}, 32},
        {false, {9255}, 224},
        {false, {9464}, 1},
        {false, {9464, 9456}, 9},
        {false, {9464, 9432, 9300}, 173},  // version 173 in the second register
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        start_run();
        open_gates();
        for (uint32_t b : c.set)
            burn({b});
        // Burned bits are not in the counter registers until they are loaded. Without the power
        // cycle the count would read as 0 and the call would program the target.
        ctl().power_cycle();
        if (c.secure) {
            target_secure(c.target);
            EXPECT_EQ(otp_mgr_write_antirbk_secure_ap(), 0);
        } else {
            target_non_secure(c.target);
            EXPECT_EQ(otp_mgr_write_antirbk_non_secure_ap(), 0);
        }
        EXPECT_TRUE(ctl().programmed().empty());
        EXPECT_EQ(ctl().reloads_done(), 0u);
    }
}

TEST_F(AntiRollback, ReloadIsPolledAtMost10000Times) {
    // The reload request is written once, then read until it clears.
    const struct {
        unsigned latency;
        int32_t rc;
    } cases[] = {{9999, 0}, {10000, OTP_ERR_TIMEOUT}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.latency);
        start_run();
        open_gates();
        // The latency also delays the program commands, but their wait allows 10001 polls against
        // 10000 for the reload. At 10000 the fuse is therefore still programmed and only the
        // reload times out.
        ctl().set_latency(c.latency);
        target_secure(2);
        EXPECT_EQ(otp_mgr_write_antirbk_secure_ap(), c.rc);
        EXPECT_TRUE(array().bit(12441));
    }
}

// The gates come before the range check: 225 is an error with both gates open but returns 0 with
// the CM gate closed. The largest non-secure version is 224, the largest secure one 32. None of
// these cases may issue a command or ask for a reload.
TEST_F(AntiRollback, TargetsThatProgramNothing) {
    const struct {
        const char *why;
        uint32_t target;
        bool cm_gate, config_gate, hold;
        int32_t rc;
    } cases[] = {
        {"target 0", 0, true, true, false, 0},
        {"above range", 225, true, true, false, OTP_ERR_INVALID_AR_VERSION},
        {"far above range", 0xFFFFFFFF, true, true, false, OTP_ERR_INVALID_AR_VERSION},
        {"CM gate closed", 225, false, true, false, 0},
        {"config gate closed", 5, true, false, false, 0},
        {"counters held", 5, true, true, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        start_run();
        // Bit 3 of this register opens the gate just as bit 3 of 0xF048 does in open_gates: the
        // out-of-range cases reach the range check with this one alone.
        ctl().set_register(0xF008, c.cm_gate ? 1u << 3 : 0);
        ctl().set_register(0x1000, c.config_gate ? 1u << 16 : 0);
        sram().set_byte(0x739, c.hold ? 1 : 0);
        target_non_secure(c.target);
        EXPECT_EQ(otp_mgr_write_antirbk_non_secure_ap(), c.rc);
        EXPECT_EQ(ctl().commands_issued(), 0u);
        EXPECT_EQ(ctl().reloads_done(), 0u);
    }
    start_run();
    open_gates();
    target_secure(33);
    EXPECT_EQ(otp_mgr_write_antirbk_secure_ap(), OTP_ERR_INVALID_AR_VERSION);
}

// The fuse is programmed before the reload is requested, so a timeout here does not mean the
// version was not written. The request, bit 13 of 0x114, is still pending when the call gives up.
TEST_F(AntiRollback, ReloadThatNeverFinishesTimesOut) {
    ctl().hang_reload(true);
    target_non_secure(3);
    EXPECT_EQ(otp_mgr_write_antirbk_non_secure_ap(), OTP_ERR_TIMEOUT);
    EXPECT_TRUE(array().bit(9466));
    EXPECT_NE(ctl().peek(0x114) & (1u << 13), 0u);
}

TEST_F(AntiRollback, ProgramFailureSkipsTheReload) {
    ctl().fail_address(9464, st::kWriteFailed);
    target_non_secure(1);
    EXPECT_EQ(otp_mgr_write_antirbk_non_secure_ap(), OTP_ERR_WRITE_FAIL);
    EXPECT_EQ(ctl().peek(0x114), 0u);
}

// The read-only device reports success for writes it does not make, so the manager carries on to
// the reload. The next start_run points otp_dev back at the real device.
TEST_F(AntiRollback, MockProgramsNothingButStillReloads) {
    otp_dev = &otp_ro;
    target_non_secure(2);
    EXPECT_EQ(otp_mgr_write_antirbk_non_secure_ap(), 0);
    EXPECT_TRUE(ctl().programmed().empty());
    EXPECT_EQ(ctl().reloads_done(), 1u);
}

// The first advance locks the counters' banks 9 and 12; the lock bits are a record only, so the
// counters go on advancing in every later boot of the same part.
TEST_F(AntiRollback, BothCountersAdvanceInEachOfTwoBootsOnOneFuseArrayFile) {
    // The process id keeps test processes running side by side from sharing a file, and removing
    // any leftover first makes the first boot start from a blank part.
    const std::string path = ::testing::TempDir() + "otp_antirbk_fuses_" + std::to_string(getpid()) + ".bin";
    std::remove(path.c_str());
    for (uint32_t boot = 1; boot <= 2; ++boot) {
        SCOPED_TRACE(boot);
        // Acts as a reboot: the fuses come back from the file, while global_lock_programmed
        // returns to false and has to be worked out again from the fuses.
        start_run(path);
        open_gates();
        target_non_secure(boot);
        target_secure(boot);
        EXPECT_EQ(otp_mgr_write_antirbk_non_secure_ap(), 0);
        EXPECT_EQ(otp_mgr_write_antirbk_secure_ap(), 0);
        EXPECT_TRUE(array().bit(9464 + boot - 1));
        EXPECT_TRUE(array().bit(12440 + boot - 1));
        EXPECT_EQ(ctl().reloads_done(), 2u);
        for (uint32_t bank_lock : {64 * 9 + 1084, 64 * 12 + 1084})
            EXPECT_TRUE(array().bit(bank_lock));
    }
    // Lets go of the simulated part before its file is removed.
    detach();
    std::remove(path.c_str());
}

TEST_F(OtpMgrCore, ProvisionDoneProgramsItsBitsThenTheLockBits) {
    const std::vector<uint32_t> marks{7372, 7220,  7221,  7170,  7172,  3168,  3680,  3169,  3681, 3139,
                                      3651, 31745, 31746, 31747, 31751, 31755, 31764, 31767, 31775};
    EXPECT_EQ(otp_mgr_write_fuse_cm_provision_done(), 0);
    std::vector<uint32_t> seen;
    // Redundant banks add copies, bank locks and global lock bits in between, so only the listed
    // addresses are kept. They stay in programming order, which lets one comparison check both
    // presence and sequence.
    for (uint32_t b : ctl().programmed())
        if (std::find(marks.begin(), marks.end(), b) != marks.end())
            seen.push_back(b);
    EXPECT_EQ(seen, marks);
    for (uint32_t b : {7372u + 512, 31775u + 512})
        EXPECT_TRUE(array().bit(b)) << b;
    // 3168 + 1024 is also 3680 + 512. It would be set if the driver added its own copy to a bank 3
    // bit that the manager already writes twice.
    EXPECT_FALSE(array().bit(3168 + 1024));
}

// The failing 3169 comes after 3680 and before 3681, so everything up to 3680 stays programmed and
// nothing later is tried, lock bits included. The second half writes the lock bits on their own,
// without 7372.
TEST_F(OtpMgrCore, ProvisionStopsAtTheFirstFailure) {
    ctl().fail_address(3169, st::kWriteFailed);
    EXPECT_EQ(otp_mgr_write_fuse_cm_provision_done(), OTP_ERR_WRITE_FAIL);
    EXPECT_TRUE(array().bit(3680));
    EXPECT_FALSE(array().bit(3681));
    EXPECT_FALSE(array().bit(31745));

    start_run();
    EXPECT_EQ(otp_mgr_write_provision_lock_bits(), 0);
    for (uint32_t b : {31745u, 31746u, 31747u, 31751u, 31755u, 31764u, 31767u, 31775u})
        EXPECT_TRUE(array().bit(b)) << b;
    EXPECT_FALSE(array().bit(7372));
}

// The value is stored low word first at 3456, again at 3968, and marked as present by bits 3152
// and 3664. Once marked, a further write returns 0 but changes nothing, so success alone does not
// tell the caller that its value was stored.
TEST_F(OtpMgrCore, DeviceInformationIsWrittenOnceAndReadBack) {
    uint64_t v = 0;
    EXPECT_EQ(otp_mgr_read_fuse_devinfo(&v), OTP_ERR_NOT_BINDED);
    EXPECT_EQ(otp_mgr_write_fuse_devinfo(0x1122334455667788ull), 0);
    EXPECT_EQ(words(3456, 2), (std::vector<uint32_t>{0x55667788, 0x11223344}));
    EXPECT_EQ(words(3968, 2), (std::vector<uint32_t>{0x55667788, 0x11223344}));
    EXPECT_TRUE(array().bit(3152));
    EXPECT_TRUE(array().bit(3664));
    EXPECT_EQ(otp_mgr_read_fuse_devinfo(&v), 0);
    EXPECT_EQ(v, 0x1122334455667788ull);
    size_t programmed = ctl().programmed().size();
    EXPECT_EQ(otp_mgr_write_fuse_devinfo(0xFFFFFFFFFFFFFFFFull), 0);
    EXPECT_EQ(ctl().programmed().size(), programmed);
}

TEST_F(OtpMgrCore, DeviceInformationReadIsTheOrOfBothCopies) {
    // Each copy holds a different bit: bit 0 in the first and bit 33 in the second, which together
    // read as 0x200000001.
    burn({3152, 3664, 3456, 3968 + 33});
    uint64_t v = 0;
    EXPECT_EQ(otp_mgr_read_fuse_devinfo(&v), 0);
    EXPECT_EQ(v, 0x200000001ull);

    start_run();
    burn({3152});
    v = 5;
    EXPECT_EQ(otp_mgr_read_fuse_devinfo(&v), OTP_ERR_NOT_BINDED);
    EXPECT_EQ(v, 5u);
}

// One mark, here the second, is enough to make a write return 0 without programming. With no mark
// but a data bit set in either copy, the write is refused and the log names that copy. The bits
// tried are the last of the first copy and the first of the second.
TEST_F(OtpMgrCore, DeviceInformationWriteRefusals) {
    burn({3664});
    EXPECT_EQ(otp_mgr_write_fuse_devinfo(1), 0);
    EXPECT_EQ(ctl().programmed().size(), 0u);

    const struct {
        uint32_t bit;
        const char *copy;
    } cases[] = {{3456 + 63, "SOC_DEVINFO_1"}, {3968, "SOC_DEVINFO_2"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.copy);
        start_run();
        burn({c.bit});
        EXPECT_EQ(otp_mgr_write_fuse_devinfo(1), OTP_ERR_E_OTP_DEVINFO_NOT_ZERO);
        EXPECT_TRUE(ctl().programmed().empty());
        ASSERT_EQ(log().size(), 1u);
        EXPECT_TRUE(logged_line("otp_mgr", std::string("otp_mgr_write_fuse_devinfo Error in the fuse state: ") +
                                               c.copy + " - OTP_ERR_E_OTP_DEVINFO_NOT_ZERO"))
            << log()[0];
    }
}

TEST_F(OtpMgrCore, FuseArrayFileKeepsProgrammedBitsAcrossRuns) {
    const std::string path = ::testing::TempDir() + "otp_mgr_fuses_" + std::to_string(getpid()) + ".bin";
    std::remove(path.c_str());
    start_run(path);
    EXPECT_EQ(otp_mgr_write_fuse_devinfo(0xABCDEF0012345678ull), 0);

    // Reopening the same file discards everything held in memory, so the read can succeed only
    // from bits that reached the file.
    start_run(path);
    uint64_t v = 0;
    EXPECT_EQ(otp_mgr_read_fuse_devinfo(&v), 0);
    EXPECT_EQ(v, 0xABCDEF0012345678ull);
    // Writing zeros over programmed words changes nothing: a set bit never clears.
    const uint32_t zeros[2] = {0, 0};
    EXPECT_EQ(otp_hw.otp_write_words(3456, zeros, 2), 0);
    EXPECT_EQ(otp_mgr_write_fuse_devinfo(0), 0);

    start_run(path);
    EXPECT_EQ(otp_mgr_read_fuse_devinfo(&v), 0);
    EXPECT_EQ(v, 0xABCDEF0012345678ull);
    detach();
    std::remove(path.c_str());
}

}  // namespace
}  // namespace otp_test
