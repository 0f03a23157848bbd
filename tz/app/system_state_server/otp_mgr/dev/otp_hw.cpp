/*
 * Drives a one-time-programmable fuse array through memory-mapped registers and offers it as the
 * operations in otp_hw. Array addresses count bits throughout. Reads go through otp_read_word and
 * writes through otp_program_bit; both wake the array, issue the command, poll for its status and
 * put the array back to sleep. Some banks also get a second copy of each written bit and are then
 * locked. otp_sfr must point at the registers before any call, and calls must not overlap, since
 * they share one command register and global_lock_programmed.
 */
#include "dev/otp_hw.h"

#include <mmio.h>

void *otp_sfr;
const struct otp_dev_ops *otp_dev;
bool global_lock_programmed;

namespace {

constexpr uint32_t OTP_STATE = 0x100;
constexpr uint32_t OTP_READ_DATA_A = 0x108;
constexpr uint32_t OTP_READ_DATA_B = 0x10C;
constexpr uint32_t OTP_COMMAND = 0x110;
constexpr uint32_t OTP_ADDRESS = 0x118;
constexpr uint32_t OTP_STATUS = 0x11C;
constexpr uint32_t OTP_LOCK_STATUS = 0xB008;

constexpr uint32_t CMD_IDLE = 0;
constexpr uint32_t CMD_WAKE_UP = 1;
constexpr uint32_t CMD_READ = 2;
constexpr uint32_t CMD_PROGRAM = 4;
constexpr uint32_t CMD_SLEEP = 8;

constexpr uint32_t ST_WOKEN = 1u << 0;
constexpr uint32_t ST_READ_DONE = 1u << 1;
constexpr uint32_t ST_PROGRAM_DONE = 1u << 2;
constexpr uint32_t ST_ASLEEP = 1u << 3;
constexpr uint32_t ST_WRITE_FAIL = 1u << 5;
constexpr uint32_t ST_LOCK_WRITE_FAIL = 1u << 6;
constexpr uint32_t ST_SECURE_FAIL = 1u << 7;
constexpr uint32_t ST_WRITE_LOCKED = 1u << 8;

constexpr uint32_t STATE_NO_LOCK_BITS = (1u << 1) | (1u << 2);
constexpr uint32_t PROGRAM_ADDRESS_FLAG = 1u << 31;
constexpr uint32_t POLL_READS = 10001;

constexpr uint32_t OTP_BITS = 0x8000;
constexpr uint32_t GLOBAL_LOCK_BIT0 = 7232;
constexpr uint32_t GLOBAL_LOCK_BIT1 = 7233;
constexpr uint32_t BANK_LOCK_BIT0 = 28;
constexpr uint32_t BANK_LOCK_BIT1 = 29;

// Valid addresses run from 0 to 0x7FFF except for the gap from 0x4000 to 0x5FFF, which is banks 16
// to 23.
bool otp_addr_valid(uint32_t addr) { return addr < OTP_BITS && !(addr >= 0x4000 && addr < 0x6000); }

// A start address plus a bit offset is summed in 64 bits: zero bits are skipped unchecked, so a
// sum past 2^32 must not wrap back into the array.
bool fits_u32(uint64_t addr) { return addr <= UINT32_MAX; }

uint32_t bank_of(uint32_t addr) { return addr / 1024; }

bool bank_redundant(uint32_t bank) { return bank == 7 || bank == 9 || bank == 12 || bank == 31; }

bool bank_reads_data_a(uint32_t bank) {
    return bank == 1 || bank == 2 || bank == 7 || bank == 9 || bank == 11 || bank == 12 || bank == 31;
}

// Status at the first of up to POLL_READS reads that shows any bit of mask; 0 when none did.
uint32_t poll_status(uint32_t mask) {
    for (uint32_t i = 0; i < POLL_READS; ++i) {
        uint32_t status = otp_sfr_read32(OTP_STATUS);
        if (status & mask)
            return status;
    }
    return 0;
}

// Writing the set bits back is what clears them; the argument adds bits to clear whatever the read
// showed.
void clear_status(uint32_t also) { otp_sfr_write32(OTP_STATUS, otp_sfr_read32(OTP_STATUS) | also); }

// A command's wait always ends with the command register idle and the status cleared first.
void start_command(uint32_t command) {
    otp_sfr_write32(OTP_COMMAND, CMD_IDLE);
    clear_status(0);
    otp_sfr_write32(OTP_COMMAND, command);
}

// The outcome of waking is not checked: the operation that follows reports any failure.
void otp_wake_up() {
    start_command(CMD_WAKE_UP);
    poll_status(ST_WOKEN | ST_SECURE_FAIL);
    clear_status(ST_WOKEN);
}

void otp_sleep() {
    start_command(CMD_SLEEP);
    poll_status(ST_ASLEEP | ST_SECURE_FAIL);
    clear_status(ST_ASLEEP);
}

// The order matters: an error bit wins over ST_PROGRAM_DONE when both are set. A status of 0,
// which poll_status gives when its reads run out, falls through to the timeout.
int32_t program_status_result(uint32_t status) {
    if (status & ST_SECURE_FAIL)
        return OTP_ERR_SECURE_FAIL;
    if (status & ST_WRITE_FAIL)
        return OTP_ERR_WRITE_FAIL;
    if (status & ST_LOCK_WRITE_FAIL)
        return OTP_ERR_LOCK_WRITE_FAIL;
    if (status & ST_WRITE_LOCKED)
        return OTP_ERR_WRITE_LOCK;
    if (status & ST_PROGRAM_DONE)
        return 0;
    return OTP_ERR_TIMEOUT;
}

int32_t program_bank_lock(uint32_t bank) {
    // For bank 7 the lock word is at 64 * 7 + 1056 = 1504, which puts its two lock bits at 1532
    // and 1533.
    uint32_t lock_word_addr = 64 * bank + 1056;
    uint32_t lock_word = 0;
    int32_t rc = otp_read_word(lock_word_addr, &lock_word);
    if (rc)
        return rc;
    if (lock_word & ((1u << BANK_LOCK_BIT0) | (1u << BANK_LOCK_BIT1)))
        return 0;
    rc = otp_program_bit(lock_word_addr + BANK_LOCK_BIT0);
    if (rc || lock_word != 0)
        return rc;
    return otp_program_bit(lock_word_addr + BANK_LOCK_BIT1);
}

int32_t program_global_lock() {
    // Once the flag is set, later calls return without touching the hardware.
    if (global_lock_programmed)
        return 0;
    if (otp_sfr_read32(OTP_LOCK_STATUS) & 0x3u) {
        global_lock_programmed = true;
        return 0;
    }
    // Uses otp_program_bit and not hw_write_bit: bit 7232 lies in bank 7, a redundant bank, so
    // hw_write_bit would copy it and come back to this function.
    int32_t rc = otp_program_bit(GLOBAL_LOCK_BIT0);
    if (rc)
        return rc;
    global_lock_programmed = true;
    return otp_program_bit(GLOBAL_LOCK_BIT1);
}

int32_t hw_read_bit(uint32_t addr, uint32_t *value) {
    uint32_t word = 0;
    // Bit 100 is read as bit 4 of the word at 96. On an error *value is left as it was.
    int32_t rc = otp_read_word(addr & ~31u, &word);
    if (rc == 0)
        *value = (word >> (addr % 32)) & 1u;
    return rc;
}

int32_t hw_read_words(uint32_t addr, uint32_t *buf, uint32_t count) {
    // Every word address is checked in turn, so the range check stops the walk long before the
    // sum could wrap.
    for (uint32_t i = 0; i < count; ++i) {
        int32_t rc = otp_read_word(addr + 32 * i, &buf[i]);
        if (rc)
            return rc;
    }
    return 0;
}

int32_t hw_write_bit(uint32_t addr) {
    int32_t rc = otp_program_bit(addr);
    if (rc)
        return rc;
    uint32_t bank = bank_of(addr);
    if (!bank_redundant(bank))
        return 0;
    // The second copy sits half a bank higher: bit 7168 is repeated at 7680. Both copies are
    // programmed before any lock.
    rc = otp_program_bit(addr + 512);
    if (rc)
        return rc;
    // If either state bit is set, the two copies are all that is written and no lock is
    // programmed.
    if (otp_sfr_read32(OTP_STATE) & STATE_NO_LOCK_BITS)
        return 0;
    rc = program_bank_lock(bank);
    if (rc)
        return rc;
    return program_global_lock();
}

int32_t hw_write_words(uint32_t addr, const uint32_t *buf, uint32_t count) {
    if (addr % 32)
        return OTP_ERR_INVALID_ADDRESS;
    // Only one bits are programmed, since a fuse cannot be set back to zero. With addr 64, buf[1]
    // = 5 matches at i = 32 and 34 and programs bits 96 and 98. An error ends the loop, and the
    // bits programmed before it stay programmed.
    for (uint64_t i = 0; i < 32ull * count; ++i) {
        if (!((buf[i / 32] >> (i % 32)) & 1u))
            continue;
        uint64_t bit = addr + i;
        if (!fits_u32(bit))
            return OTP_ERR_INVALID_ACCESS;
        int32_t rc = hw_write_bit(static_cast<uint32_t>(bit));
        if (rc)
            return rc;
    }
    return 0;
}

}  // namespace

