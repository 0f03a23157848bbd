#include "zvk_sim/profile.h"

namespace zvk_sim {

std::vector<uint16_t> smooth_baseline(uint16_t rows, uint16_t cols) {
    // Line r of the frame holds cols values. The bowl is a sum of a row term and a column term,
    // as the sensor's routing gives it, so a median sweep takes it out; the ripple stays small.
    const int32_t rr = rows > 1 ? (rows - 1) * (rows - 1) : 1;
    const int32_t cc = cols > 1 ? (cols - 1) * (cols - 1) : 1;
    std::vector<uint16_t> frame;
    frame.reserve(size_t{rows} * cols);
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < cols; ++c) {
            const int32_t dr = 2 * r - (rows - 1);
            const int32_t dc = 2 * c - (cols - 1);
            const int32_t bowl = 1700 - dr * dr * 60 / rr - dc * dc * 90 / cc;
            const int32_t ripple = (r * 7 + c * 13) % 9 - 4;
            frame.push_back(static_cast<uint16_t>(bowl + ripple));
        }
    }
    return frame;
}

Profile healthy_profile() {
    Profile p;
    p.framing = 2;
    p.mode = 0x01;
    p.part_number = "ZV7636-B2";
    p.config_id = "ORVA-16X36-R03";
    p.build_id = 3150218;
    p.app_status = 0;
    p.max_write_size = 256;
    p.max_read_size = 256;
    p.sensor.rows = 16;
    p.sensor.cols = 36;
    p.sensor.baseline = smooth_baseline(16, 36);
    return p;
}

}  // namespace zvk_sim
