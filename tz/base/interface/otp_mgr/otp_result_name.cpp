// The names of fuse manager results, as the service logs them and clients print them.
#include "otp_mgr/otp_result_name.h"

#include "otp_mgr/otp_err.h"

namespace {

struct code_name {
    int32_t code;
    const char *name;
};

// The # operator takes the argument before macro expansion, so the stored text is the enumerator's
// own name and cannot drift from its code.
#define CODE(c)                                                                                                        \
    { c, #c }
constexpr code_name kFuseManagerCodes[] = {
    CODE(OTP_ERR_TIMEOUT),
    CODE(OTP_ERR_WRITE_FAIL),
    CODE(OTP_ERR_SECURE_FAIL),
    CODE(OTP_ERR_LOCK_WRITE_FAIL),
    CODE(OTP_ERR_WRITE_LOCK),
    CODE(OTP_ERR_INVALID_ACCESS),
    CODE(OTP_ERR_INVALID_LENGTH),
    CODE(OTP_ERR_NULL_POINTER),
    CODE(OTP_ERR_INVALID_ADDRESS),
    CODE(OTP_ERR_WRITE_ZERO_BIT),
    CODE(OTP_ERR_INVALID_CHECKSUM),
    CODE(OTP_ERR_KEY_CMP_FAIL),
    CODE(OTP_ERR_KEY_NOT_FUSED),
    CODE(OTP_ERR_INVALID_SW_CUSTOM_CONFIG_LEN),
    CODE(OTP_ERR_INVALID_SEC_JTAG_KEY_LEN),
    CODE(OTP_ERR_ECC_INVALID_BANK_NUM),
    CODE(OTP_ERR_INVALID_OTP_DATA_KEY_LEN),
    CODE(OTP_ERR_UNSUPPORT_KEY_SIZE),
    CODE(OTP_ERR_INVALID_BLACKKEY_LEN),
    CODE(OTP_ERR_KEY_EXISTED),
    CODE(OTP_ERR_INVALID_AR_VERSION),
    CODE(OTP_ERR_NOT_BINDED),
    CODE(OTP_ERR_INVALID_BLACKKEY),
};
#undef CODE

// Platform codes from -44 up to -14, one name each.
constexpr int32_t kFirstPlatformCode = -44;
// Position decides the code: entry i names -44 + i, so ERR_BAD_LEN at index 12 is -32 and the last
// entry is -14. Inserting or dropping a name shifts every later one.
constexpr const char *kPlatformCodes[] = {
    "ERR_PARTIAL_WRITE",
    "ERR_ACCESS_DENIED",
    "ERR_BAD_HANDLE",
    "ERR_NO_RESOURCES",
    "ERR_FAULT",
    "ERR_NOT_MOUNTED",
    "ERR_NOT_CONFIGURED",
    "ERR_OUT_OF_RANGE",
    "ERR_ALREADY_EXPIRED",
    "ERR_I2C_NACK",
    "ERR_THREAD_DETACHED",
    "ERR_BUSY",
    "ERR_BAD_LEN",
    "ERR_BAD_STATE",
    "ERR_CMD_UNKNOWN",
    "ERR_CRC_FAIL",
    "ERR_CHECKSUM_FAIL",
    "ERR_NOT_IMPLEMENTED",
    "ERR_CANCELLED",
    "ERR_TOO_BIG",
    "ERR_NOT_SUPPORTED",
    "ERR_RECURSE_TOO_DEEP",
    "ERR_NOT_FILE",
    "ERR_NOT_DIR",
    "ERR_IO",
    "ERR_ALREADY_MOUNTED",
    "ERR_BAD_PATH",
    "ERR_NOT_ALLOWED",
    "ERR_OFFLINE",
    "ERR_CHANNEL_CLOSED",
    "ERR_ALREADY_EXISTS",
};
constexpr int32_t kNumPlatformCodes = sizeof(kPlatformCodes) / sizeof(kPlatformCodes[0]);

// Codes below this are the caller's own.
constexpr int32_t kFirstUserCode = -16384;

// User codes are split off first, so -16385 is "User Error" while -16384 is not. The index check
// then rejects both sides of the table: -45 gives -1 and -8 gives 36, past the 31 names, and both
// become "General Error".
const char *negative_code_name(int32_t code) {
    if (code < kFirstUserCode)
        return "User Error";
    int32_t index = code - kFirstPlatformCode;
    if (index >= 0 && index < kNumPlatformCodes)
        return kPlatformCodes[index];
    return "General Error";
}

// The codes are sparse, jumping from 10 to 530, so they are searched and not indexed. SoC check
// codes such as 0x30245 have no entry and come out as "General Error".
const char *positive_code_name(int32_t code) {
    for (const code_name &entry : kFuseManagerCodes) {
        if (entry.code == code)
            return entry.name;
    }
    return "General Error";
}

}  // namespace

// Zero would take the positive path and read "General Error", so callers should test for success
// first. The returned strings are literals and must not be freed.
const char *otp_result_name(int32_t result) {
    return result < 0 ? negative_code_name(result) : positive_code_name(result);
}
