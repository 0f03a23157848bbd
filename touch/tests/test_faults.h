// Test hooks bound with the linker's --wrap over the code under test: fail a chosen calloc, and
// see whether a mutex was destroyed while still locked. Link the touch_test_support target.
#pragma once

namespace test_faults {

// The n-th calloc from now returns null (1 is the next one); 0 fails none. Restarts the count.
void fail_nth_calloc(int n);
// Callocs made since the last fail_nth_calloc.
int calloc_calls();
// pthread_mutex_destroy calls that failed (a mutex still locked, for one) since the program began.
int failed_mutex_destroys();

}  // namespace test_faults
