// Names of fuse manager results, for the service's failure line and for clients that print results.
#pragma once

#include <stdint.h>

// The name of a non-zero fuse manager result (a platform code, a fuse manager code, or
// "User Error" / "General Error" for codes without a name of their own).
const char *otp_result_name(int32_t result);
