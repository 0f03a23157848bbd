// The fuse manager's fuse map: where the black key, its binding, the device information, the
// anti-rollback counters and the provisioning state live in the fuse array, and the rules for
// reading and programming them. Every function goes through the device in otp_dev (set by the
// calling service method) and returns 0, a positive fuse manager code, a code of the SoC check
// family or a negative platform code; outputs are written only on success.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <otp_mgr/otp_err.h>

// The application processor's SRAM window (0x10000 bytes), mapped by the fuse manager's set-up;
// the anti-rollback writes read their target versions from it.
extern void *ap_sram;

// Fuse map locations used by the service methods directly.
#define OTP_CHIP_ID_LOW 0u
#define OTP_CHIP_ID_HIGH 32u
#define OTP_TEST_DONE 3138u
#define OTP_TEST_DONE_COPY 3650u
#define OTP_PROVISION_OK 3142u
#define OTP_PROVISION_OK_COPY 3654u

#define OTP_BLACK_KEY_LEN 32u
#define OTP_BLACK_KEY_BINDING_LEN 16u

int32_t otp_mgr_read_asb_status(uint8_t *status0, uint8_t *status1);
int32_t otp_mgr_write_fuse_black_key(const uint8_t *key, size_t key_len, const uint8_t *binding, size_t binding_len,
                                     uint32_t crc);
// Programs the 16-byte binding into both of its copies.
int32_t otp_mgr_write_black_key_binding(const uint8_t *binding);
int32_t otp_mgr_write_antirbk_non_secure_ap(void);
int32_t otp_mgr_write_antirbk_secure_ap(void);
int32_t otp_mgr_write_fuse_cm_provision_done(void);
int32_t otp_mgr_write_provision_lock_bits(void);
// code = 0 and value = 0 when every condition holds, else the first failing check's code and
// the value that failed it; the result is non-zero only when a fuse read fails.
int32_t otp_mgr_read_check_soc_fuse_condition(uint32_t *code, uint32_t *value);
int32_t otp_mgr_read_fuse_devinfo(uint64_t *devinfo);
int32_t otp_mgr_write_fuse_devinfo(uint64_t devinfo);
