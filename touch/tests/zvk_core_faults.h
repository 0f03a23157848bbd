// Test hooks bound with the linker's --wrap over the code under test: fail a chosen calloc, and
// see whether a mutex was destroyed while still locked.
#pragma once

namespace zvk_core_faults {

// The n-th calloc from now returns null (1 is the next one); 0 fails none.
void fail_nth_calloc(int n);
// pthread_mutex_destroy calls that failed (a mutex still locked, for one) since the program began.
int failed_mutex_destroys();

}  // namespace zvk_core_faults
