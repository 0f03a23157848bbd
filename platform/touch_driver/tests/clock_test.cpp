// The virtual clock where it is subtle: what it carries, what it leaves to the real clock.
#include "zvk_sim/clock.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

uint64_t monotonic_ns() {
    timespec ts{};
    EXPECT_EQ(clock_gettime(CLOCK_MONOTONIC, &ts), 0);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000 + static_cast<uint64_t>(ts.tv_nsec);
}

class VirtualClock : public ::testing::Test {
protected:
    void SetUp() override { pthread_mutex_lock(&mutex); }
    void TearDown() override { pthread_mutex_unlock(&mutex); }

    int wait_until(timespec deadline) { return pthread_cond_timedwait(&cond, &mutex, &deadline); }

    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
};

TEST_F(VirtualClock, SleepsAndTimedWaitsMoveTheMonotonicClockOnly) {
    const uint64_t start = zvk_sim::now_ns();
    EXPECT_EQ(monotonic_ns(), start);

    EXPECT_EQ(usleep(2500000), 0);
    EXPECT_EQ(zvk_sim::now_ns() - start, 2500000000u);
    // A deadline whose nanoseconds carry to the next second, then one already passed.
    const uint64_t deadline = zvk_sim::now_ns() + 1999999999;
    EXPECT_EQ(wait_until({static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)}),
              ETIMEDOUT);
    EXPECT_EQ(monotonic_ns(), deadline);
    EXPECT_EQ(wait_until({0, 0}), ETIMEDOUT);
    EXPECT_EQ(zvk_sim::now_ns(), deadline);

    // The wall clock stays the real one (the result log's name takes its seconds).
    timespec wall{};
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &wall), 0);
    EXPECT_GT(wall.tv_sec, 1000000000);
}

TEST_F(VirtualClock, TimedWaitRefusesADeadlineThatIsNoTime) {
    const uint64_t start = zvk_sim::now_ns();
    EXPECT_EQ(wait_until({1000, 1000000000}), EINVAL);
    EXPECT_EQ(wait_until({1000, -1}), EINVAL);
    EXPECT_EQ(zvk_sim::now_ns(), start);
}

}  // namespace
