// The one log line of a failed fuse manager method.
#pragma once

#include <stdint.h>

// Ends the method's use of its fuse device (otp_dev); logs a non-zero result with the name of
// its code (otp_result_name); returns the result unchanged.
int32_t log_otp_result(const char *method, int32_t result);
