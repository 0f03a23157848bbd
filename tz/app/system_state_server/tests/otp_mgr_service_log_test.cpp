// The fuse manager's failure line in its two forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <otp_mgr/otp_err.h>
#include <trusty_sim/kernel.h>
#include <uapi/err.h>

#include "otp_mgr/dev/otp_hw.h"
#include "otp_mgr/otp_mgr_service_log.h"

namespace {

// Five results go in but four lines are expected, because 0 is passed through without logging.
TEST(OtpMgrServiceLogTest, FailureLineGivesNegativeCodesInDecimalAndPositiveInHexAndEndsTheDeviceUse) {
    trusty_sim::reset();
    trusty_sim::Peer app =
        trusty_sim::Peer::trusted_app(trusty_sim::parse_uuid("00000000-0000-0000-0000-0000000000c3"));
    {
        auto scope = app.bind();
        for (int32_t result : {0, ERR_BAD_STATE, -16385, int32_t(OTP_ERR_INVALID_LENGTH), 0x30254}) {
            // Set anew for each result, since every call must clear it, the successful one
            // included.
            otp_dev = &otp_hw;
            EXPECT_EQ(log_otp_result("read_chip_id", result), result);
            EXPECT_EQ(otp_dev, nullptr);
        }
    }
    std::vector<std::string> lines = app.log_lines();
    ASSERT_EQ(lines.size(), 4u);
    const char *expected[] = {
        "read_chip_id failed - ERR_BAD_STATE(-31)",
        "read_chip_id failed - User Error(-16385)",
        "read_chip_id failed - OTP_ERR_INVALID_LENGTH(0x0007)",
        "read_chip_id failed - General Error(0x30254)",
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        // The tag must open the line and the message must close it. What stands between them is
        // not compared, so the test does not depend on a source line number.
        EXPECT_EQ(lines[i].rfind("otp_mgr_service: ", 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find(std::string(": ") + expected[i]), std::string::npos) << lines[i];
        // Comparing the tail catches anything printed after the code, which the find() above would
        // let through.
        EXPECT_EQ(lines[i].substr(lines[i].size() - std::string(expected[i]).size()), expected[i]);
    }
    trusty_sim::reset();
}

}  // namespace
