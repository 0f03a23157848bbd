// One line per failed fuse manager method, naming the result code.
#define TLOG_TAG "otp_mgr_service"

#include "otp_mgr_service_log.h"

#include <stdint.h>

#include <otp_mgr/otp_result_name.h>
#include <trusty_log.h>

#include "dev/otp_hw.h"

int32_t log_otp_result(const char *method, int32_t result) {
    otp_dev = nullptr;
    if (result < 0)
        TLOGE("%s failed - %s(%d)\n", method, otp_result_name(result), result);
    else if (result > 0)
        TLOGE("%s failed - %s(0x%04x)\n", method, otp_result_name(result), (unsigned)result);
    return result;
}
