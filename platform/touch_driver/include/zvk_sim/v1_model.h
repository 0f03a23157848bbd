// Framing version 1 as a controller speaks it: marker-framed messages read as a header and then
// continued-read parts, commands written as a first packet and continue-write packets.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "zvk_sim/command_handler.h"
#include "zvk_sim/controller.h"

namespace zvk_sim {

class V1Model : public Controller {
public:
    // max_write_size: longest packet the controller takes (0: no limit); a longer one overruns
    // its receive buffer and the transfer fails, as does a continue-write packet that comes while
    // the controller is still taking in the packet before it (the host owes it a pause).
    V1Model(std::shared_ptr<CommandHandler> handler, uint16_t max_write_size);

    int raw_write(const uint8_t *data, uint32_t len) override;
    int raw_read(uint8_t *data, uint32_t len) override;
    void hw_reset() override;

    // Faults for tests: the next `reads` reads come without the header marker (nothing is
    // consumed); the next continued-read part carries `status` in place of 0x03.
    void drop_markers(unsigned reads) { dropped_markers_ = reads; }
    void corrupt_next_part(uint8_t status) { corrupt_part_ = status; }

    // Every packet written, as it came.
    std::vector<std::vector<uint8_t>> packets;

private:
    struct Command {
        uint8_t code;
        std::vector<uint8_t> payload;
    };

    void dispatch_pending();
    void take_reports();
    void queue_message(uint8_t code, const std::vector<uint8_t> &payload);

    std::shared_ptr<CommandHandler> handler_;
    uint16_t max_write_size_;
    std::optional<Command> pending_;
    std::deque<std::vector<uint8_t>> out_;  // messages in wire form, the front one being read
    size_t offset_ = 0;                     // bytes of the front message already read
    unsigned dropped_markers_ = 0;
    std::optional<uint8_t> corrupt_part_;
    uint64_t last_packet_ns_ = 0;  // virtual time of the last packet taken
};

}  // namespace zvk_sim
