// Test double of the touch link library as the tool sees it: each step can be made to fail, the
// production test answers with a chosen payload, and every call is recorded in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "touch/zvk_core.h"

namespace fake_touch {

struct Controller {
    int init_result = 0;
    int allocate_result = 0;
    bool allocate_returns_no_handle = false;
    int power_on_result = 0;
    int power_off_result = 0;
    int detect_result = 0x01;
    int app_info_result = 0;
    int production_test_result = 0;
    bool payload_without_data = false;
    std::vector<uint8_t> payload;  // what production test 5 returns
    uint32_t claimed_length = 0;   // when set, the data length reported for that payload

    uint32_t rows = 2;
    uint32_t cols = 3;
    uint32_t build_id = 4242;
    std::string part_number = "ZV7636";
    std::string config_id = "CFG-2X3";

    std::vector<std::string> calls;
};

// The state of the double; reset() puts it back to a healthy 2 x 3 controller.
Controller &controller();
void reset();

// Little-endian payload of 16-bit values.
std::vector<uint8_t> payload_of(const std::vector<uint16_t> &frame);

}  // namespace fake_touch
