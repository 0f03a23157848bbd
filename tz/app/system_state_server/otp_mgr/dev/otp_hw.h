// Access to the SoC's one-time-programmable fuse controller and the two fuse devices built on
// it: otp_hw (the real fuses, with redundant copies and lock bits) and otp_ro (reads the real
// fuses, programs nothing).
#pragma once

#include <stdint.h>

#include <otp_mgr/otp_err.h>

// The fuse manager's fuse device: four operations on bit addresses of the fuse array.
struct otp_dev_ops {
    int32_t (*otp_read_bit)(uint32_t addr, uint32_t *value);
    // addr is a multiple of 32; reads count words at addr, addr + 32, ...
    int32_t (*otp_read_words)(uint32_t addr, uint32_t *buf, uint32_t count);
    int32_t (*otp_write_bit)(uint32_t addr);
    // Programs every 1 bit of the count words of buf at addr (a multiple of 32).
    int32_t (*otp_write_words)(uint32_t addr, const uint32_t *buf, uint32_t count);
};

extern const struct otp_dev_ops otp_hw;
extern const struct otp_dev_ops otp_ro;

// The fuse controller's register window (0x10000 bytes), mapped by the fuse manager's set-up.
extern void *otp_sfr;
// The device of the fuse manager call in progress; null between calls.
extern const struct otp_dev_ops *otp_dev;
// Set once the global lock bits are known to be programmed; cleared only when the app starts.
extern bool global_lock_programmed;

// Register access inside otp_sfr.
uint32_t otp_sfr_read32(uint32_t offset);
void otp_sfr_write32(uint32_t offset, uint32_t value);

// One fuse word at a bit address that is a multiple of 32.
int32_t otp_read_word(uint32_t addr, uint32_t *value);
// One fuse bit, without its redundant copy or any lock bit.
int32_t otp_program_bit(uint32_t addr);
