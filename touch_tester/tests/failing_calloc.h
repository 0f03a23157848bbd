// Fails one chosen calloc of the code under test, so that every allocation failure can be reached.
#pragma once

namespace failing_calloc {

// The n-th calloc from now returns null (1 is the next one); 0 fails none. Restarts the count.
void fail_nth(int n);
// Callocs made since the last fail_nth.
int calls();

}  // namespace failing_calloc
