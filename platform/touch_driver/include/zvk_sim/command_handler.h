// Command semantics of a simulated touch controller, apart from its framing. A framing model
// (version 1 or 2) checks and assembles the host's packets, hands each complete command to a
// CommandHandler and delivers the answer and the queued reports in its own wire form.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace zvk_sim {

// The controller's answer to one command. status 0x01 is success; any other value is sent as
// it stands (a framing may give it its own meaning, e.g. 0x07 "answer later" in version 2).
struct Answer {
    uint8_t status = 0x01;
    std::vector<uint8_t> payload;
};

// A message the controller sends on its own: code 0x10 and above (0x10 is the identify report).
struct Report {
    uint8_t code = 0;
    std::vector<uint8_t> payload;
};

class CommandHandler {
public:
    virtual ~CommandHandler() = default;

    // One complete command: its code and its whole payload (continued writes already joined).
    // Returns the answer, or nullopt when the command has no direct answer and its outcome is a
    // queued report (the identify report that ends CMD_RESET). The framing then delivers it as
    // "answer later" (version 2) or simply lets the report be read next (version 1).
    virtual std::optional<Answer> handle(uint8_t command, const std::vector<uint8_t> &payload) = 0;

    // IOC_HW_RESET reached the controller.
    virtual void hw_reset() {}

    // Reports waiting for the host, oldest first. Framings take them one at a time; tests and
    // handlers queue them.
    void queue_report(uint8_t code, std::vector<uint8_t> payload) {
        reports_.push_back(Report{code, std::move(payload)});
    }
    bool has_report() const { return !reports_.empty(); }
    // Precondition: has_report().
    Report take_report() {
        Report r = std::move(reports_.front());
        reports_.pop_front();
        return r;
    }
    void clear_reports() { reports_.clear(); }

private:
    std::deque<Report> reports_;
};

}  // namespace zvk_sim
