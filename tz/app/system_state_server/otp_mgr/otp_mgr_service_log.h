// The one log line of a failed fuse manager method, and the names it gives result codes.
#pragma once

#include <stdint.h>

// The name of a non-zero fuse manager result (a platform code, a fuse manager code, or
// "User Error" / "General Error" for codes without a name of their own).
const char *otp_result_name(int32_t result);

// Ends the method's use of its fuse device (otp_dev); logs a non-zero result with the name of
// its code; returns the result unchanged.
int32_t log_otp_result(const char *method, int32_t result);
