// The normal-world display driver's answers to the secure_dpu requests.
#include <nw_display_driver/nw_display_driver.h>

#include <cstring>

#include <lib/secure_dpu/secure_dpu.h>

namespace trusty_sim {
namespace {

constexpr uint32_t kAttrProtId = 0;
constexpr uint32_t kAttrSecure = 2;
constexpr uint32_t kAttrDeviceAddress = 4;
constexpr uint32_t kSecureFramebufferProtId = 0x14;

// The display's device addresses for the buffers, as the driver maps them for its DMA.
constexpr uint64_t kDeviceWindowBase = 0x40000000;
// Exclusive end. Every address below it fits in 32 bits, which allocate() relies on when it casts
// the address for the device address attribute.
constexpr uint64_t kDeviceWindowEnd = 0x100000000;
constexpr uint64_t kDeviceAlign = 0x10000;
constexpr uint64_t kMaxBuffer = 1ull << 30;

std::vector<uint8_t> le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Rounds up to the next multiple of 64 KiB: 0x40018000 becomes 0x40020000, and an aligned value
// stays as it is.
uint64_t align_up(uint64_t v) { return (v + kDeviceAlign - 1) / kDeviceAlign * kDeviceAlign; }

}  // namespace

int NwDisplayDriver::connect() {
    disconnect();
    peer_.emplace(Peer::normal_world("nw-display-driver"));
    handle_t chan = peer_->connect(SECURE_DPU_PORT_NAME);
    if (chan < 0) {
        peer_.reset();
        return chan;
    }
    // Set before the thread starts, because serve() and send() read it there without taking m_.
    chan_ = chan;
    thread_ = std::thread([this] { serve(); });
    return 0;
}

// The order matters: cancel() makes the blocked receive or wait in serve() fail so that the join
// can finish, and the identity is destroyed only once no thread uses it. Recorded requests,
// refusals, buffers and the active state outlive the connection.
void NwDisplayDriver::disconnect() {
    if (!peer_) {
        return;
    }
    peer_->cancel();
    thread_.join();
    peer_.reset();  // closes the channel
    chan_ = INVALID_IPC_HANDLE;
}

bool NwDisplayDriver::accepted() const {
    return peer_ && peer_->run([this] { return connection_accepted(chan_); });
}

void NwDisplayDriver::serve() {
    for (;;) {
        Reply r = peer_->receive(chan_);
        if (r.rc == ERR_CANCELLED) {
            return;
        }
        if (r.rc < 0) {
            break;
        }
        for (handle_t h : r.handles) {
            peer_->close(h);
        }
        answer(r.data);
    }
    // The application hung up: the driver stays loaded, idle, until it is disconnected.
    peer_->close(chan_);
    // Waiting on an empty handle set blocks until cancel(), so wait_idle() counts this identity as
    // idle instead of ended.
    peer_->run([] {
        handle_t nothing = trusty::handle_set_create();
        uevent ev{};
        trusty::wait(nothing, &ev, INFINITE_TIME);
        trusty::close(nothing);
    });
}

// Each path sends one reply. Requests rejected here as malformed or unknown are answered but not
// added to seen_.
void NwDisplayDriver::answer(const std::vector<uint8_t> &request) {
    secure_dpu_req req{};
    if (request.size() < sizeof(req)) {
        send(0, ERR_BAD_LEN);
        return;
    }
    std::memcpy(&req, request.data(), sizeof(req));
    size_t payload = request.size() - sizeof(req);
    // An allocate request with the wrong payload size falls through to the check below and gets
    // ERR_INVALID_ARGS.
    if (req.cmd == SECURE_DPU_CMD_ALLOCATE_BUFFER && payload == sizeof(secure_dpu_allocate_buffer_req)) {
        secure_dpu_allocate_buffer_req alloc{};
        std::memcpy(&alloc, request.data() + sizeof(req), sizeof(alloc));
        allocate(alloc.buffer_len);
        return;
    }
    bool start = req.cmd == SECURE_DPU_CMD_START_SECURE_DISPLAY;
    if ((!start && req.cmd != SECURE_DPU_CMD_STOP_SECURE_DISPLAY) || payload != 0) {
        send(req.cmd, ERR_INVALID_ARGS);
        return;
    }
    Request kind = start ? Request::start : Request::stop;
    int32_t status = 0;
    {
        std::lock_guard lock(m_);
        // A configured refusal takes precedence over the state check. Without one, a start while
        // active (true == true) or a stop while inactive (false == false) gives ERR_BAD_STATE.
        status = take_refusal(kind).value_or(active_ == start ? ERR_BAD_STATE : 0);
        if (status == 0) {
            active_ = start;
        }
        seen_.push_back({kind, 0, status});
    }
    send(req.cmd, status);
}

void NwDisplayDriver::allocate(uint64_t length) {
    std::unique_lock lock(m_);
    int32_t status = take_refusal(Request::allocate).value_or(length == 0 || length > kMaxBuffer ? ERR_NO_MEMORY : 0);
    BufferAttrs attrs;
    // A request refused above leaves the queued attributes for a later allocation.
    if (status == 0 && !next_attrs_.empty()) {
        attrs = next_attrs_.front();
        next_attrs_.pop_front();
    }
    std::optional<uint64_t> address;
    handle_t buffer = INVALID_IPC_HANDLE;
    if (status == 0) {
        buffer = peer_->create_memory(length);
        uint64_t phys = peer_->run([&] { return memory_phys(buffer); });
        address = reserve_device_range(length);
        if (address) {
            // Keyed by the reserved address even when attrs.device_address tells the application
            // another one, so device_memory() follows the real placement.
            buffers_[*address] = Buffer{phys, length};
        } else {
            status = ERR_NO_MEMORY;
        }
    }
    seen_.push_back({Request::allocate, length, status});
    lock.unlock();
    if (status != 0) {
        // The memory already exists when no device range was free, so its handle has to be closed
        // here.
        if (buffer != INVALID_IPC_HANDLE) {
            peer_->close(buffer);
        }
        send(SECURE_DPU_CMD_ALLOCATE_BUFFER, status);
        return;
    }
    peer_->run([&] {
        auto put = [&](uint32_t id, const std::optional<std::vector<uint8_t>> &value, std::vector<uint8_t> right) {
            const std::vector<uint8_t> &v = value ? *value : right;
            if (!v.empty()) {
                set_handle_attr(buffer, id, v);
            }
        };
        put(kAttrSecure, attrs.secure, {1});
        put(kAttrProtId, attrs.prot_id, le32(kSecureFramebufferProtId));
        put(kAttrDeviceAddress, attrs.device_address, le32(static_cast<uint32_t>(*address)));
    });
    std::vector<uint8_t> payload(sizeof(secure_dpu_allocate_buffer_resp));
    std::memcpy(payload.data(), &length, sizeof(length));
    send(SECURE_DPU_CMD_ALLOCATE_BUFFER, 0, payload, buffer);
    peer_->close(buffer);  // the application's handle keeps the memory
}

void NwDisplayDriver::send(uint32_t cmd, int32_t status, std::vector<uint8_t> payload, handle_t buffer) {
    secure_dpu_resp resp{cmd | SECURE_DPU_CMD_RESP_BIT, status};
    std::vector<uint8_t> msg(sizeof(resp));
    std::memcpy(msg.data(), &resp, sizeof(resp));
    msg.insert(msg.end(), payload.begin(), payload.end());
    std::vector<handle_t> handles;
    if (buffer != INVALID_IPC_HANDLE) {
        handles.push_back(buffer);
    }
    peer_->send(chan_, msg, handles);
}

// The caller holds m_. A positive count drops by one per use and the entry goes at 0; a negative
// count is never lowered, so that refusal stays. The status is copied first because erasing
// invalidates the iterator.
std::optional<int32_t> NwDisplayDriver::take_refusal(Request request) {
    auto it = refusals_.find(request);
    if (it == refusals_.end()) {
        return std::nullopt;
    }
    int32_t status = it->second.status;
    if (it->second.times > 0 && --it->second.times == 0) {
        refusals_.erase(it);
    }
    return status;
}

// The caller holds m_. buffers_ is mutable so that const queries can prune it too.
void NwDisplayDriver::drop_dead_buffers() const {
    std::erase_if(buffers_, [](const auto &entry) { return dma_memory(entry.second.phys, 1) == nullptr; });
}

// First fit in address order. With buffers at 0x40000000 (size 0x18000) and 0x40050000, a request
// for 0x20000 skips the first, moves to 0x40020000 and fits in the 0x30000 gap. Starts are aligned
// and ranges disjoint, so address - at never wraps.
std::optional<uint64_t> NwDisplayDriver::reserve_device_range(uint64_t size) const {
    drop_dead_buffers();
    uint64_t at = kDeviceWindowBase;
    for (const auto &[address, buffer] : buffers_) {
        if (address - at >= size) {
            break;
        }
        at = align_up(address + buffer.size);
    }
    if (at + size > kDeviceWindowEnd) {
        return std::nullopt;
    }
    return at;
}

void NwDisplayDriver::fail(Request request, int32_t status, int times) {
    std::lock_guard lock(m_);
    // Replaces an earlier refusal of the same kind; the counts do not add up.
    refusals_[request] = Refusal{status, times};
}

void NwDisplayDriver::hand_out(BufferAttrs attrs) {
    std::lock_guard lock(m_);
    next_attrs_.push_back(std::move(attrs));
}

std::vector<NwDisplayDriver::Seen> NwDisplayDriver::requests() const {
    std::lock_guard lock(m_);
    return seen_;
}

bool NwDisplayDriver::secure_display_active() const {
    std::lock_guard lock(m_);
    return active_;
}

size_t NwDisplayDriver::live_buffers() const {
    std::lock_guard lock(m_);
    drop_dead_buffers();
    return buffers_.size();
}

uint8_t *NwDisplayDriver::device_memory(uint64_t device_address, size_t len) const {
    std::lock_guard lock(m_);
    // upper_bound finds the first buffer starting after the address, so the one before it is the
    // only candidate.
    auto it = buffers_.upper_bound(device_address);
    if (it == buffers_.begin()) {
        return nullptr;
    }
    --it;
    uint64_t offset = device_address - it->first;
    // Comparing len with the remaining bytes avoids overflow in offset + len. For size 0x1000 and
    // offset 0xff0, a len of 0x10 passes and 0x11 gives null.
    if (offset > it->second.size || len > it->second.size - offset) {
        return nullptr;
    }
    return dma_memory(it->second.phys + offset, len);
}

}  // namespace trusty_sim
