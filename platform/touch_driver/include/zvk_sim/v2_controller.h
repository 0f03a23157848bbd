// A touch controller speaking framing version 2, seen from the controller's side: it checks every
// host packet, joins continued writes into commands for its CommandHandler, answers with valid
// headers, serves payloads part by part (ACK / RETRY), delivers reports and late answers on
// CMD_ZVK2_GET_REPORT, and fails on demand.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "zvk_sim/command_handler.h"
#include "zvk_sim/controller.h"

namespace zvk_sim {

// What the controller does with one host packet that expects an answer header (a command, a
// continued write, CMD_ZVK2_GET_REPORT), instead of answering it normally.
struct V2PacketFault {
    enum class Kind {
        ask_resend,      // answer 0x08 without looking at the packet; the host must repeat it
        corrupt_header,  // handle the packet, but the answer header fails its CRC-6
        report_instead,  // handle the packet, but answer with the report {code, payload}
        wrong_status,    // handle the packet, but answer with status `code` and no payload
    };
    Kind kind = Kind::ask_resend;
    uint8_t code = 0;
    std::vector<uint8_t> payload;
};

struct V2Config {
    // The largest host packet the controller takes (its id_info max_write_size). A command packet
    // that fills it may be continued with CMD_CONTINUE_WRITE, so the command runs when a shorter
    // packet, or the next CMD_ZVK2_GET_REPORT, ends it. 0: every packet is a whole command.
    uint32_t max_write_size = 2048;
};

class V2Controller : public Controller {
public:
    explicit V2Controller(CommandHandler &handler, V2Config config = {});

    int raw_write(const uint8_t *data, uint32_t len) override;
    int raw_read(uint8_t *data, uint32_t len) override;
    void hw_reset() override;

    // ---- Faults on demand --------------------------------------------------------------------
    // Applied in order, one each, to the next packets that expect an answer header.
    void fault_next_packets(std::vector<V2PacketFault> faults);
    void ask_resend(unsigned times);
    void corrupt_headers(unsigned times);
    // The next continued-read parts arrive with a broken CRC-16.
    void corrupt_parts(unsigned times);
    // The next `commands` commands are answered 0x07; each answer then waits behind
    // `empty_polls` CMD_ZVK2_GET_REPORT answers of 0x04 ("nothing yet").
    void delay_answers(unsigned commands, unsigned empty_polls = 0);
    // The next `commands` commands are answered 0x07 and their answer never comes.
    void drop_answers(unsigned commands);
    // The next transfer of that direction fails at the driver with -err.
    void fail_next_write(int err);
    void fail_next_read(int err);

    // ---- What the controller saw ---------------------------------------------------------------
    // Every host write, as sent (the detection byte included).
    const std::vector<std::vector<uint8_t>> &host_packets() const { return host_packets_; }
    // Codes of the complete commands handed to the handler, oldest first.
    const std::vector<uint8_t> &commands() const { return commands_; }
    // Host packets that broke the framing (bad CRC, length, bit 7, sequence bit, a resend that
    // differs, a read nobody asked for, a pause cut short). Empty for a correct host.
    const std::vector<std::string> &violations() const { return violations_; }
    // Payload of the last CMD_ZVK2_SET_MAX_READ_LENGTH; 0 until one came.
    uint16_t max_read_length() const { return max_read_length_; }
    // Host packets repeated on request.
    unsigned resends_seen() const { return resends_seen_; }
    // Continued-read parts served and RETRY requests among their requests.
    unsigned parts_served() const { return parts_served_; }
    unsigned retries_seen() const { return retries_seen_; }

private:
    enum class Expect { nothing, header, part };
    struct OpenCommand {
        uint8_t code = 0;
        std::vector<uint8_t> payload;
    };

    bool check_packet(const uint8_t *data, uint32_t len);
    bool came_early(uint8_t code, bool repeat);
    void on_command_packet(uint8_t code, std::vector<uint8_t> payload);
    void on_part_request(uint8_t code);
    std::optional<Answer> execute(uint8_t code, const std::vector<uint8_t> &payload);
    void run_command(uint8_t code, std::vector<uint8_t> payload);
    void queue_late(std::optional<Answer> answer);
    void finish_open_command();
    void answer_get_report();
    void send_answer(uint8_t status, std::vector<uint8_t> payload);
    void violation(std::string what);
    uint32_t full_packet_payload() const;

    CommandHandler &handler_;
    V2Config config_;

    std::optional<int> last_bit_;
    bool awaiting_resend_ = false;
    std::vector<uint8_t> last_packet_;
    std::optional<OpenCommand> open_;

    Expect expect_ = Expect::nothing;
    std::array<uint8_t, 4> header_{};
    uint8_t body_status_ = 0;
    std::vector<uint8_t> body_;
    uint32_t part_start_ = 0;
    uint32_t part_length_ = 0;
    std::deque<Answer> late_answers_;
    // Virtual times: when the answer header is ready, and when the host last read (an answer's end).
    uint64_t header_ready_ns_ = 0;
    std::optional<uint64_t> last_read_ns_;

    std::deque<V2PacketFault> packet_faults_;
    unsigned corrupt_parts_ = 0;
    unsigned delay_commands_ = 0;
    unsigned empty_polls_per_answer_ = 0;
    unsigned empty_polls_left_ = 0;
    unsigned drop_commands_ = 0;
    int fail_write_ = 0;
    int fail_read_ = 0;

    std::vector<std::vector<uint8_t>> host_packets_;
    std::vector<uint8_t> commands_;
    std::vector<std::string> violations_;
    uint16_t max_read_length_ = 0;
    unsigned resends_seen_ = 0;
    unsigned parts_served_ = 0;
    unsigned retries_seen_ = 0;
};

// The controller's own checksums (independent of the host's), for tests that build packets.
namespace v2_wire {
uint8_t crc6(const uint8_t *header);  // over bytes 0-2 and bits 7-6 of byte 3
bool header_valid(const uint8_t *header);
uint16_t crc16(const uint8_t *data, size_t len);
// A controller-to-host header {code, length} with a valid CRC-6.
std::array<uint8_t, 4> header(uint8_t code, uint16_t length, bool seq_bit = false);
}  // namespace v2_wire

}  // namespace zvk_sim
