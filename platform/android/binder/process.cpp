// The process's binder thread pool. Incoming calls queue until a pool thread takes them, in order.
#include <android/binder_process.h>
#include <android_sim/binder.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kDefaultMaxThreads = 15;

class ThreadPool {
public:
    ~ThreadPool() { stop(); }

    bool setMax(uint32_t n) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The cap is fixed while threads exist; stop() empties threads_ and makes it settable
        // again.
        if (!threads_.empty())
            return false;
        max_ = n;
        return true;
    }

    void start() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!threads_.empty())
            return;
        stopping_ = false;
        // A cap of 0 still starts one thread, so that queued calls are served, while max() goes on
        // reporting 0.
        const uint32_t count = max_ == 0 ? 1 : max_;
        for (uint32_t i = 0; i < count; ++i)
            threads_.emplace_back([this] { serve(); });
    }

    void post(std::function<void()> call) {
        bool wake;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // With two idle threads, the first and second queued calls each wake one; a third
            // makes the size 3, above 2, and is picked up when a thread loops back in serve().
            calls_.push_back(std::move(call));
            // A call beyond the idle threads waits for one that is busy to finish: no wake-up.
            wake = calls_.size() <= idle_threads_;
        }
        if (wake)
            wake_.notify_one();
    }

    size_t threads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_.size();
    }

    uint32_t max() {
        std::lock_guard<std::mutex> lock(mutex_);
        return max_;
    }

    bool waitForIdle(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        // serve() pops a call before running it, so an empty queue alone does not mean idle;
        // running_ covers the calls in progress.
        return idle_.wait_for(lock, limit, [this] { return calls_.empty() && running_ == 0; });
    }

    // Lets running calls finish and drops those not yet started. It must not be called from a pool
    // thread, which would then join itself.
    void stop() {
        std::vector<std::thread> threads;
        // Outlives the second lock below, so the destructors of dropped calls run without mutex_
        // held.
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            threads.swap(threads_);
            wake_.notify_all();
        }
        // Joined without the lock, because each thread needs mutex_ to see stopping_ and return.
        for (auto &t : threads)
            t.join();
        std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(calls_);
        max_ = kDefaultMaxThreads;
        stopping_ = false;
    }

private:
    void serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++idle_threads_;
            // The predicate is checked before sleeping, so calls queued before start() are found
            // without a notification.
            wake_.wait(lock, [this] { return stopping_ || !calls_.empty(); });
            --idle_threads_;
            // Stopping wins over queued calls; stop() discards what is left.
            if (stopping_)
                return;
            // Calls are taken in order, but with several threads they may overlap and finish in
            // another order.
            std::function<void()> call = std::move(calls_.front());
            calls_.pop_front();
            ++running_;
            // Running unlocked lets other threads take calls and lets this call post new ones.
            lock.unlock();
            call();
            // Destroys what the call captured while still unlocked and before running_ drops, so
            // waitForIdle() does not report idle while those objects are still held.
            call = nullptr;
            lock.lock();
            --running_;
            if (calls_.empty() && running_ == 0)
                idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> calls_;
    std::vector<std::thread> threads_;
    uint32_t max_ = kDefaultMaxThreads;
    size_t running_ = 0;
    size_t idle_threads_ = 0;
    bool stopping_ = false;
};

ThreadPool &pool() {
    static ThreadPool p;
    return p;
}

}  // namespace

bool ABinderProcess_setThreadPoolMaxThreadCount(uint32_t numThreads) { return pool().setMax(numThreads); }

void ABinderProcess_startThreadPool(void) { pool().start(); }

namespace binder_sim {

void postIncomingCall(std::function<void()> call) { pool().post(std::move(call)); }
size_t threadPoolThreads() { return pool().threads(); }
uint32_t threadPoolMaxThreads() { return pool().max(); }
bool waitForIdle(std::chrono::milliseconds limit) { return pool().waitForIdle(limit); }
void resetProcess() { pool().stop(); }

}  // namespace binder_sim
