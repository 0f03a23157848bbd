#pragma once
// The only writer of the serial line while the chip is open. Messages handed over while a write
// is under way queue and go out together in the next write: each one whole, all in order. The
// binder thread that hands them over thus never waits for the line, unless the queue is full.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "transport_serial.h"

class LineWriter {
public:
    // Beyond this many queued bytes a hand-over waits for the line, as a direct write would.
    static constexpr size_t kMaxQueued = 16 * 1024;

    explicit LineWriter(TransportSerial *line);
    ~LineWriter();
    LineWriter(const LineWriter &) = delete;
    LineWriter &operator=(const LineWriter &) = delete;

    // Queues a message for the line; once stopped, writes it at once. A failed write loses the
    // messages it carried, and nobody is told.
    void post(const std::vector<uint8_t> &message);
    // Writes what is queued and ends the writer's thread; returns when that is done.
    void stop();

private:
    void run();

    TransportSerial *const line_;
    std::mutex mutex_;
    std::condition_variable queued_or_stop_;
    std::condition_variable room_;
    std::vector<uint8_t> queue_;
    bool stopping_ = false;
    bool running_ = true;
    bool sleeping_ = false;
    std::thread thread_;
};
