// A status bit that the hardware sets when software asks and clears by itself a fixed time
// later, as software resets do; a held bit never clears (the fault control of a stuck block).
#pragma once

#include <cstdint>
#include <optional>

namespace display_hw {

class TimedBit {
public:
    explicit TimedBit(uint64_t duration_ns) : duration_ns_(duration_ns) {}

    // Setting it again while it is set does not restart it.
    void set(uint64_t now) {
        if (!since_) {
            since_ = now;
        }
    }
    void clear() { since_.reset(); }
    void hold(bool held) { held_ = held; }

    // When it clears, if it is set and not held.
    std::optional<uint64_t> clears_at() const {
        if (!since_ || held_) {
            return std::nullopt;
        }
        return *since_ + duration_ns_;
    }
    bool is_set(uint64_t now) {
        if (auto t = clears_at(); t && now >= *t) {
            since_.reset();
        }
        return since_.has_value();
    }

private:
    uint64_t duration_ns_;
    std::optional<uint64_t> since_;
    bool held_ = false;
};

}  // namespace display_hw
