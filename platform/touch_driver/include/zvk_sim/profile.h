// What one simulated touch controller is: its framing, its identity and its sensor. A profile file
// (key = value lines) describes one; without a file the built-in healthy controller is used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zvk_sim {

// The sensor behind the controller: the baseline frame that production test 5 returns, rows x cols
// values in frame order.
struct Sensor {
    uint16_t rows = 0;
    uint16_t cols = 0;
    std::vector<uint16_t> baseline;

    bool operator==(const Sensor &) const = default;
};

struct Profile {
    int framing = 2;          // 1 or 2
    uint8_t mode = 0x01;      // firmware mode byte of the identification record
    std::string part_number;  // at most 16 characters
    std::string config_id;    // at most 16 characters
    uint32_t build_id = 0;
    uint16_t app_status = 0;
    uint16_t max_write_size = 0;
    uint16_t max_read_size = 0;
    Sensor sensor;
    std::optional<uint8_t> unanswered;  // a command code the controller never answers

    bool operator==(const Profile &) const = default;
};

// A smooth baseline as a healthy sensor shows it: a shallow bowl with a little ripple.
std::vector<uint16_t> smooth_baseline(uint16_t rows, uint16_t cols);

// The built-in healthy controller: framing 2, application firmware, 16 x 36, smooth baseline.
Profile healthy_profile();

struct ProfileResult {
    std::optional<Profile> profile;
    std::string error;  // "<source>:<line>: <what>" when the profile was refused
};

// Keys not given keep the built-in healthy controller's values; a baseline not given is the smooth
// baseline of the profile's rows and cols. `source` names the text in messages.
ProfileResult parse_profile(std::string_view text, std::string_view source);
ProfileResult load_profile_file(const std::string &path);

}  // namespace zvk_sim
