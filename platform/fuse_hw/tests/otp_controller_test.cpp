/*
 * Drives OtpController only through its bus registers and checks the outcome in the status, in the
 * FuseArray behind it and in the controller's own records. Commands, and the reload request,
 * advance as the test reads the register that shows them, so time here is counted in reads and the
 * tests need no sleeps. The later tests inject faults, hang a reload and look at registers that
 * mirror fuse words.
 */
#include "fuse_hw/otp_controller.h"

#include <gtest/gtest.h>

namespace fuse_hw {
namespace {

constexpr uint64_t kBase = 0x10C00000;

class FuseHwController : public ::testing::Test {
protected:
    uint32_t rd(uint32_t off) { return ctl.read32(kBase + off); }
    void wr(uint32_t off, uint32_t v) { ctl.write32(kBase + off, v); }

    // Issues a command and polls the status until any bit shows; 0 when none does in 100 reads.
    uint32_t run(Command c, uint32_t address = 0) {
        // The address goes in first, so that it is in place when the command write starts the
        // operation.
        wr(reg::kAddress, address);
        wr(reg::kCommand, static_cast<uint32_t>(c));
        for (int i = 0; i < 100; ++i) {
            uint32_t s = rd(reg::kStatus);
            if (s) {
                // Writing back the bits just seen clears them; otherwise the next run would take
                // this command's status for its own.
                wr(reg::kStatus, s);
                return s;
            }
        }
        return 0;
    }
    // Program addresses carry a flag that read addresses don't; without it the controller refuses
    // the command.
    uint32_t program(uint32_t bit) { return run(Command::program, bit | kProgramAddressFlag); }

