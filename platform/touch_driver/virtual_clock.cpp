// Binds the product's monotonic clock, sleeps and timed waits to the virtual clock.
#include <errno.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "zvk_sim/clock.h"

// The real calls, bound by the linker's --wrap.
extern "C" {
int __real_clock_gettime(clockid_t clock, struct timespec *ts);
int __real_pthread_cond_timedwait(pthread_cond_t *cond, pthread_mutex_t *mutex, const struct timespec *abstime);
}

namespace {

constexpr uint64_t kNsPerSecond = 1000000000;

std::atomic<uint64_t> g_now_ns{0};

void advance_to(uint64_t ns) {
    uint64_t now = g_now_ns.load();
    while (now < ns && !g_now_ns.compare_exchange_weak(now, ns)) {
    }
}

}  // namespace

namespace zvk_sim {

uint64_t now_ns() { return g_now_ns.load(); }

}  // namespace zvk_sim

extern "C" {

int __wrap_clock_gettime(clockid_t clock, struct timespec *ts) {
    if (clock != CLOCK_MONOTONIC)
        return __real_clock_gettime(clock, ts);
    if (!ts) {
        errno = EFAULT;
        return -1;
    }
    const uint64_t now = g_now_ns.load();
    ts->tv_sec = static_cast<time_t>(now / kNsPerSecond);
    ts->tv_nsec = static_cast<long>(now % kNsPerSecond);
    return 0;
}

int __wrap_usleep(useconds_t us) {
    g_now_ns += uint64_t{us} * 1000;
    return 0;
}

int __wrap_pthread_cond_timedwait(pthread_cond_t *cond, pthread_mutex_t *mutex, const struct timespec *abstime) {
    if (!abstime || abstime->tv_sec < 0 || abstime->tv_nsec < 0 || abstime->tv_nsec >= static_cast<long>(kNsPerSecond))
        return EINVAL;
    // With a deadline already passed the real wait releases and retakes the mutex and returns at
    // once, unless another thread signals in between.
    const struct timespec passed = {0, 0};
    const int rc = __real_pthread_cond_timedwait(cond, mutex, &passed);
    if (rc == ETIMEDOUT)
        advance_to(static_cast<uint64_t>(abstime->tv_sec) * kNsPerSecond + static_cast<uint64_t>(abstime->tv_nsec));
    return rc;
}

}  // extern "C"
