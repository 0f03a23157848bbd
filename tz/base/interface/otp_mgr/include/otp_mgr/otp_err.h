// Positive result codes of the fuse manager (its device layer and its core). Results of the fuse
// manager are 0, one of these, a code of the SoC check family, or a negative platform code.
#pragma once

enum otp_err {
    OTP_ERR_TIMEOUT = 1,
    OTP_ERR_WRITE_FAIL = 2,
    OTP_ERR_SECURE_FAIL = 3,
    OTP_ERR_LOCK_WRITE_FAIL = 4,
    OTP_ERR_WRITE_LOCK = 5,
    OTP_ERR_INVALID_ACCESS = 6,
    OTP_ERR_INVALID_LENGTH = 7,
    OTP_ERR_NULL_POINTER = 8,
    OTP_ERR_INVALID_ADDRESS = 9,
    OTP_ERR_WRITE_ZERO_BIT = 10,
    OTP_ERR_INVALID_CHECKSUM = 530,
    OTP_ERR_KEY_CMP_FAIL = 531,
    OTP_ERR_KEY_NOT_FUSED = 532,
    OTP_ERR_INVALID_SW_CUSTOM_CONFIG_LEN = 563,
    OTP_ERR_INVALID_SEC_JTAG_KEY_LEN = 564,
    OTP_ERR_ECC_INVALID_BANK_NUM = 569,
    OTP_ERR_INVALID_OTP_DATA_KEY_LEN = 572,
    OTP_ERR_UNSUPPORT_KEY_SIZE = 574,
    OTP_ERR_INVALID_BLACKKEY_LEN = 575,
    OTP_ERR_KEY_EXISTED = 576,
    OTP_ERR_INVALID_AR_VERSION = 577,
    OTP_ERR_NOT_BINDED = 597,
    OTP_ERR_INVALID_BLACKKEY = 598,
};

// SoC fuse condition checklist codes: the failing check's code is OTP_SOC_CHECK_BASE + n.
#define OTP_SOC_CHECK_BASE 0x30242u
// Device information area not zero before its first write.
#define OTP_ERR_E_OTP_DEVINFO_NOT_ZERO 0x30254
