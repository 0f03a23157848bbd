// A simulated UWB chip: records what it is sent and answers on the client's binder thread pool.
#include <android_sim/binder.h>
#include <android_sim/uwb_hal.h>

#include <cstdlib>
#include <cstring>

namespace uwb_sim {

namespace {
constexpr uint8_t kMessageTypeCommand = 1;
constexpr uint8_t kMessageTypeResponse = 2;
constexpr size_t kHeaderSize = 4;
}  // namespace

ChipMode modeFromEnvironment() {
    const char *mode = getenv("UWB_SIM_CHIP");
    // An unset variable and any text other than exactly "echo" both select Respond.
    return mode != nullptr && strcmp(mode, "echo") == 0 ? ChipMode::Echo : ChipMode::Respond;
}

// Only commands with a full header get an answer. {0x21, 0x02, 0x00, 0x00} has type 1, group 1 and
// opcode 2, so the answer is {0x41, 0x02, 0x00, 0x01, 0x00}: type 2 over the same group, the
// opcode, and one payload byte of 0.
std::optional<std::vector<uint8_t>> responseTo(const std::vector<uint8_t> &packet) {
    if (packet.size() < kHeaderSize || (packet[0] >> 5) != kMessageTypeCommand)
        return std::nullopt;
    const uint8_t group = packet[0] & 0x0F;
    const uint8_t opcode = packet[1] & 0x3F;
    return std::vector<uint8_t>{static_cast<uint8_t>(kMessageTypeResponse << 5 | group), opcode, 0x00, 0x01, 0x00};
}

SimChip::SimChip(std::shared_ptr<const FaultTable> faults, std::string name, ChipMode mode)
    : faults_(std::move(faults)), name_(std::move(name)), mode_(mode) {}

ndk::ScopedAStatus SimChip::open(const std::shared_ptr<IUwbClientCallback> &in_callback) {
    // A requested failure returns before the callback is touched, so an earlier open stays in
    // force.
    if (auto fault = faults_->failure(Call::Open))
        return std::move(*fault);
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = in_callback;
    return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus SimChip::close() {
    if (auto fault = faults_->failure(Call::Close))
        return std::move(*fault);
    // Holding delivery_ waits out a callback that is running, so none is still in progress once
    // close returns. The order, delivery_ before mutex_, is the one deliver uses and must stay the
    // same in both. A callback must not call close itself, as its thread already holds delivery_.
    std::lock_guard<std::mutex> delivering(delivery_);
    std::lock_guard<std::mutex> lock(mutex_);
    callback_.reset();
    return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus SimChip::sendUciMessage(const std::vector<uint8_t> &in_data, int32_t *_aidl_return) {
    std::optional<std::vector<uint8_t>> answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted before the fault check, so sendCalls includes failed sends while received and
        // waitForReceived see accepted ones only.
        ++send_calls_;
    }
    if (auto fault = faults_->failure(Call::Send))
        return std::move(*fault);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++received_count_;
        // The count goes on after the list is full, so waitForReceived still works for more than
        // kKeptPackets packets.
        if (received_.size() < kKeptPackets)
            received_.push_back(in_data);
        received_cv_.notify_all();
        // With a shortfall of 3, a packet of 10 bytes reports 7 written and one of 2 bytes reports
        // 0.
        const int32_t size = static_cast<int32_t>(in_data.size());
        *_aidl_return = size > shortfall_ ? size - shortfall_ : 0;
        answer = mode_ == ChipMode::Echo ? std::optional(in_data) : responseTo(in_data);
    }
    // This has to come after mutex_ is released, because notify reaches isOpen, which locks it
    // again. The send succeeds even when the chip is closed and the answer goes nowhere.
    if (answer)
        notify(std::move(*answer));
    return ndk::ScopedAStatus::ok();
}

void SimChip::setMode(ChipMode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    mode_ = mode;
}

void SimChip::setWrittenShortfall(int32_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    shortfall_ = bytes;
}

bool SimChip::isOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return callback_ != nullptr;
}

size_t SimChip::sendCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return send_calls_;
}

std::vector<std::vector<uint8_t>> SimChip::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

bool SimChip::waitForReceived(size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before the first wait, so packets that came earlier count. On a
    // timeout the result is false.
    return received_cv_.wait_for(lock, limit, [&] { return received_count_ >= count; });
}

template <class Call>
bool SimChip::deliver(Call call) {
    if (!isOpen())
        return false;
    // The queued call shares ownership of the chip, which therefore outlives the caller's
    // reference until the call has run.
    std::shared_ptr<SimChip> self = ref<SimChip>();
    binder_sim::postIncomingCall([self, call = std::move(call)] {
        // The callback is looked up when the call runs: one that closed in between gets nothing.
        std::lock_guard<std::mutex> delivering(self->delivery_);
        std::shared_ptr<IUwbClientCallback> callback;
        {
            // mutex_ covers only the copy, so the callback is free to send another packet, while
            // delivery_ stays held to keep deliveries one at a time.
            std::lock_guard<std::mutex> lock(self->mutex_);
            callback = self->callback_;
        }
        if (callback != nullptr)
            call(*callback);
    });
    // True means the call was queued. A close before it runs still drops it.
    return true;
}

bool SimChip::notify(std::vector<uint8_t> message) {
    return deliver([message = std::move(message)](IUwbClientCallback &cb) { cb.onUciMessage(message); });
}

bool SimChip::halEvent(UwbEvent event, UwbStatus status) {
    return deliver([event, status](IUwbClientCallback &cb) { cb.onHalEvent(event, status); });
}

}  // namespace uwb_sim
