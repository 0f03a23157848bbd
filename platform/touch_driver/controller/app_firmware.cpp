/*
 * Plays the application side of a touch controller from a Profile: it answers complete commands
 * with records built from the profile's fields. A framing model calls handle for each command and
 * later takes the queued reports. A reset has no direct answer; its outcome is the identify report
 * that hw_reset queues.
 */
#include "zvk_sim/sim_controller_firmware.h"

#include <algorithm>

namespace zvk_sim {
namespace {

constexpr size_t kIdInfoSize = 32;
constexpr size_t kAppInfoSize = 48;
constexpr uint16_t kAppVersion = 0x0102;
constexpr uint16_t kMaxObjects = 10;

// Stores v low byte first. The caller makes sure that at + 1 lies inside rec.
void put16(std::vector<uint8_t> &rec, size_t at, uint16_t v) {
    rec[at] = static_cast<uint8_t>(v & 0xFF);
    rec[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Text fields are 16 bytes; a text of 16 characters has no terminator.
void put_text(std::vector<uint8_t> &rec, size_t at, const std::string &text) {
    // A shorter text leaves the record's zero fill behind it, which ends the string; longer text
    // is cut at 16.
    std::copy_n(text.begin(), std::min<size_t>(text.size(), 16), rec.begin() + static_cast<long>(at));
}

}  // namespace

ApplicationFirmware::ApplicationFirmware(Profile profile) : profile_(std::move(profile)) {
    if (profile_.unanswered)
        unanswered_.insert(*profile_.unanswered);
}

std::vector<uint8_t> ApplicationFirmware::id_info() const {
    std::vector<uint8_t> rec(kIdInfoSize, 0);
    rec[0] = 0x01;  // record version
    rec[1] = profile_.mode;
    put_text(rec, 2, profile_.part_number);
    // The 32-bit build id goes out low half first: 3150218 (0x0030118A) becomes 8A 11 30 00.
    put16(rec, 18, static_cast<uint16_t>(profile_.build_id & 0xFFFF));
    put16(rec, 20, static_cast<uint16_t>(profile_.build_id >> 16));
    put16(rec, 22, profile_.max_write_size);
    put16(rec, 24, profile_.max_read_size);
    return rec;
}

std::vector<uint8_t> ApplicationFirmware::app_info() const {
    const Sensor &s = profile_.sensor;
    std::vector<uint8_t> rec(kAppInfoSize, 0);
    put16(rec, 0, kAppVersion);
    put16(rec, 2, profile_.app_status);
    put_text(rec, 16, profile_.config_id);
    // A panel of 30 x 150 touch units per electrode: 1080 x 2400 on the 16 x 36 sensor.
    put16(rec, 32, static_cast<uint16_t>(s.cols * 30 - 1));
    put16(rec, 34, static_cast<uint16_t>(s.rows * 150 - 1));
    put16(rec, 36, kMaxObjects);
    put16(rec, 40, s.rows);
    put16(rec, 42, s.cols);
    return rec;
}

std::vector<uint8_t> ApplicationFirmware::baseline_frame() const {
    std::vector<uint8_t> frame(profile_.sensor.baseline.size() * 2);
    for (size_t k = 0; k < profile_.sensor.baseline.size(); ++k)
        put16(frame, 2 * k, profile_.sensor.baseline[k]);
    return frame;
}

std::optional<Answer> ApplicationFirmware::handle(uint8_t command, const std::vector<uint8_t> &payload) {
    // Recorded before any decision, so that tests also see commands that go unanswered or are
    // refused.
    received.emplace_back(command, payload);
    if (unanswered_.count(command))
        return std::nullopt;

    const bool application = profile_.mode == kModeApplication;
    switch (command) {
    case kCmdIdentify:
        return Answer{kStatusSuccess, id_info()};
    case kCmdReset:
        hw_reset();
        return std::nullopt;
    case kCmdSetMaxReadLength:
        // A break in any case leads to the refusal after the switch, so a wrong payload or mode is
        // answered like an unknown command.
        if (payload.size() != 2)
            break;
        return Answer{kStatusSuccess, {}};
    case kCmdGetApplicationInfo:
        if (!application || !payload.empty())
            break;
        return Answer{kStatusSuccess, app_info()};
    case kCmdProductionTest:
        if (!application || payload.size() != 1 || payload[0] != kBaselineTest)
            break;
        return Answer{kStatusSuccess, baseline_frame()};
    default:
        break;
    }
    return Answer{kStatusRefused, {}};
}

void ApplicationFirmware::hw_reset() {
    // Reports from before the reset are dropped, which leaves the identify report as the first one
    // the host reads.
    clear_reports();
    queue_report(kReportIdentify, id_info());
}

}  // namespace zvk_sim
