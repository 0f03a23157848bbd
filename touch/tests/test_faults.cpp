/*
 * Replaces calloc and pthread_mutex_destroy with counting wrappers that forward to the __real_
 * functions, except for the one calloc that fail_nth_calloc picks. Tests compare the destroy count
 * before and after a step, since it isn't reset.
 */
#include "test_faults.h"

#include <pthread.h>

#include <cstddef>

extern "C" void *__real_calloc(size_t count, size_t size);
extern "C" int __real_pthread_mutex_destroy(pthread_mutex_t *mutex);

namespace test_faults {
namespace {
int fail_at = 0;
int made = 0;
int failed_destroys = 0;
}  // namespace

void fail_nth_calloc(int n) {
    fail_at = n;
    made = 0;
}

int calloc_calls() { return made; }

int failed_mutex_destroys() { return failed_destroys; }

}  // namespace test_faults

extern "C" void *__wrap_calloc(size_t count, size_t size) {
    using namespace test_faults;
    // The count is raised before the comparison, so fail_at 0 matches no call from a fresh count.
    // With 2, the first call is forwarded, the second returns null and the third is forwarded
    // again.
    if (++made == fail_at)
        return nullptr;
    return __real_calloc(count, size);
}

extern "C" int __wrap_pthread_mutex_destroy(pthread_mutex_t *mutex) {
    const int rc = __real_pthread_mutex_destroy(mutex);
    if (rc != 0)
        ++test_faults::failed_destroys;
    return rc;
}
