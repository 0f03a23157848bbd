// The IOtpMgr message layout shared by the server stub and normal-world clients.
// Request: u32 command, u32 flags, argument record. Reply: u32 command | 1, u32 0, i32 result,
// then the result record when the result is 0. All fields little-endian, no padding.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum : uint32_t {
    IOTPMGR_READ_CHIP_ID = 0x00,
    IOTPMGR_READ_ASB_STATUS = 0x02,
    IOTPMGR_READ_CHECK_SOC_FUSE_CONDITION = 0x04,
    IOTPMGR_READ_FUSE_DEVINFO = 0x06,
    IOTPMGR_READ_FUSE_CM_STATUS = 0x08,
    IOTPMGR_CHECK_SW_CUSTOM_CONFIG1 = 0x0A,
    IOTPMGR_WRITE_FUSE_BLACK_KEY = 0x0C,
    IOTPMGR_WRITE_ANTIRBK_NON_SECURE_AP = 0x0E,
    IOTPMGR_WRITE_ANTIRBK_SECURE_AP = 0x10,
    IOTPMGR_WRITE_OTP_SW_BLOCK = 0x12,
    IOTPMGR_WRITE_FUSE_CM_TEST_DONE = 0x14,
    IOTPMGR_WRITE_FUSE_CM_PROVISION_DONE = 0x16,
    IOTPMGR_WRITE_FUSE_CM_PROVISION_OK = 0x18,
    IOTPMGR_WRITE_FUSE_DEVINFO = 0x1A,
};

constexpr uint32_t IOTPMGR_RESP_BIT = 1;
constexpr size_t IOTPMGR_REQ_HDR_SIZE = 8;
constexpr size_t IOTPMGR_RESP_HDR_SIZE = 12;
constexpr size_t IOTPMGR_MAX_MSG_SIZE = 316;

struct iotpmgr_method {
    uint32_t cmd;
    const char *name;
    uint32_t arg_size;     // a method without arguments carries a 1-byte placeholder
    uint32_t result_size;  // 0: no result record
};

// Indexed by command / 2.
inline constexpr iotpmgr_method IOTPMGR_METHODS[] = {
    {IOTPMGR_READ_CHIP_ID, "read_chip_id", 1, 8},
    {IOTPMGR_READ_ASB_STATUS, "read_asb_status", 1, 2},
    {IOTPMGR_READ_CHECK_SOC_FUSE_CONDITION, "read_check_soc_fuse_condition", 1, 8},
    {IOTPMGR_READ_FUSE_DEVINFO, "read_fuse_devinfo", 1, 8},
    {IOTPMGR_READ_FUSE_CM_STATUS, "read_fuse_cm_status", 1, 4},
    {IOTPMGR_CHECK_SW_CUSTOM_CONFIG1, "check_sw_custom_config1", 32, 0},
    {IOTPMGR_WRITE_FUSE_BLACK_KEY, "write_fuse_black_key", 52, 0},
    {IOTPMGR_WRITE_ANTIRBK_NON_SECURE_AP, "write_antirbk_non_secure_ap", 1, 0},
    {IOTPMGR_WRITE_ANTIRBK_SECURE_AP, "write_antirbk_secure_ap", 1, 0},
    {IOTPMGR_WRITE_OTP_SW_BLOCK, "write_otp_sw_block", 1, 0},
    {IOTPMGR_WRITE_FUSE_CM_TEST_DONE, "write_fuse_cm_test_done", 1, 0},
    {IOTPMGR_WRITE_FUSE_CM_PROVISION_DONE, "write_fuse_cm_provision_done", 1, 0},
    {IOTPMGR_WRITE_FUSE_CM_PROVISION_OK, "write_fuse_cm_provision_ok", 1, 0},
    {IOTPMGR_WRITE_FUSE_DEVINFO, "write_fuse_devinfo", 8, 0},
};

constexpr uint32_t IOTPMGR_NUM_METHODS = sizeof(IOTPMGR_METHODS) / sizeof(IOTPMGR_METHODS[0]);

// The method of a command, or null for an odd command or one past the table.
inline const iotpmgr_method *iotpmgr_find_method(uint32_t cmd) {
    if ((cmd & 1) != 0 || cmd / 2 >= IOTPMGR_NUM_METHODS)
        return nullptr;
    return &IOTPMGR_METHODS[cmd / 2];
}
