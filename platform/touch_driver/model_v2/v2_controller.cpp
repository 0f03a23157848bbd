// Framing version 2 from the controller's side.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "zvk_sim/clock.h"
#include "zvk_sim/v2_controller.h"

namespace zvk_sim {
namespace {

// Plays the controller's end of the framing: raw_write takes a host packet and prepares one
// answer, raw_read hands that answer out. A write checks the packet, joins full packets into one
// command, runs it through the handler and leaves the result in header_, body_ and expect_. The
// first read takes the header; a part of the body needs an ack or retry packet written before it.
// Breaches of the protocol are recorded as violations, and many of them do not stop the exchange.
// Timing is judged on now_ns(), so both the order and the spacing of writes and reads count.
constexpr uint8_t kContinueWrite = 0x01;
constexpr uint8_t kAck = 0x07;
constexpr uint8_t kRetry = 0x08;
constexpr uint8_t kSetMaxReadLength = 0x09;
constexpr uint8_t kGetReport = 0x0A;
// Same value as kAck; raw_write tells them apart by length, one byte here against a whole header.
constexpr uint8_t kDetectionByte = 0x07;

constexpr uint8_t kNothing = 0x04;
constexpr uint8_t kLater = 0x07;
constexpr uint8_t kResend = 0x08;
constexpr uint8_t kIncorrect = 0x05;

constexpr uint32_t kHeader = 4;
// Header plus the two CRC-16 bytes. A packet without payload has no CRC-16 and is just the 4-byte
// header.
constexpr uint32_t kOverhead = 6;
constexpr uint32_t kLargestTransfer = 2048;

// The controller needs this long to turn a packet into its answer header, and to be ready for the
// next packet of a command, or for a repeat, after it sent an answer.
constexpr uint64_t kAnswerPauseNs = 150000;
constexpr uint64_t kNextPacketPauseNs = 750000;

}  // namespace

V2Controller::V2Controller(CommandHandler &handler, V2Config config) : handler_(handler), config_(config) {}

// Queued in order; each command packet, continued writes included, uses up one from the front. Ack
// and retry packets leave the queue alone.
void V2Controller::fault_next_packets(std::vector<V2PacketFault> faults) {
    for (auto &f : faults)
        packet_faults_.push_back(std::move(f));
}

void V2Controller::ask_resend(unsigned times) {
    fault_next_packets(std::vector<V2PacketFault>(times, V2PacketFault{V2PacketFault::Kind::ask_resend, 0, {}}));
}

void V2Controller::corrupt_headers(unsigned times) {
    fault_next_packets(std::vector<V2PacketFault>(times, V2PacketFault{V2PacketFault::Kind::corrupt_header, 0, {}}));
}

void V2Controller::corrupt_parts(unsigned times) { corrupt_parts_ += times; }

// Sets the counts, where corrupt_parts adds to its own. The polls are counted from the moment a
// late answer is queued.
void V2Controller::delay_answers(unsigned commands, unsigned empty_polls) {
    delay_commands_ = commands;
    empty_polls_per_answer_ = empty_polls;
}

void V2Controller::drop_answers(unsigned commands) { drop_commands_ = commands; }
void V2Controller::fail_next_write(int err) { fail_write_ = err; }
void V2Controller::fail_next_read(int err) { fail_read_ = err; }

void V2Controller::violation(std::string what) { violations_.push_back(std::move(what)); }

// Payload size that marks a packet as full, so that more may follow: a max_write_size of 64 gives
// 58. A limit of 6 or less gives 0 instead of wrapping below zero.
uint32_t V2Controller::full_packet_payload() const {
    const uint32_t largest = std::min(config_.max_write_size, kLargestTransfer);
    return largest > kOverhead ? largest - kOverhead : 0;
}

// Drops the exchange in progress, unread answers and half-collected commands. With last_bit_ empty
// the next packet may carry either sequence bit. Armed faults and recorded violations stay.
void V2Controller::hw_reset() {
    last_bit_.reset();
    awaiting_resend_ = false;
    open_.reset();
    expect_ = Expect::nothing;
    body_.clear();
    late_answers_.clear();
    handler_.hw_reset();
}

int V2Controller::raw_write(const uint8_t *data, uint32_t len) {
    if (fail_write_ != 0) {
        const int err = std::exchange(fail_write_, 0);
        // Fails before the packet is recorded or checked, so the sequence bit and any prepared
        // answer are as they were.
        return -err;
    }
    host_packets_.emplace_back(data, data + len);
    if (len == 1 && data[0] == kDetectionByte) {
        // Detection: the next 4-byte read shows a version-2 header, at once.
        header_ready_ns_ = 0;
        send_answer(kNothing, {});
        return static_cast<int>(len);
    }
    header_ready_ns_ = now_ns() + kAnswerPauseNs;
    // Must be worked out before check_packet, which overwrites last_bit_ and clears
    // awaiting_resend_.
    const bool repeat = awaiting_resend_ && len >= kHeader && last_bit_ && ((data[3] >> 6) & 1) == *last_bit_;
    if (!check_packet(data, len)) {
        send_answer(kResend, {});
        // Set after check_packet has cleared it, so that the next packet with the same bit counts
        // as the repeat and not as a new packet.
        awaiting_resend_ = true;
        return static_cast<int>(len);
    }
    const uint8_t code = data[0];
    if (came_early(code, repeat)) {
        // Not taken: the command it belongs to is lost.
        open_.reset();
        send_answer(kIncorrect, {});
        return static_cast<int>(len);
    }
    // Cannot wrap: a packet that passed the check is either 4 bytes or its payload plus 6.
    const uint32_t payload_length = len > kHeader ? len - kOverhead : 0;
    if (code == kAck || code == kRetry) {
        if (payload_length != 0)
            violation("continued-read request with a payload");
        on_part_request(code);
    } else {
        on_command_packet(code, std::vector<uint8_t>(data + kHeader, data + kHeader + payload_length));
    }
    return static_cast<int>(len);
}

// Checks framing and sequence bit, and records the packet as the one a repeat is compared with. It
// goes on after the first breach, so one packet can leave several violations. A repeated sequence
// bit or a differing resend is recorded but does not make the result false.
bool V2Controller::check_packet(const uint8_t *data, uint32_t len) {
    std::vector<uint8_t> bytes(data, data + len);
    if (len < kHeader) {
        violation("packet shorter than a header");
        last_packet_ = bytes;
        return false;
    }
    const int bit = (data[3] >> 6) & 1;
    bool ok = true;
    if (data[3] & 0x80) {
        violation("bit 7 of header byte 3 set");
        ok = false;
    }
    if (!v2_wire::header_valid(data)) {
        violation("header CRC-6 wrong");
        ok = false;
    }
    // Low byte first: bytes 0x02, 0x01 announce 258, so the packet must be 264 bytes long.
    const uint32_t payload_length = static_cast<uint32_t>(data[1] | (data[2] << 8));
    const uint32_t expected = payload_length != 0 ? payload_length + kOverhead : kHeader;
    if (len != expected) {
        violation("packet of " + std::to_string(len) + " bytes announces " + std::to_string(payload_length));
        ok = false;
    } else if (payload_length != 0 && v2_wire::crc16(data, len) != 0) {
        violation("packet CRC-16 wrong");
        ok = false;
    }
    if (awaiting_resend_ && last_bit_ && bit == *last_bit_) {
        // The repeat asked for; a packet with the other bit means the host gave up on it.
        if (bytes != last_packet_)
            violation("resend differs from the packet asked for");
        ++resends_seen_;
    } else if (!awaiting_resend_ && last_bit_ && bit == *last_bit_) {
        violation("sequence bit repeated by a new packet of code " + std::to_string(data[0]));
    }
    // Kept for a bad packet too, since that is the one the host is about to be asked to repeat.
    last_bit_ = bit;
    last_packet_ = std::move(bytes);
    awaiting_resend_ = false;
    return ok;
}

// The pause runs from the last read, not the last write, and binds just continued writes and
// repeats. At 749999 ns the packet is early, at 750000 it is taken; before the first read nothing
// is early.
bool V2Controller::came_early(uint8_t code, bool repeat) {
    if (code != kContinueWrite && !repeat)
        return false;
    if (!last_read_ns_ || now_ns() - *last_read_ns_ >= kNextPacketPauseNs)
        return false;
    violation(std::string(repeat ? "resend" : "continued write") + " sooner than 750 us after the answer before it");
    return true;
}

// The read limit is picked up here because raw_read checks part lengths against it; the handler
// still gets the command. Payload 0x40, 0x00 sets 64.
std::optional<Answer> V2Controller::execute(uint8_t code, const std::vector<uint8_t> &payload) {
    commands_.push_back(code);
    if (code == kSetMaxReadLength && payload.size() == 2)
        max_read_length_ = static_cast<uint16_t>(payload[0] | (payload[1] << 8));
    return handler_.handle(code, payload);
}

// One poll count serves the whole queue: a newly queued answer starts it over, and once it is at
// zero the waiting answers follow one per poll. A command without an answer adds nothing.
void V2Controller::queue_late(std::optional<Answer> answer) {
    if (!answer)
        return;
    late_answers_.push_back(std::move(*answer));
    empty_polls_left_ = empty_polls_per_answer_;
}

// Drops are used up before delays. In both cases the handler runs at once, so the command takes
// effect and just its answer is lost or held back.
void V2Controller::run_command(uint8_t code, std::vector<uint8_t> payload) {
    if (drop_commands_ > 0) {
        --drop_commands_;
        (void)execute(code, payload);
        send_answer(kLater, {});
        return;
    }
    if (delay_commands_ > 0) {
        --delay_commands_;
        queue_late(execute(code, payload));
        send_answer(kLater, {});
        return;
    }
    auto answer = execute(code, payload);
    if (!answer)
        send_answer(kLater, {});  // its outcome is a queued report
    else
        send_answer(answer->status, std::move(answer->payload));
}

// A full packet may have been the last of its command, which shows when the next packet is not a
// continued write. The collected command runs then, before the new one, to keep their order.
void V2Controller::finish_open_command() {
    if (!open_)
        return;
    OpenCommand command = std::move(*open_);
    open_.reset();
    // Its last packet was answered "later" already.
    queue_late(execute(command.code, command.payload));
}

void V2Controller::on_command_packet(uint8_t code, std::vector<uint8_t> payload) {
    std::optional<V2PacketFault> fault;
    if (!packet_faults_.empty()) {
        fault = std::move(packet_faults_.front());
        packet_faults_.pop_front();
    }
    // The packet is turned away before its payload is stored, so the repeat does not add the same
    // bytes twice.
    if (fault && fault->kind == V2PacketFault::Kind::ask_resend) {
        send_answer(kResend, {});
        awaiting_resend_ = true;
        return;
    }

    const uint32_t full = full_packet_payload();
    if (code == kContinueWrite) {
        if (!open_) {
            violation("continued write without a command to continue");
            send_answer(kIncorrect, {});
        } else {
            open_->payload.insert(open_->payload.end(), payload.begin(), payload.end());
            // With 58 as the full size, 58 bytes leave the command open and 57 end it and run it.
            if (payload.size() == full) {
                send_answer(kLater, {});
            } else {
                OpenCommand command = std::move(*open_);
                open_.reset();
                run_command(command.code, std::move(command.payload));
            }
        }
    } else if (code == kGetReport) {
        finish_open_command();
        answer_get_report();
    } else {
        finish_open_command();
        // Without the zero test, an empty payload would count as a full packet when the write
        // limit leaves no room for payload.
        if (full != 0 && payload.size() == full) {
            open_ = OpenCommand{code, std::move(payload)};
            send_answer(kLater, {});
        } else {
            run_command(code, std::move(payload));
        }
    }

    // The remaining faults act after the command has run, so they change the prepared answer and
    // not what the handler did.
    if (!fault)
        return;
    switch (fault->kind) {
    case V2PacketFault::Kind::corrupt_header:
        // Flipped after the header was built, so its check no longer fits; the body behind it is
        // untouched.
        header_[3] ^= 0x01;
        break;
    case V2PacketFault::Kind::report_instead:
        send_answer(fault->code, std::move(fault->payload));
        break;
    case V2PacketFault::Kind::wrong_status:
        send_answer(fault->code, {});
        break;
    case V2PacketFault::Kind::ask_resend:
        break;
    }
}

// Reports go ahead of late answers, and a poll answered with a report does not lower the count of
// empty polls.
void V2Controller::answer_get_report() {
    if (handler_.has_report()) {
        Report report = handler_.take_report();
        send_answer(report.code, std::move(report.payload));
        return;
    }
    if (!late_answers_.empty()) {
        if (empty_polls_left_ > 0) {
            --empty_polls_left_;
            send_answer(kNothing, {});
            return;
        }
        Answer answer = std::move(late_answers_.front());
        late_answers_.pop_front();
        send_answer(answer.status, std::move(answer.payload));
        return;
    }
    send_answer(kNothing, {});
}

// Sends nothing itself: it replaces whatever was prepared before, read or not, and raw_read
// delivers it. The payload is cut at 0xFFFF because the header's length has 16 bits.
void V2Controller::send_answer(uint8_t status, std::vector<uint8_t> payload) {
    if (payload.size() > 0xFFFF) {
        violation("answer payload too long for a header");
        payload.resize(0xFFFF);
    }
    header_ = v2_wire::header(status, static_cast<uint16_t>(payload.size()));
    body_status_ = status;
    body_ = std::move(payload);
    part_start_ = 0;
    part_length_ = 0;
    expect_ = Expect::header;
}

void V2Controller::on_part_request(uint8_t code) {
    if (body_.empty()) {
        violation("continued-read request with nothing announced");
        expect_ = Expect::nothing;
        return;
    }
    // An ack moves past the part served last, a retry leaves the start so the same bytes come
    // again. With a 100-byte body, the first ack starts at 0; a 64-byte read serves 58, and the
    // next ack starts at 58 with 42 left.
    if (code == kAck) {
        part_start_ += part_length_;
        part_length_ = 0;
    } else {
        ++retries_seen_;
    }
    expect_ = Expect::part;
}

int V2Controller::raw_read(uint8_t *data, uint32_t len) {
    if (fail_read_ != 0) {
        // Leaves expect_ and the read time alone, so the next read still gets the prepared answer.
        const int err = std::exchange(fail_read_, 0);
        return -err;
    }
    std::memset(data, 0, len);
    const uint64_t now = now_ns();
    last_read_ns_ = now;
    switch (expect_) {
    case Expect::header:
        if (now < header_ready_ns_) {
            violation("answer header read sooner than 150 us after its packet");
            // The early read loses the real answer: the host sees the incorrect status with no
            // payload, and a later ack finds nothing announced.
            header_ = v2_wire::header(kIncorrect, 0);
            body_.clear();
        }
        if (len != kHeader)
            violation("answer header read as " + std::to_string(len) + " bytes");
        std::memcpy(data, header_.data(), std::min<uint32_t>(len, kHeader));
        break;
    case Expect::part: {
        if (len <= kOverhead) {
            violation("continued-read part of " + std::to_string(len) + " bytes");
            break;
        }
        if (max_read_length_ != 0 && len > max_read_length_)
            violation("part read above the max read length");
        const uint32_t n = len - kOverhead;
        const uint32_t size = static_cast<uint32_t>(body_.size());
        const uint32_t left = part_start_ < size ? size - part_start_ : 0;
        if (n > left)
            violation("part longer than the payload left");
        // A part's header carries the length of that part, not what is left of the whole body.
        const auto h = v2_wire::header(body_status_, static_cast<uint16_t>(n));
        std::memcpy(data, h.data(), kHeader);
        std::memcpy(data + kHeader, body_.data() + part_start_, std::min(n, left));
        uint16_t crc = v2_wire::crc16(data, kHeader + n);
        if (corrupt_parts_ > 0) {
            --corrupt_parts_;
            // Changed after the CRC is computed, so the data is right but fails its check; a retry
            // fetches the same part again.
            crc ^= 0x0001;
        }
        data[kHeader + n] = static_cast<uint8_t>(crc >> 8);
        data[kHeader + n + 1] = static_cast<uint8_t>(crc & 0xFF);
        // Past the payload the part is zeros, and the next part starts at its end at most.
        part_length_ = std::min(n, left);
        ++parts_served_;
        break;
    }
    case Expect::nothing:
        violation("read with nothing to send");
        break;
    }
    // One write prepares one read. A second read without a packet in between is a violation and
    // gets zeros.
    expect_ = Expect::nothing;
    return static_cast<int>(len);
}

}  // namespace zvk_sim
