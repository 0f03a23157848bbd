// Host harness of the simulated Trusty kernel: trusted applications on threads of their own,
// peers that act from the caller's thread, and the reset between tests.
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "trusty_sim/api.h"

namespace trusty_sim {

struct Process;

// One row of an application's manifest: I/O mapping id -> physical range.
struct IoRegion {
    uint32_t id;
    uint64_t phys;
    uint64_t size;
};

struct AppSpec {
    std::string name;
    uuid_t uuid{};
    std::vector<IoRegion> manifest;
    std::function<int()> entry;  // the application's main, renamed for the host
};

// Clears every port, channel, mapping, model, SMC handler, fault and kernel-service setting and
// sets the virtual clock to 0. No App may be running.
void reset();

uuid_t parse_uuid(const std::string &text, bool *ok = nullptr);  // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"
std::string uuid_to_string(const uuid_t &id);
bool uuid_equal(const uuid_t &a, const uuid_t &b);

// A message as a peer receives it.
struct Reply {
    int32_t rc = 0;  // bytes read, or the failing call's code
    std::vector<uint8_t> data;
    std::vector<handle_t> handles;
};

// An identity that acts from whatever thread calls it: the normal world or a trusted
// application. Its handles live until it is destroyed. While a Scope from bind() is alive, the
// Trusty calls of the calling thread (trusty::connect, ..., and product code run directly) act
// as this identity.
class Peer {
public:
    static Peer normal_world(std::string name = "normal-world");
    static Peer trusted_app(const uuid_t &id, std::vector<IoRegion> manifest = {}, std::string name = "ta-peer");
    Peer(Peer &&) noexcept;
    Peer &operator=(Peer &&) noexcept;
    ~Peer();

    class Scope {
    public:
        explicit Scope(Process *p);
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;
        ~Scope();

    private:
        Process *previous_;
    };
    [[nodiscard]] Scope bind() const { return Scope(process_.get()); }
    template <class F>
    auto run(F &&f) const {
        Scope s = bind();
        return f();
    }

    // Conveniences over the raw calls, each made as this identity.
    handle_t connect(const std::string &port, bool wait_for_port = true) const;
    int32_t send(handle_t chan, std::span<const uint8_t> data, std::span<const handle_t> handles = {}) const;
    Reply receive(handle_t chan) const;  // waits for a message; rc ERR_CHANNEL_CLOSED on hang-up
    // send, then receive; a failed send gives its code in rc.
    Reply call(handle_t chan, std::span<const uint8_t> data) const;
    int close(handle_t h) const;
    // A fresh memory object of `size` bytes (as the normal-world display driver allocates them).
    handle_t create_memory(size_t size) const;
    // From now on this identity's blocking calls fail with ERR_CANCELLED, on whichever thread
    // makes them: ends a thread that acts as the identity.
    void cancel() const;

    std::vector<std::string> log_lines() const;
    void clear_log() const;
    Process *process() const { return process_.get(); }

private:
    explicit Peer(std::shared_ptr<Process> p) : process_(std::move(p)) {}
    std::shared_ptr<Process> process_;
};

// A trusted application running its entry on a thread of its own.
class App {
public:
    explicit App(AppSpec spec);  // starts the thread
    App(const App &) = delete;
    App &operator=(const App &) = delete;
    ~App();  // stop()

    // Makes the application's blocking calls fail with ERR_CANCELLED, waits for its entry to
    // return and releases its handles. Returns the entry's result.
    int stop();
    // Waits until the entry returns by itself (a failed start-up) and returns its result.
    int join();
    // Waits until the application is blocked in wait/connect with nothing to do, or has ended.
    // Returns false when it has ended.
    bool wait_idle() const;
    bool running() const;

    const AppSpec &spec() const { return spec_; }
    std::vector<std::string> log_lines() const;
    std::string log_text() const;
    void clear_log() const;
    Process *process() const { return process_.get(); }

private:
    AppSpec spec_;
    std::shared_ptr<Process> process_;
    struct Runner;
    std::unique_ptr<Runner> runner_;
};

// Waits until each of these identities is blocked in wait/connect with nothing to do, or has
// ended, all at the same moment: requests between them have settled. False when one has ended.
bool wait_idle(std::initializer_list<const Process *> identities);
// As wait_idle, for at most `timeout` of real time: whether they were all idle or ended in time.
bool wait_idle_for(std::span<const Process *const> identities, std::chrono::milliseconds timeout);

// Echo every log line of every identity to standard error as it is completed (off by default).
void set_log_echo(bool on);

// Test-side view of a memory handle of the calling identity.
int set_handle_attr(handle_t mem, uint32_t attr_id, std::span<const uint8_t> value);
// Physical address of the memory behind a memory or memory-reference handle, 0 for any other.
uint64_t memory_phys(handle_t mem);
// Host pointer to `len` bytes of memory-object storage at physical address `phys` (what a DMA
// engine model reads), or nullptr when no memory object covers the range.
uint8_t *dma_memory(uint64_t phys, size_t len);
// Whether a device reading these bytes of a memory object (a view dma_memory gave) finds any of
// them stale, as a CPU cache leaves them: a page under them written since its last to-device
// sync (prepare_dma with DMA_FLAG_TO_DEVICE) or, never synced, since it was allocated. False for
// bytes of no memory object.
bool dma_stale(const uint8_t *view, size_t len);
// Number of live mappings of an identity (to show that unmapping released them).
size_t mapping_count(const Process *p);
// Number of open handles of an identity (to show that every path closed its channel).
size_t handle_count(const Process *p);
// Whether the server has taken the connection behind a channel of the calling identity: false
// while it waits in the port's queue, or for no channel.
bool connection_accepted(handle_t chan);

}  // namespace trusty_sim