    // Declared before ctl, so that it is built before the controller that is given it and
    // destroyed after it.
    FuseArray array;
    OtpController ctl{array, kBase};
};

TEST_F(FuseHwController, CommandsCompleteAfterTheLatencyAndStatusClearsByWritingOnes) {
    ctl.set_latency(2);
    wr(reg::kCommand, static_cast<uint32_t>(Command::wake));
    // With a latency of 2, two reads show nothing and the third shows the result.
    EXPECT_EQ(rd(reg::kStatus), 0u);
    EXPECT_EQ(rd(reg::kStatus), 0u);
    EXPECT_EQ(rd(reg::kStatus), status::kWoken);
    EXPECT_TRUE(ctl.awake());
    // Writing 0 selects no bits, so the status must survive it.
    wr(reg::kStatus, 0);
    EXPECT_EQ(rd(reg::kStatus), status::kWoken);
    wr(reg::kStatus, status::kWoken);
    EXPECT_EQ(rd(reg::kStatus), 0u);
    EXPECT_EQ(run(Command::sleep), status::kAsleep);
    EXPECT_FALSE(ctl.awake());
}

TEST_F(FuseHwController, IdleAbandonsARunningCommand) {
    wr(reg::kCommand, static_cast<uint32_t>(Command::wake));
    wr(reg::kCommand, 0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(rd(reg::kStatus), 0u);
}

TEST_F(FuseHwController, ReadsWordIntoTheDataRegisterOfItsBank) {
    array.program(3 * 1024 + 1);   // bank 3: data B
    array.program(9 * 1024 + 31);  // bank 9: data A
    // The address is the bit number of the word's first bit, and the bank is that number divided
    // by 1024. Bit 3 * 1024 + 1 is therefore bit 1 of the word read here, which gives 2.
    EXPECT_EQ(run(Command::read, 3 * 1024), status::kReadDone);
    EXPECT_EQ(rd(reg::kReadDataB), 2u);
    EXPECT_EQ(rd(reg::kReadDataA), 0u);
    EXPECT_EQ(run(Command::read, 9 * 1024), status::kReadDone);
    EXPECT_EQ(rd(reg::kReadDataA), 0x80000000u);
    // The read from bank 9 leaves the other data register with its earlier result.
    EXPECT_EQ(rd(reg::kReadDataB), 2u);
}

TEST_F(FuseHwController, ProgramsBitsAndRecordsThem) {
    EXPECT_EQ(program(100), status::kProgramDone);
    EXPECT_EQ(program(100), status::kProgramDone);
    EXPECT_TRUE(array.bit(100));
    // Programming a bit that is already set succeeds and is recorded a second time.
    EXPECT_EQ(ctl.programmed(), (std::vector<uint32_t>{100, 100}));
    EXPECT_TRUE(ctl.refusals().empty());
}

TEST_F(FuseHwController, RefusesOutOfArrayReservedAndMalformedAddresses) {
    // Addresses from 0x4000 to 0x5FFF are refused although 0x8000 is the first one past the
    // highest bank; the two reads at the end show that the words on either side, 0x3FE0 and
    // 0x6000, still work. Address 33 is refused for a read because it isn't the first bit of a
    // word.
    struct Case {
        Command command;
        uint32_t address;
    } cases[] = {
        {Command::read, 0x8000},
        {Command::read, 0x4000},
        {Command::read, 0x5FE0},
        {Command::read, 33},
        {Command::read, 0x80000000},
        {Command::program, 0x8000 | kProgramAddressFlag},
        {Command::program, 0x4000 | kProgramAddressFlag},
        {Command::program, 0x5FFF | kProgramAddressFlag},
        {Command::program, 12},  // a program address without its flag
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(run(c.command, c.address), status::kSecureFailed);
        ASSERT_FALSE(ctl.refusals().empty());
        // The refusal keeps the address as it was written, program flag included.
        EXPECT_EQ(ctl.refusals().back().address, c.address);
    }
    EXPECT_EQ(ctl.refusals().size(), std::size(cases));
    EXPECT_TRUE(ctl.programmed().empty());
    EXPECT_FALSE(array.bit(12));
    EXPECT_EQ(run(Command::read, 0x3FE0), status::kReadDone);
    EXPECT_EQ(run(Command::read, 0x6000), status::kReadDone);
}

TEST_F(FuseHwController, CommandFaultsGiveTheirStatusForTheirCount) {
    ctl.fail_command(Command::program, status::kWriteFailed | status::kProgramDone, 1);
    EXPECT_EQ(program(7), status::kWriteFailed | status::kProgramDone);
    // The injected status includes the done bit, yet the array must stay untouched: a faulted
    // command reports its status without programming.
    EXPECT_FALSE(array.bit(7));
    EXPECT_EQ(program(7), status::kProgramDone);
    EXPECT_TRUE(array.bit(7));

    // Without a count the fault stays until clear_faults, and it affects reads only, so wake still
    // completes.
    ctl.fail_command(Command::read, status::kNeverCompletes);
    EXPECT_EQ(run(Command::read, 0), 0u);
    EXPECT_EQ(run(Command::read, 0), 0u);
    EXPECT_EQ(run(Command::wake), status::kWoken);
    ctl.clear_faults();
    EXPECT_EQ(run(Command::read, 0), status::kReadDone);
}

TEST_F(FuseHwController, AddressFaultsHitOnlyTheirAddress) {
    ctl.fail_address(64, status::kSecureFailed);
    ctl.fail_address(200, status::kLockWriteFailed);
    EXPECT_EQ(run(Command::read, 64), status::kSecureFailed);
    EXPECT_EQ(run(Command::read, 96), status::kReadDone);
    EXPECT_EQ(program(200), status::kLockWriteFailed);
    EXPECT_EQ(program(201), status::kProgramDone);
    EXPECT_FALSE(array.bit(200));
}

TEST_F(FuseHwController, BankLockBitsRefuseNothingEvenAfterAReset) {
    // This is bit 1660, which lies in bank 1 and not in bank 9 itself.
    const uint32_t bank9_lock = 64 * 9 + 1084;
    EXPECT_EQ(program(bank9_lock), status::kProgramDone);
    EXPECT_EQ(program(bank9_lock + 1), status::kProgramDone);
    ctl.power_cycle();
    EXPECT_EQ(program(9 * 1024 + 1), status::kProgramDone);
    EXPECT_TRUE(array.bit(9 * 1024 + 1));
}

TEST_F(FuseHwController, ReloadCopiesCounterWordsIntoTheirRegisters) {
    array.program(12440);  // secure version 1
    array.program(9464);   // non-secure version 1
    array.program(9248);   // first bit of the non-secure counter area
    // The fuses are already set, but the counter registers keep their old value until a reload.
    EXPECT_EQ(rd(reg::kSecureCounter), 0u);
    wr(reg::kReload, kReloadRequest);
    // Starts at 1 to count the read that ends the loop.
    int reads = 1;
    while (rd(reg::kReload) & kReloadRequest)
        ++reads;
    EXPECT_EQ(reads, 4);  // default latency: three reads still show the request
    EXPECT_EQ(ctl.reloads_done(), 1u);
    // Bit 12440 is bit 24 of the word that starts at 12416, hence 0x01000000.
    EXPECT_EQ(rd(reg::kSecureCounter), 0x01000000u);
    EXPECT_EQ(rd(reg::kNonSecureCounter), 1u);
    // Bit 9464 is bit 24 of the word at 9440, six words after the area's start at 9248, so it
    // shows up 6 * 4 = 24 bytes into the registers.
    EXPECT_EQ(rd(reg::kNonSecureCounter + 24), 0x01000000u);
}

TEST_F(FuseHwController, HungReloadNeverClearsItsRequest) {
    ctl.hang_reload(true);
    wr(reg::kReload, kReloadRequest);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(rd(reg::kReload) & kReloadRequest);
    EXPECT_EQ(ctl.reloads_done(), 0u);
}

TEST_F(FuseHwController, LockStatusShowsTheGlobalLockBits) {
    EXPECT_EQ(rd(reg::kLockStatus), 0u);
    array.program(7233);
    // Bits 7232 and 7233 are bits 0 and 1 of one word. The register follows the array at once,
    // with no reload.
    EXPECT_EQ(rd(reg::kLockStatus), 2u);
    array.program(7232);
    EXPECT_EQ(rd(reg::kLockStatus), 3u);
}

TEST_F(FuseHwController, OtherRegistersHoldWhatTheTestSetAndIgnoreWrites) {
    ctl.set_register(0xF008, 0x8);
    wr(0xF008, 0);
    EXPECT_EQ(rd(0xF008), 0x8u);
    EXPECT_EQ(rd(0x2000), 0u);
}

}  // namespace
}  // namespace fuse_hw