uint32_t otp_sfr_read32(uint32_t offset) {
    return mmio_read_32(static_cast<const volatile uint8_t *>(otp_sfr) + offset);
}

void otp_sfr_write32(uint32_t offset, uint32_t value) {
    mmio_write_32(static_cast<volatile uint8_t *>(otp_sfr) + offset, value);
}

int32_t otp_read_word(uint32_t addr, uint32_t *value) {
    if (!value)
        return OTP_ERR_NULL_POINTER;
    if (addr % 32)
        return OTP_ERR_INVALID_ADDRESS;
    // The checks finish before the wake-up, so a refused address touches no register.
    if (!otp_addr_valid(addr))
        return OTP_ERR_INVALID_ACCESS;

    otp_wake_up();
    otp_sfr_write32(OTP_ADDRESS, addr);
    otp_sfr_write32(OTP_COMMAND, CMD_READ);
    uint32_t status = poll_status(ST_SECURE_FAIL | ST_READ_DONE);
    // This value stands when poll_status returns 0. *value is written only on success.
    int32_t rc = OTP_ERR_TIMEOUT;
    if (status & ST_SECURE_FAIL) {
        rc = OTP_ERR_SECURE_FAIL;
    } else if (status & ST_READ_DONE) {
        *value = otp_sfr_read32(bank_reads_data_a(bank_of(addr)) ? OTP_READ_DATA_A : OTP_READ_DATA_B);
        rc = 0;
    }
    clear_status(ST_READ_DONE);
    // Reached on failure as well as success, so an error does not leave the array without its
    // sleep command.
    otp_sleep();
    return rc;
}

int32_t otp_program_bit(uint32_t addr) {
    if (!otp_addr_valid(addr))
        return OTP_ERR_INVALID_ACCESS;

    otp_wake_up();
    // Valid addresses stay below 0x8000, so the flag in bit 31 cannot collide with them.
    otp_sfr_write32(OTP_ADDRESS, addr | PROGRAM_ADDRESS_FLAG);
    otp_sfr_write32(OTP_COMMAND, CMD_PROGRAM);
    uint32_t status =
        poll_status(ST_SECURE_FAIL | ST_WRITE_FAIL | ST_LOCK_WRITE_FAIL | ST_WRITE_LOCKED | ST_PROGRAM_DONE);
    int32_t rc = program_status_result(status);
    clear_status(ST_PROGRAM_DONE);
    otp_sleep();
    return rc;
}

const struct otp_dev_ops otp_hw = {
    hw_read_bit,
    hw_read_words,
    hw_write_bit,
    hw_write_words,
};
