// The names of fuse manager results, checked against the codes' own definitions.
#include <gtest/gtest.h>

#include <stdint.h>

#include <otp_mgr/otp_err.h>
#include <otp_mgr/otp_result_name.h>
#include <uapi/err.h>

namespace {

// Pairs a result code with the exact text expected for it. Both tables below use it, and the
// pointers refer to string literals, so nothing has to be freed.
struct Named {
    int32_t code;
    const char *name;
};

// The # operator takes the argument as spelled, before any macro expansion, so NAMED(ERR_IO) pairs
// the value of ERR_IO with the text "ERR_IO". Number and name come from one identifier and cannot
// drift apart when a code is renumbered.
#define NAMED(c)                                                                                                       \
    { c, #c }
const Named kNamedCodes[] = {
    NAMED(ERR_PARTIAL_WRITE),
    NAMED(ERR_ACCESS_DENIED),
    NAMED(ERR_BAD_HANDLE),
    NAMED(ERR_NO_RESOURCES),
    NAMED(ERR_FAULT),
    NAMED(ERR_NOT_MOUNTED),
    NAMED(ERR_NOT_CONFIGURED),
    NAMED(ERR_OUT_OF_RANGE),
    NAMED(ERR_ALREADY_EXPIRED),
    NAMED(ERR_I2C_NACK),
    NAMED(ERR_THREAD_DETACHED),
    NAMED(ERR_BUSY),
    NAMED(ERR_BAD_LEN),
    NAMED(ERR_BAD_STATE),
    NAMED(ERR_CMD_UNKNOWN),
    NAMED(ERR_CRC_FAIL),
    NAMED(ERR_CHECKSUM_FAIL),
    NAMED(ERR_NOT_IMPLEMENTED),
    NAMED(ERR_CANCELLED),
    NAMED(ERR_TOO_BIG),
    NAMED(ERR_NOT_SUPPORTED),
    NAMED(ERR_RECURSE_TOO_DEEP),
    NAMED(ERR_NOT_FILE),
    NAMED(ERR_NOT_DIR),
    NAMED(ERR_IO),
    NAMED(ERR_ALREADY_MOUNTED),
    NAMED(ERR_BAD_PATH),
    NAMED(ERR_NOT_ALLOWED),
    NAMED(ERR_OFFLINE),
    NAMED(ERR_CHANNEL_CLOSED),
    NAMED(ERR_ALREADY_EXISTS),
    NAMED(OTP_ERR_TIMEOUT),
    NAMED(OTP_ERR_WRITE_FAIL),
    NAMED(OTP_ERR_SECURE_FAIL),
    NAMED(OTP_ERR_LOCK_WRITE_FAIL),
    NAMED(OTP_ERR_WRITE_LOCK),
    NAMED(OTP_ERR_INVALID_ACCESS),
    NAMED(OTP_ERR_INVALID_LENGTH),
    NAMED(OTP_ERR_NULL_POINTER),
    NAMED(OTP_ERR_INVALID_ADDRESS),
    NAMED(OTP_ERR_WRITE_ZERO_BIT),
    NAMED(OTP_ERR_INVALID_CHECKSUM),
    NAMED(OTP_ERR_KEY_CMP_FAIL),
    NAMED(OTP_ERR_KEY_NOT_FUSED),
    NAMED(OTP_ERR_INVALID_SW_CUSTOM_CONFIG_LEN),
    NAMED(OTP_ERR_INVALID_SEC_JTAG_KEY_LEN),
    NAMED(OTP_ERR_ECC_INVALID_BANK_NUM),
    NAMED(OTP_ERR_INVALID_OTP_DATA_KEY_LEN),
    NAMED(OTP_ERR_UNSUPPORT_KEY_SIZE),
    NAMED(OTP_ERR_INVALID_BLACKKEY_LEN),
    NAMED(OTP_ERR_KEY_EXISTED),
    NAMED(OTP_ERR_INVALID_AR_VERSION),
    NAMED(OTP_ERR_NOT_BINDED),
    NAMED(OTP_ERR_INVALID_BLACKKEY),
};
#undef NAMED

// Codes expected to fall back to a general text. The neighbours -16384 and -16385 pin the border:
// the first is still a general error, the next lower one a user error, and INT32_MIN shows that
// this holds down to the end of the range. The positive values must not be mistaken for named
// codes.
const Named kUnnamedCodes[] = {
    {ERR_TIMED_OUT, "General Error"},                          // -13, the first code past the table
    {ERR_GENERIC, "General Error"},   {-45, "General Error"},  // below the table, not yet the caller's own
    {-16384, "General Error"},        {-16385, "User Error"},     {INT32_MIN, "User Error"}, {11, "General Error"},
    {529, "General Error"},           {0x30254, "General Error"},
};

// EXPECT_STREQ compares characters rather than pointers and lets the loop go on after a mismatch,
// so one run reports every wrong row.
TEST(OtpResultNameTest, EveryCodeHasTheNameOfItsDefinition) {
    for (const Named &c : kNamedCodes)
        EXPECT_STREQ(otp_result_name(c.code), c.name) << c.code;
    // Several rows here expect the same text, so the streamed code is what tells which one failed.
    for (const Named &c : kUnnamedCodes)
        EXPECT_STREQ(otp_result_name(c.code), c.name) << c.code;
}

}  // namespace
