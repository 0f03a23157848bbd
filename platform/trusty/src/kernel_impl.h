// Inner objects of the simulated kernel. One mutex guards all of them; every change notifies
// the one condition variable, on which blocking calls re-check what they wait for.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "trusty_sim/api.h"
#include "trusty_sim/faults.h"
#include "trusty_sim/kernel.h"
#include "uapi/err.h"

namespace trusty_sim {

struct Object {
    virtual ~Object() = default;
    // Events pending on the object now.
    virtual uint32_t events() const { return 0; }
    // The last handle (in a table or attached to a message) went away.
    virtual void last_handle_closed() {}
    int handle_refs = 0;
};

void ref(Object &obj);
void unref(Object &obj);

struct Message {
    uint32_t id = 0;
    std::vector<uint8_t> data;
    std::vector<std::shared_ptr<Object>> handles;  // each holds one handle ref
    bool retrieved = false;
};

struct KernelService;

struct Channel : Object {
    std::weak_ptr<Channel> peer;
    std::shared_ptr<Channel> service_end;  // a client's end keeps the kernel's end alive
    KernelService *service = nullptr;      // set on the kernel's end of a kernel-service channel
    std::deque<Message> queue;             // messages for this end's owner, oldest first
    size_t queue_len = 1;
    size_t max_msg = 4096;
    uint32_t next_id = 1;
    bool peer_closed = false;
    bool closed = false;
    uuid_t remote{};  // on a server end: the connecting identity
    uint32_t events() const override;
    void last_handle_closed() override;
};

// Closes one end: its peer sees a hang-up, its queued messages and their handles are dropped.
void shutdown_end(Channel &end);

struct Port : Object {
    std::string name;
    size_t queue_len = 1;
    size_t max_msg = 0;
    uint32_t flags = 0;
    bool restrict_uuids = false;
    std::vector<uuid_t> allowed;
    std::deque<std::shared_ptr<Channel>> pending;  // server ends not yet accepted
    bool closed = false;
    uint32_t events() const override { return pending.empty() ? 0 : IPC_HANDLE_POLL_READY; }
    void last_handle_closed() override;
};

struct HandleSet : Object {
    struct Entry {
        handle_t handle;
        std::weak_ptr<Object> obj;
        uint32_t mask;
        void *cookie;
    };
    std::vector<Entry> entries;
    size_t next = 0;  // where the next scan starts, so that no entry starves the others
};

struct MemObj : Object {
    std::unique_ptr<uint8_t[]> storage;
    size_t size = 0;
    uint64_t phys = 0;
    std::map<uint32_t, std::vector<uint8_t>> attrs;
    // Per page, a fingerprint of its bytes as the device sees them: as they stood at the page's
    // last to-device sync (as allocated, zero, before any). Writes after it sit in the CPU cache.
    std::vector<uint64_t> device_view;
};

struct MemRef : Object {
    std::shared_ptr<MemObj> obj;
    size_t offset = 0;
    size_t size = 0;
    uint32_t prot = 0;
};

struct Mapping {
    uintptr_t base = 0;
    size_t len = 0;
    bool io = false;
    uint64_t phys = 0;  // I/O: physical address of base
    int prot = 0;
    std::shared_ptr<MemObj> mem;  // memory mappings
    size_t mem_offset = 0;
};

struct Process {
    std::string name;
    uuid_t uuid{};
    bool is_ta = false;
    std::vector<IoRegion> manifest;
    struct HandleEntry {
        std::shared_ptr<Object> obj;
        void *cookie = nullptr;
    };
    std::map<handle_t, HandleEntry> handles;
    handle_t next_handle = 1;  // 0 is never a handle
    std::multimap<uintptr_t, Mapping> mappings;
    bool stopping = false;
    bool exited = false;
    std::function<bool()> blocked_on;  // while the thread waits: what would wake it
    std::vector<std::pair<void (*)(void *), void *>> exit_hooks;

    std::mutex log_m;
    std::string log_partial;
    std::vector<std::string> log_lines;
};

struct KernelService {
    virtual ~KernelService() = default;
    virtual const char *port() const = 0;
    // Answers one request; an empty optional sends no reply. Runs under the kernel lock.
    virtual std::optional<std::vector<uint8_t>> answer(const std::vector<uint8_t> &req,
                                                       const std::vector<std::shared_ptr<Object>> &handles) = 0;
    virtual void clear() = 0;
};

struct Kernel {
    std::mutex m;
    std::condition_variable cv;
    std::map<std::string, std::shared_ptr<Port>> ports;
    std::map<std::string, KernelService *> services;
    uint64_t next_phys = 0;
    void changed() { cv.notify_all(); }
};

Kernel &kernel();
Process *current();
void set_current(Process *p);

// Helpers for the calls; all expect the kernel lock held.
handle_t install(Process &p, std::shared_ptr<Object> obj);
std::shared_ptr<Object> lookup(Process &p, handle_t h);
// Blocks until pred() holds (true) or the process is being stopped (false). timeout_ms as wait().
enum class BlockResult { ready, stopped, timed_out };
BlockResult block(std::unique_lock<std::mutex> &lock, Process &p, const std::function<bool()> &pred,
                  uint32_t timeout_ms = INFINITE_TIME);
void release_process(Process &p);  // closes every handle and mapping
void run_exit_hooks(Process &p);   // without the kernel lock
void release_mapping(const Mapping &m);

// Reports a call from a thread that has no identity and returns null.
Process *caller(const char *call);
// Common start of a call: the calling identity (ERR_BAD_STATE without one), its arguments
// (ERR_INVALID_ARGS unless args_ok) and an injected failure of op (its code).
int begin_call(const char *call, Op op, bool args_ok, Process **p);

void register_kernel_services(Kernel &k);
void reset_memory();
void reset_models();
size_t page_size();

}  // namespace trusty_sim
