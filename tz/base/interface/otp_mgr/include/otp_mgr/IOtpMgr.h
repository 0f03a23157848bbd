// The fuse manager interface as the normal world sees it: fourteen methods, each returning an
// i32 result (0, a negative platform code or a positive fuse manager code).
#pragma once

#include <stdint.h>

// Result record of read_asb_status.
struct otp_asb_status {
    uint8_t status0;
    uint8_t status1;
};

// Result record of read_check_soc_fuse_condition: the first failing check and its value.
struct otp_soc_fuse_condition {
    uint32_t code;
    uint32_t value;
};

constexpr uint32_t OTP_MGR_CONFIG_SIZE = 32;
constexpr uint32_t OTP_MGR_BLACK_KEY_SIZE = 32;
constexpr uint32_t OTP_MGR_BINDING_SIZE = 16;

class IOtpMgr {
public:
    virtual ~IOtpMgr() = default;

    virtual int32_t read_chip_id(uint64_t *chip_id) = 0;
    virtual int32_t read_asb_status(otp_asb_status *status) = 0;
    virtual int32_t read_check_soc_fuse_condition(otp_soc_fuse_condition *condition) = 0;
    virtual int32_t read_fuse_devinfo(uint64_t *devinfo) = 0;
    virtual int32_t read_fuse_cm_status(uint32_t *status) = 0;
    virtual int32_t check_sw_custom_config1(const uint8_t *config) = 0;
    virtual int32_t write_fuse_black_key(const uint8_t *key, const uint8_t *binding, uint32_t crc) = 0;
    virtual int32_t write_antirbk_non_secure_ap() = 0;
    virtual int32_t write_antirbk_secure_ap() = 0;
    virtual int32_t write_otp_sw_block() = 0;
    virtual int32_t write_fuse_cm_test_done() = 0;
    virtual int32_t write_fuse_cm_provision_done() = 0;
    virtual int32_t write_fuse_cm_provision_ok() = 0;
    virtual int32_t write_fuse_devinfo(uint64_t devinfo) = 0;

    // Called when the channel this instance serves is gone.
    virtual void release_channel() {}
};
