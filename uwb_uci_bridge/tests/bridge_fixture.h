#pragma once
// Fixture of the daemon's tests: fresh stand-ins, a pseudo-terminal, and the loop on a thread.

#include <android_sim/binder.h>
#include <android_sim/log.h>
#include <android_sim/posix_faults.h>
#include <android_sim/properties.h>
#include <android_sim/uwb_hal.h>
#include <gtest/gtest.h>
#include <termios.h>

#include <functional>
#include <future>
#include <thread>

#include "pty_pair.h"

namespace uci_test {

class StandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        android_sim::resetLog();
        android_sim::setLogEcho(false);
        android_sim::clearProperties();
        posix_faults::reset();
        ASSERT_TRUE(pty_.ok());
    }
    void TearDown() override {
        // A callback still writing to a line nobody reads fails now, so the pool can be stopped.
        pty_.closeMaster();
        binder_sim::resetProcess();
        binder_sim::removeAllServices();
        posix_faults::reset();
        android_sim::resetLog();
    }

    // A read of the line that waits for bytes which never come gives up after a few seconds
    // (returns 0) instead of hanging the test; reads with bytes to hand are unchanged.
    static bool boundReads(int fd) {
        struct termios t;
        if (tcgetattr(fd, &t) != 0)
            return false;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 50;
        return tcsetattr(fd, TCSANOW, &t) == 0;
    }

    static std::string description(const std::string &message) {
        return ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(static_cast<int32_t>(uwb_sim::UwbStatus::FAILED),
                                                                       message.c_str())
            .getDescription();
    }

    PtyPair pty_;
};

// Runs a function that returns only when waiting on the line fails; stop() makes the wait fail.
class Background {
public:
    explicit Background(std::function<void()> body) {
        std::packaged_task<void()> task(std::move(body));
        done_ = task.get_future();
        thread_ = std::thread(std::move(task));
    }
    ~Background() {
        if (!thread_.joinable())
            return;
        if (!stop())
            thread_.detach();  // the test has failed already; do not hang it as well
    }
    // True when the body returned within the limit.
    bool finished(std::chrono::milliseconds limit = kWaitLimit) {
        if (!thread_.joinable())
            return true;
        if (done_.wait_for(limit) != std::future_status::ready)
            return false;
        thread_.join();
        return true;
    }
    bool stop() {
        posix_faults::failEpollWaits(EBADF);
        return finished();
    }

private:
    std::future<void> done_;
    std::thread thread_;
};

}  // namespace uci_test
