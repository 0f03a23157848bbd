/*
 * Exercises the fuse device functions against the simulated controller, checking result codes, the
 * exact list of programmed bits and the commands issued. Addresses count bits: 32 to a word, 1024
 * to a bank. A typical test burns fuses or plants a fault, makes the call, then compares what the
 * controller recorded. That record belongs to the current start_run, so loops that compare whole
 * lists begin a fresh part for each case. A write to a redundant bank has a fixed order, on which
 * the expected lists depend: the bit, its copy 512 higher, the bank's lock bits, then the global
 * lock bits.
 */
#include <gtest/gtest.h>

#include "otp_fixture.h"

namespace otp_test {
namespace {

using fuse_hw::Command;
namespace st = fuse_hw::status;
using Bits = std::vector<uint32_t>;

class OtpHw : public OtpFixture {
protected:
    // Used after failures as well as successes: a call that ends in an error must still clear the
    // status and put the controller to sleep, or the next wait could start from a stale bit.
    void expect_idle_controller() {
        EXPECT_FALSE(ctl().awake()) << "controller left awake";
        EXPECT_EQ(ctl().peek(fuse_hw::reg::kStatus), 0u) << "status left pending";
    }
};

// The cases fix the order of the checks. A null pointer wins over a misaligned address (33 with
// nullptr), and misalignment wins over range (0x8001 is both). Aligned addresses are then refused
// from 0x8000 up and in the reserved range 0x4000 to 0x5FFF.
TEST_F(OtpHw, ReadWordRefusesBadArgumentsBeforeTouchingTheController) {
    uint32_t v = 0x1234;
    struct {
        uint32_t addr;
        uint32_t *out;
        int32_t rc;
    } cases[] = {
        {0, nullptr, OTP_ERR_NULL_POINTER},   {33, nullptr, OTP_ERR_NULL_POINTER},
        {33, &v, OTP_ERR_INVALID_ADDRESS},    {0x8001, &v, OTP_ERR_INVALID_ADDRESS},
        {0x8000, &v, OTP_ERR_INVALID_ACCESS}, {0x4000, &v, OTP_ERR_INVALID_ACCESS},
        {0x5FE0, &v, OTP_ERR_INVALID_ACCESS}, {0xFFFFFFE0, &v, OTP_ERR_INVALID_ACCESS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.addr);
        EXPECT_EQ(otp_read_word(c.addr, c.out), c.rc);
    }
    // Programming takes a single bit, so there is no alignment check: 0x5FFF and 0x4123 are
    // refused for lying in the reserved range, not for being odd.
    EXPECT_EQ(otp_program_bit(0x8000), OTP_ERR_INVALID_ACCESS);
    EXPECT_EQ(otp_program_bit(0x4000), OTP_ERR_INVALID_ACCESS);
    EXPECT_EQ(otp_program_bit(0x5FFF), OTP_ERR_INVALID_ACCESS);
    EXPECT_EQ(otp_hw.otp_write_bit(0x4123), OTP_ERR_INVALID_ACCESS);
    EXPECT_EQ(v, 0x1234u);
    EXPECT_EQ(ctl().commands_issued(), 0u);
}

TEST_F(OtpHw, ReadsWordsFromTheDataRegisterOfTheirBank) {
    // A distinct word in every bank that can be read: taken from the wrong data register, a read
    // would return the previous bank's word instead.
    std::vector<std::pair<uint32_t, uint32_t>> words;
    // Banks 16 to 23 are the reserved range (16 * 1024 = 0x4000, 24 * 1024 = 0x6000) and would be
    // refused. The word index grows with the bank, so a mistake in either part of the address
    // shows: bank 3 uses word 3 at 3168, bank 31 uses word 31 at 0x7FE0.
    for (uint32_t bank = 0; bank < 32; ++bank) {
        if (bank >= 16 && bank < 24)
            continue;
        words.push_back({bank * 1024 + 32 * bank, 0x01010101u * (bank + 1) ^ 0x80000000u});
    }
    // The last word below the reserved range, with just its top bit set: that bit is address
    // 0x3FFF, which the single-bit reads further down expect to be 1 while 0x3FFE is 0.
    words.push_back({0x3FE0, 0x80000000});
    for (const auto &[addr, value] : words)
        burn_word(addr, value);
    for (const auto &[addr, value] : words) {
        SCOPED_TRACE(addr);
        uint32_t v = 0;
        EXPECT_EQ(otp_read_word(addr, &v), 0);
        EXPECT_EQ(v, value);
        expect_idle_controller();
    }
    uint32_t bit = 7;
    EXPECT_EQ(otp_hw.otp_read_bit(0x3FFF, &bit), 0);
    EXPECT_EQ(bit, 1u);
    EXPECT_EQ(otp_hw.otp_read_bit(0x3FFE, &bit), 0);
    EXPECT_EQ(bit, 0u);
    EXPECT_EQ(otp_hw.otp_read_bit(0x4000, &bit), OTP_ERR_INVALID_ACCESS);
}

// The start address is checked before any command, and a count of 0 succeeds without touching the
// controller. Words read before a failure stay in the buffer; the failing word's slot keeps its
// old value.
TEST_F(OtpHw, ReadWordsStopsAtTheFirstFailure) {
    burn_word(0, 0x1);
    burn_word(32, 0x2);
    uint32_t buf[3] = {9, 9, 9};
    EXPECT_EQ(otp_hw.otp_read_words(33, buf, 3), OTP_ERR_INVALID_ADDRESS);
    EXPECT_EQ(otp_hw.otp_read_words(0, buf, 0), 0);
    EXPECT_EQ(ctl().commands_issued(), 0u);
    EXPECT_EQ(buf[0], 9u);

    ctl().fail_address(64, st::kSecureFailed);
    EXPECT_EQ(otp_hw.otp_read_words(0, buf, 3), OTP_ERR_SECURE_FAIL);
    EXPECT_EQ(buf[0], 1u);
    EXPECT_EQ(buf[1], 2u);
    EXPECT_EQ(buf[2], 9u);
    EXPECT_EQ(otp_hw.otp_read_words(0x3FC0, buf, 3), OTP_ERR_INVALID_ACCESS);  // third word reserved
}

// Several status bits can be set at once, and the cases pin which one decides the result: secure
// failure first, then write failure, lock write failure and write lock. An error bit also outranks
// the done bit that arrives with it.
TEST_F(OtpHw, StatusErrorsAndTimeoutsOfAProgram) {
    const struct {
        uint32_t status;
        int32_t rc;
    } cases[] = {
        {st::kSecureFailed | st::kWriteFailed | st::kProgramDone, OTP_ERR_SECURE_FAIL},
        {st::kWriteFailed | st::kProgramDone, OTP_ERR_WRITE_FAIL},
        {st::kWriteFailed | st::kLockWriteFailed, OTP_ERR_WRITE_FAIL},
        {st::kLockWriteFailed | st::kWriteLocked, OTP_ERR_LOCK_WRITE_FAIL},
        {st::kWriteLocked | st::kProgramDone, OTP_ERR_WRITE_LOCK},
        {st::kNeverCompletes, OTP_ERR_TIMEOUT},
        {st::kWoken, OTP_ERR_TIMEOUT},  // a bit the program wait does not await
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        // The fault is spent on one program command, which is why the same bit can be programmed
        // normally after the loop.
        ctl().fail_command(Command::program, c.status, 1);
        EXPECT_EQ(otp_program_bit(100), c.rc);
        expect_idle_controller();
    }
    EXPECT_FALSE(array().bit(100));
    EXPECT_EQ(otp_program_bit(100), 0);
    EXPECT_TRUE(array().bit(100));
}

// A failed read must not store anything, even when the done bit is set beside the error, so v
// keeps 0xEEEE through both failures.
TEST_F(OtpHw, StatusErrorsAndTimeoutsOfARead) {
    burn_word(0, 0x5);
    uint32_t v = 0xEEEE;
    ctl().fail_command(Command::read, st::kSecureFailed | st::kReadDone, 1);
    EXPECT_EQ(otp_read_word(0, &v), OTP_ERR_SECURE_FAIL);
    ctl().fail_command(Command::read, st::kNeverCompletes, 1);
    EXPECT_EQ(otp_read_word(0, &v), OTP_ERR_TIMEOUT);
    expect_idle_controller();
    EXPECT_EQ(v, 0xEEEEu);
}

// The sleep command must follow a timeout or an error too. The four calls alternate read and
// program, two succeeding and two failing, so the expected list is the two command triples taken
// in turn.
TEST_F(OtpHw, EveryReadAndProgramWakesTheControllerAndPutsItToSleep) {
    uint32_t v = 0;
    EXPECT_EQ(otp_read_word(64, &v), 0);
    EXPECT_EQ(otp_program_bit(65), 0);
    ctl().fail_command(Command::read, st::kNeverCompletes, 1);
    EXPECT_EQ(otp_read_word(64, &v), OTP_ERR_TIMEOUT);
    ctl().fail_command(Command::program, st::kWriteFailed, 1);
    EXPECT_EQ(otp_program_bit(66), OTP_ERR_WRITE_FAIL);
    const std::vector<Command> once[] = {{Command::wake, Command::read, Command::sleep},
                                         {Command::wake, Command::program, Command::sleep}};
    std::vector<Command> expected;
    for (int i = 0; i < 4; ++i)
        expected.insert(expected.end(), once[i % 2].begin(), once[i % 2].end());
    EXPECT_EQ(ctl().commands(), expected);
    expect_idle_controller();
}

// Only the read or program command decides the result; a wake that times out or a sleep that fails
// is passed over. The final word shows that the work was really done: 0x5 with bits 3 and 4 added
// is 0x1D.
TEST_F(OtpHw, WakeAndSleepOutcomesDoNotChangeTheResult) {
    burn_word(0, 0x5);
    uint32_t v = 0;
    ctl().fail_command(Command::wake, st::kNeverCompletes);
    ctl().fail_command(Command::sleep, st::kSecureFailed);
    EXPECT_EQ(otp_read_word(0, &v), 0);
    EXPECT_EQ(v, 0x5u);
    EXPECT_EQ(otp_program_bit(3), 0);
    ctl().fail_command(Command::sleep, st::kNeverCompletes);
    EXPECT_EQ(otp_program_bit(4), 0);
    EXPECT_EQ(word_at(0), 0x1Du);
}

TEST_F(OtpHw, EachWaitPollsTheStatusAtMost10001Times) {
    burn_word(0, 0x5);
    uint32_t v = 0;
    ctl().set_latency(10000);  // done at the 10001st read
    EXPECT_EQ(otp_read_word(0, &v), 0);
    EXPECT_EQ(otp_program_bit(1), 0);
    // One more poll of delay moves completion to the 10002nd status read, past the limit for reads
    // and programs alike.
    ctl().set_latency(10001);
    EXPECT_EQ(otp_read_word(0, &v), OTP_ERR_TIMEOUT);
    EXPECT_EQ(otp_program_bit(2), OTP_ERR_TIMEOUT);
}

// Bit 3138 lies in bank 3 (3072 to 4095), which gets neither a copy nor lock bits from the driver.
// Callers that want a second copy there must write it themselves.
TEST_F(OtpHw, WriteBitOutsideRedundantBanksProgramsOnlyTheBit) {
    EXPECT_EQ(otp_hw.otp_write_bit(3138), 0);
    EXPECT_EQ(ctl().programmed(), Bits{3138});
    EXPECT_EQ(ctl().commands(), (std::vector<Command>{Command::wake, Command::program, Command::sleep}));
    EXPECT_FALSE(global_lock_programmed);
}

// Bank 9 starts at 9216. The copy of 9464 is 9464 + 512 = 9976, and the bank's lock bits are 64 *
// 9 + 1084 = 1660 and the one after it. The second write finds the bank lock in the fuses and the
// global lock flag set, so it adds just the bit and its copy.
TEST_F(OtpHw, WriteBitInBank9AddsCopyBankLockAndGlobalLockOnce) {
    EXPECT_EQ(otp_hw.otp_write_bit(9464), 0);
    EXPECT_EQ(ctl().programmed(), (Bits{9464, 9976, 1660, 1661, 7232, 7233}));
    EXPECT_TRUE(global_lock_programmed);
    EXPECT_EQ(otp_hw.otp_write_bit(9465), 0);
    EXPECT_EQ(ctl().programmed(), (Bits{9464, 9976, 1660, 1661, 7232, 7233, 9465, 9977}));
    expect_idle_controller();
}

// The lock word of bank 12 is at 64 * 12 + 1056 = 1824, so its bits 28 and 29 are addresses 1852
// and 1853. Either one being set means the bank counts as locked and nothing is added. An entirely
// zero word gets both bits, as the bank 9 test shows.
TEST_F(OtpHw, BankLockStepFollowsTheLockWord) {
    const struct {
        uint32_t lock_word;
        Bits programmed;
    } cases[] = {
        {0x00000001, {12 * 1024, 12 * 1024 + 512, 64 * 12 + 1084}},  // other bits set: bit 28 only
        {1u << 28, {12 * 1024, 12 * 1024 + 512}},
        {1u << 29, {12 * 1024, 12 * 1024 + 512}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lock_word);
        start_run();
        burn({7232});  // global lock already programmed: the lock step ends at the bank
        burn_word(64 * 12 + 1056, c.lock_word);
        EXPECT_EQ(otp_hw.otp_write_bit(12 * 1024), 0);
        EXPECT_EQ(ctl().programmed(), c.programmed);
        EXPECT_TRUE(global_lock_programmed);
    }
}

// With bit 1 or bit 2 of the state register set, the write still makes its redundant copy but
// skips both the bank lock and the global lock, and leaves the flag clear.
TEST_F(OtpHw, StateBitsSuppressEveryLockBit) {
    for (uint32_t state : {1u << 1, 1u << 2}) {
        SCOPED_TRACE(state);
        start_run();
        ctl().set_register(fuse_hw::reg::kState, state);
        EXPECT_EQ(otp_hw.otp_write_bit(31 * 1024 + 1), 0);
        EXPECT_EQ(ctl().programmed(), (Bits{31 * 1024 + 1, 31 * 1024 + 513}));
        EXPECT_FALSE(global_lock_programmed);
    }
}

TEST_F(OtpHw, GlobalLockPath) {
    // Failing 7232 leaves the flag clear, so the next write tries again.
    ctl().fail_address(7232, st::kWriteFailed);
    EXPECT_EQ(otp_hw.otp_write_bit(7 * 1024 + 10), OTP_ERR_WRITE_FAIL);
    EXPECT_FALSE(global_lock_programmed);
    ctl().clear_faults();
    ctl().fail_address(7233, st::kLockWriteFailed);
    EXPECT_EQ(otp_hw.otp_write_bit(7 * 1024 + 11), OTP_ERR_LOCK_WRITE_FAIL);
    EXPECT_TRUE(global_lock_programmed);
    EXPECT_TRUE(array().bit(7232));
    EXPECT_FALSE(array().bit(7233));
    ctl().clear_faults();
    EXPECT_EQ(otp_hw.otp_write_bit(7 * 1024 + 12), 0);
    EXPECT_FALSE(array().bit(7233));  // not retried once the flag is set

    // A part whose global lock bits are already programmed: nothing more to do.
    start_run();
    // One of the two global lock bits is enough to count as locked; here it is 7233, in the bank
    // lock test it is 7232. The flag is then set without programming either.
    burn({7233});
    EXPECT_EQ(otp_hw.otp_write_bit(9464), 0);
    EXPECT_EQ(ctl().programmed(), (Bits{9464, 9976, 1660, 1661}));
    EXPECT_TRUE(global_lock_programmed);
}

// Each step runs only if the one before it succeeded, and nothing is rolled back. An error
// therefore does not mean that the requested bit is still clear: 9465 and its copy are programmed
// although the call reports the failed read of the lock word.
TEST_F(OtpHw, WriteBitFailuresStopTheSteps) {
    ctl().fail_address(9976, st::kWriteFailed);
    EXPECT_EQ(otp_hw.otp_write_bit(9464), OTP_ERR_WRITE_FAIL);
    EXPECT_EQ(ctl().programmed(), Bits{9464});
    ctl().clear_faults();
    ctl().fail_address(1632, st::kSecureFailed);  // the bank 9 lock word
    EXPECT_EQ(otp_hw.otp_write_bit(9465), OTP_ERR_SECURE_FAIL);
    EXPECT_EQ(ctl().programmed(), (Bits{9464, 9465, 9977}));

    // A failing lock bit ends the step before the global lock.
    const struct {
        uint32_t failing;
        uint32_t status;
        int32_t rc;
        Bits programmed;
    } lock_cases[] = {
        {1660, st::kWriteFailed, OTP_ERR_WRITE_FAIL, {9464, 9976}},
        {1661, st::kLockWriteFailed, OTP_ERR_LOCK_WRITE_FAIL, {9464, 9976, 1660}},
    };
    for (const auto &c : lock_cases) {
        SCOPED_TRACE(c.failing);
        start_run();
        ctl().fail_address(c.failing, c.status);
        EXPECT_EQ(otp_hw.otp_write_bit(9464), c.rc);
        EXPECT_EQ(ctl().programmed(), c.programmed);
        EXPECT_FALSE(global_lock_programmed);
    }
}

TEST_F(OtpHw, ABankWhoseLockBitsAreSetStillPrograms) {
    burn({64 * 9 + 1084, 64 * 9 + 1085});
    // Burning goes straight to the array, so the part is power cycled to let the controller start
    // up with the lock bits in place.
    ctl().power_cycle();
    EXPECT_EQ(otp_hw.otp_write_bit(9464), 0);
    EXPECT_TRUE(array().bit(9464));
}

TEST_F(OtpHw, WriteWordsProgramsOnlyItsOneBits) {
    const uint32_t zero[2] = {0, 0};
    EXPECT_EQ(otp_hw.otp_write_words(3456, zero, 2), 0);
    EXPECT_EQ(ctl().commands_issued(), 0u);
    // Bit i of a word goes to address + i: 0x80000001 at 3456 gives 3456 and 3487, and 0x2 in the
    // next word gives 3488 + 1 = 3489. Zero bits cost no command.
    const uint32_t buf[2] = {0x80000001, 0x2};
    EXPECT_EQ(otp_hw.otp_write_words(3456, buf, 2), 0);
    EXPECT_EQ(ctl().programmed(), (Bits{3456, 3487, 3489}));
    EXPECT_EQ(otp_hw.otp_write_words(3457, buf, 2), OTP_ERR_INVALID_ADDRESS);
    // The second word is reserved: the first word's bits stay programmed (fuses have no undo).
    EXPECT_EQ(otp_hw.otp_write_words(0x3FE0, buf, 2), OTP_ERR_INVALID_ACCESS);
    EXPECT_TRUE(array().bit(0x3FFF));
    // A start address whose second word would pass 2^32 does not wrap round to bit 1.
    const uint32_t second_only[2] = {0, 0x2};
    EXPECT_EQ(otp_hw.otp_write_words(0xFFFFFFE0, second_only, 2), OTP_ERR_INVALID_ACCESS);
    EXPECT_FALSE(array().bit(1));
}

// Writes through otp_ro report success without a command or a log line, so code above it runs on
// as if the fuses had been programmed. Reads go to the controller, and a failed one is both logged
// and returned.
TEST_F(OtpHw, ReadOnlyDeviceReadsTheRealFusesAndProgramsNothing) {
    burn_word(64, 0xCAFEF00D);
    uint32_t w = 0, b = 0;
    EXPECT_EQ(otp_ro.otp_read_words(64, &w, 1), 0);
    EXPECT_EQ(w, 0xCAFEF00Du);
    EXPECT_EQ(otp_ro.otp_read_bit(64, &b), 0);
    EXPECT_EQ(b, 1u);
    unsigned before = ctl().commands_issued();
    const uint32_t ones[8] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
    EXPECT_EQ(otp_ro.otp_write_words(11520, ones, 8), 0);
    EXPECT_EQ(otp_ro.otp_write_bit(9464), 0);
    EXPECT_EQ(ctl().commands_issued(), before);
    EXPECT_TRUE(ctl().programmed().empty());
    EXPECT_TRUE(log().empty());

    ctl().fail_address(64, st::kSecureFailed);
    // Bit 70 lies in the word at 64, so the fault planted on that word's address hits a single-bit
    // read as well.
    EXPECT_EQ(otp_ro.otp_read_bit(70, &b), OTP_ERR_SECURE_FAIL);
    EXPECT_EQ(otp_ro.otp_read_words(32, &w, 1), 0);
    EXPECT_EQ(otp_ro.otp_read_words(33, &w, 1), OTP_ERR_INVALID_ADDRESS);
    EXPECT_EQ(log().size(), 2u);
    EXPECT_TRUE(logged_line("dev/otp/otp_ro", "otp_hw::otp_read_bit error (3)"));
    EXPECT_TRUE(logged_line("dev/otp/otp_ro", "otp_hw::otp_read_words error (9)"));
}

}  // namespace
}  // namespace otp_test
