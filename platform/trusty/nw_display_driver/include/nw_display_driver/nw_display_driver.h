// Model of the normal-world display driver: a normal-world peer that connects to the secure
// display application's secure_dpu port and answers its requests on a thread of its own. It
// hands out buffers whose handles carry the protection attributes of a secure framebuffer, and
// can refuse any request or hand out a buffer with wrong attributes.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <trusty_sim/kernel.h>
#include <uapi/err.h>

namespace trusty_sim {

class NwDisplayDriver {
public:
    enum class Request { start, stop, allocate };
    struct Seen {
        Request request;
        uint64_t length = 0;  // allocate: the length asked for
        int32_t status = 0;   // the driver's answer
    };
    // Attributes of one buffer: nullopt gives the right value, an empty vector leaves the
    // attribute out.
    struct BufferAttrs {
        std::optional<std::vector<uint8_t>> secure{};          // 2: one non-zero byte
        std::optional<std::vector<uint8_t>> prot_id{};         // 0: u32 0x14
        std::optional<std::vector<uint8_t>> device_address{};  // 4: u32 address of the buffer
    };

    NwDisplayDriver() = default;
    NwDisplayDriver(const NwDisplayDriver &) = delete;
    NwDisplayDriver &operator=(const NwDisplayDriver &) = delete;
    ~NwDisplayDriver() { disconnect(); }

    // Connects to "com.android.trusty.secure_dpu" (waiting for the port) and answers from then
    // on; a connected driver first disconnects. 0 or the connect's code.
    int connect();
    // The application sees its channel hang up.
    void disconnect();
    // Connected, and the application has taken the connection.
    bool accepted() const;
    // The driver's identity while it is connected (for wait_idle), else null.
    const Process *process() const { return peer_ ? peer_->process() : nullptr; }

    // The next `times` requests of that kind (-1: every one) are refused with this status.
    void fail(Request request, int32_t status = ERR_GENERIC, int times = 1);
    // The next allocation hands out a buffer with these attributes.
    void hand_out(BufferAttrs attrs);

    std::vector<Seen> requests() const;
    // Between an accepted start and an accepted stop.
    bool secure_display_active() const;
    // Buffers handed out whose memory is still held (mapped, referenced or open) by anyone.
    size_t live_buffers() const;
    // Host view of handed-out memory at a device address, as the display's DMA reads it; null
    // when no live buffer holds the whole range.
    uint8_t *device_memory(uint64_t device_address, size_t len) const;

private:
    struct Buffer {
        uint64_t phys;
        uint64_t size;
    };
    struct Refusal {
        int32_t status;
        int times;
    };

    void serve();
    void answer(const std::vector<uint8_t> &request);
    void allocate(uint64_t length);
    void send(uint32_t cmd, int32_t status, std::vector<uint8_t> payload = {}, handle_t buffer = INVALID_IPC_HANDLE);
    std::optional<int32_t> take_refusal(Request request);
    void drop_dead_buffers() const;
    std::optional<uint64_t> reserve_device_range(uint64_t size) const;

    std::optional<Peer> peer_;
    handle_t chan_ = INVALID_IPC_HANDLE;
    std::thread thread_;

    mutable std::mutex m_;
    std::map<Request, Refusal> refusals_;
    std::deque<BufferAttrs> next_attrs_;
    std::vector<Seen> seen_;
    bool active_ = false;
    mutable std::map<uint64_t, Buffer> buffers_;  // by device address
};

}  // namespace trusty_sim
