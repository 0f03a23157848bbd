#include "zvk_sim/v1_model.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "zvk_sim/clock.h"

namespace zvk_sim {
namespace {

constexpr uint8_t kMarker = 0xA5;
constexpr uint8_t kEndMarker = 0x5A;
constexpr uint8_t kStatusContinued = 0x03;
constexpr uint8_t kContinueWrite = 0x01;
constexpr uint8_t kDetectionByte = 0x07;
constexpr uint32_t kHeader = 4;
constexpr uint32_t kFirstPacketHeader = 3;
constexpr uint32_t kPartHeader = 2;
constexpr uint64_t kContinueWritePauseNs = 750000;

}  // namespace

V1Model::V1Model(std::shared_ptr<CommandHandler> handler, uint16_t max_write_size)
    : handler_(std::move(handler)), max_write_size_(max_write_size) {}

void V1Model::queue_message(uint8_t code, const std::vector<uint8_t> &payload) {
    std::vector<uint8_t> wire;
    wire.reserve(payload.size() + kHeader + 1);
    wire.push_back(kMarker);
    wire.push_back(code);
    wire.push_back(static_cast<uint8_t>(payload.size() & 0xFF));
    wire.push_back(static_cast<uint8_t>(payload.size() >> 8));
    wire.insert(wire.end(), payload.begin(), payload.end());
    wire.push_back(kEndMarker);
    out_.push_back(std::move(wire));
}

void V1Model::take_reports() {
    while (handler_->has_report()) {
        Report r = handler_->take_report();
        queue_message(r.code, r.payload);
    }
}

// The first packet does not say how long the whole payload is, so a command is complete when
// the host stops writing and turns to reading.
void V1Model::dispatch_pending() {
    if (!pending_)
        return;
    Command cmd = std::move(*pending_);
    pending_.reset();
    // Reports already waiting go out first, then those the command raises, then its answer. A
    // command without an answer adds no message of its own.
    take_reports();
    std::optional<Answer> answer = handler_->handle(cmd.code, cmd.payload);
    take_reports();
    if (answer)
        queue_message(answer->status, answer->payload);
}

int V1Model::raw_write(const uint8_t *data, uint32_t len) {
    packets.emplace_back(data, data + len);
    if (max_write_size_ != 0 && len > max_write_size_)
        return -EIO;
    if (len == 1 && data[0] == kDetectionByte) {
        // Detection: the message being read starts again with its header.
        dispatch_pending();
        offset_ = 0;
        return static_cast<int>(len);
    }
    const uint64_t now = now_ns();
    if (len >= 1 && data[0] == kContinueWrite) {
        if (now - last_packet_ns_ < kContinueWritePauseNs) {
            // The command lost a part, so it is not run.
            pending_.reset();
            return -EIO;
        }
        last_packet_ns_ = now;
        if (pending_)
            pending_->payload.insert(pending_->payload.end(), data + 1, data + len);
        return static_cast<int>(len);
    }
    if (len < kFirstPacketHeader)
        return static_cast<int>(len);  // not a packet: ignored
    dispatch_pending();
    last_packet_ns_ = now;
    const uint32_t declared = static_cast<uint32_t>(data[1]) | (static_cast<uint32_t>(data[2]) << 8);
    const uint32_t carried = std::min(declared, len - kFirstPacketHeader);
    pending_ = Command{data[0], std::vector<uint8_t>(data + kFirstPacketHeader, data + kFirstPacketHeader + carried)};
    return static_cast<int>(len);
}

int V1Model::raw_read(uint8_t *data, uint32_t len) {
    std::memset(data, 0, len);
    // Leaves before dispatching, so the pending command and offset_ stay as they were for the next
    // read.
    if (dropped_markers_ > 0) {
        --dropped_markers_;
        return static_cast<int>(len);
    }
    dispatch_pending();
    take_reports();

    if (offset_ == 0) {
        // A header: of the next message, or "nothing" when none waits.
        if (len > 0)
            data[0] = kMarker;
        if (out_.empty())
            return static_cast<int>(len);
        const std::vector<uint8_t> &msg = out_.front();
        std::memcpy(data, msg.data(), std::min<size_t>(len, kHeader));
        offset_ = kHeader;
    } else {
        const std::vector<uint8_t> &msg = out_.front();
        if (len > 0)
            data[0] = kMarker;
        if (len > 1)
            data[1] = corrupt_part_.value_or(kStatusContinued);
        corrupt_part_.reset();
        const size_t n = len > kPartHeader ? std::min<size_t>(len - kPartHeader, msg.size() - offset_) : 0;
        std::memcpy(data + kPartHeader, msg.data() + offset_, n);
        offset_ += n;
    }
    // The host fills in a lone end marker itself, without reading it.
    if (offset_ + 1 >= out_.front().size()) {
        // A 10-byte payload makes a 15-byte message: the header and a 12-byte read bring offset_
        // to 14, which finishes it. An empty payload finishes right after the header, at 4 of 5
        // bytes.
        out_.pop_front();
        offset_ = 0;
    }
    return static_cast<int>(len);
}

void V1Model::hw_reset() {
    pending_.reset();
    out_.clear();
    offset_ = 0;
    // Messages queued before the reset are gone; reports the handler holds afterwards are picked
    // up by the next read.
    handler_->hw_reset();
}

}  // namespace zvk_sim
