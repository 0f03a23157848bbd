// The application firmware of a simulated controller: what it answers to each command, whatever
// framing carries the commands.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "zvk_sim/command_handler.h"
#include "zvk_sim/profile.h"

namespace zvk_sim {

// Commands and codes the firmware knows.
constexpr uint8_t kCmdIdentify = 0x02;
constexpr uint8_t kCmdReset = 0x04;
constexpr uint8_t kCmdSetMaxReadLength = 0x09;
constexpr uint8_t kCmdGetApplicationInfo = 0x20;
constexpr uint8_t kCmdProductionTest = 0x2A;
constexpr uint8_t kReportIdentify = 0x10;
constexpr uint8_t kStatusSuccess = 0x01;
constexpr uint8_t kStatusRefused = 0x05;  // unknown command, bad payload, or not in this mode
constexpr uint8_t kModeApplication = 0x01;
constexpr uint8_t kBaselineTest = 5;

class ApplicationFirmware : public CommandHandler {
public:
    explicit ApplicationFirmware(Profile profile);

    std::optional<Answer> handle(uint8_t command, const std::vector<uint8_t> &payload) override;
    // A reset of the chip: queued reports are lost and the identify report follows.
    void hw_reset() override;

    // The records the firmware sends, built from the profile.
    std::vector<uint8_t> id_info() const;
    std::vector<uint8_t> app_info() const;
    // rows x cols little-endian 16-bit values in frame order.
    std::vector<uint8_t> baseline_frame() const;

    // Tests change the controller between commands.
    Profile &profile() { return profile_; }
    void never_answer(uint8_t command) { unanswered_.insert(command); }

    // Every complete command received, oldest first.
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> received;

private:
    Profile profile_;
    std::set<uint8_t> unanswered_;
};

}  // namespace zvk_sim
