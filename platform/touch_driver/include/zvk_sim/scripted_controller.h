// A controller for tests: answers raw reads from a queue and records everything it is sent.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "zvk_sim/controller.h"

namespace zvk_sim {

class ScriptedController : public Controller {
public:
    // Bytes for the next raw read; a shorter read takes the front, a longer one is zero-filled.
    void queue_read(std::vector<uint8_t> bytes) { reads_.push_back(std::move(bytes)); }
    // A frame as the driver delivers it: header and data, count = its size.
    void queue_frame(std::vector<uint8_t> bytes) { frames_.push_back(std::move(bytes)); }

    int raw_write(const uint8_t *data, uint32_t len) override {
        writes.emplace_back(data, data + len);
        return write_result;
    }

    int raw_read(uint8_t *data, uint32_t len) override {
        if (reads_.empty())
            return -EIO;  // nothing scripted: a test that reads more than it expects fails
        std::vector<uint8_t> next = std::move(reads_.front());
        reads_.pop_front();
        if (len) {
            std::memset(data, 0, len);
            std::copy_n(next.begin(), std::min<size_t>(len, next.size()), data);
        }
        return read_result;
    }

    int get_frame(uint8_t *buf, uint32_t capacity, uint16_t timeout_ms) override {
        last_frame_timeout = timeout_ms;
        if (frames_.empty())
            return -ETIMEDOUT;
        std::vector<uint8_t> next = std::move(frames_.front());
        frames_.pop_front();
        std::copy_n(next.begin(), std::min<size_t>(capacity, next.size()), buf);
        return static_cast<int>(next.size());
    }

    int set_report_types(const uint8_t *table, uint32_t len) override {
        report_types.assign(table, table + len);
        return 0;
    }

    void hw_reset() override { resets++; }
    void set_irq(bool enabled) override { irq_enabled = enabled; }

    std::vector<std::vector<uint8_t>> writes;
    std::vector<uint8_t> report_types;
    int write_result = 0;
    int read_result = 0;
    int resets = 0;
    bool irq_enabled = true;
    int last_frame_timeout = -1;

private:
    std::deque<std::vector<uint8_t>> reads_;
    std::deque<std::vector<uint8_t>> frames_;
};

}  // namespace zvk_sim
