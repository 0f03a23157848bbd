#include "line_writer.h"

LineWriter::LineWriter(TransportSerial *line) : line_(line), thread_([this] { run(); }) {}

LineWriter::~LineWriter() { stop(); }

void LineWriter::post(const std::vector<uint8_t> &message) {
    if (message.empty())
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return queue_.size() < kMaxQueued || !running_; });
    if (!running_) {
        // Held while writing, so that messages of several callers cannot interleave.
        line_->write(message);
        return;
    }
    // A writer that is busy looks at the queue again before it sleeps: only a sleeping one is woken.
    const bool wake = sleeping_ && queue_.empty();
    queue_.insert(queue_.end(), message.begin(), message.end());
    lock.unlock();
    if (wake)
        queued_or_stop_.notify_one();
}

void LineWriter::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    queued_or_stop_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void LineWriter::run() {
    std::vector<uint8_t> batch;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        sleeping_ = true;
        queued_or_stop_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        sleeping_ = false;
        if (queue_.empty())
            break;
        batch.swap(queue_);
        lock.unlock();
        room_.notify_all();
        line_->write(batch);
        batch.clear();
        lock.lock();
    }
    // Only now, with everything queued written, may callers write for themselves.
    running_ = false;
    lock.unlock();
    room_.notify_all();
}
