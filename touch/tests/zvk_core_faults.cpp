// Linked with --wrap=calloc and --wrap=pthread_mutex_destroy (see the core's build file).
#include "zvk_core_faults.h"

#include <pthread.h>

#include <cstddef>

extern "C" void *__real_calloc(size_t count, size_t size);
extern "C" int __real_pthread_mutex_destroy(pthread_mutex_t *mutex);

namespace zvk_core_faults {
namespace {
int calloc_to_fail = 0;
// Has no reset, so a test has to compare the values from before and after the step it checks.
int failed_destroys = 0;
}  // namespace

void fail_nth_calloc(int n)
{
    calloc_to_fail = n;
}

int failed_mutex_destroys()
{
    return failed_destroys;
}

}  // namespace zvk_core_faults

extern "C" void *__wrap_calloc(size_t count, size_t size)
{
    using namespace zvk_core_faults;
    // Counts down to the failure: with 2, the first call leaves 1 and is forwarded, the second
    // reaches 0 and returns null. The check for a positive value stops the countdown there, so
    // later calls succeed until a test arms it again.
    if (calloc_to_fail > 0 && --calloc_to_fail == 0)
        return nullptr;
    return __real_calloc(count, size);
}

extern "C" int __wrap_pthread_mutex_destroy(pthread_mutex_t *mutex)
{
    const int rc = __real_pthread_mutex_destroy(mutex);
    if (rc != 0)
        ++zvk_core_faults::failed_destroys;
    return rc;
}
