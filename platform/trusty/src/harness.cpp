// Trusted applications on their own threads, peers on the caller's thread, and the reset.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "kernel_impl.h"
#include "trusty_sim/faults.h"

namespace trusty_sim {

// Runs simulated applications on threads of their own and lets host code act as a process on its
// own thread. Both work by making a Process current, which the simulated calls take as their
// caller: an App thread does so while its entry and exit hooks run, a Peer method for the length
// of a Scope. Both also end alike, with the exit hooks run while the process is current and
// release_process called afterwards under the kernel lock. State that waiters test is changed
// under that lock and followed by Kernel::changed.
std::vector<std::string> lines_of(Process &p);
void clear_lines_of(Process &p);

// Comparing bytes works because the 4 + 2 + 2 + 8 bytes of a uuid leave no padding.
bool uuid_equal(const uuid_t &a, const uuid_t &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string uuid_to_string(const uuid_t &id) {
    // The text takes 36 characters and a terminator, 37 bytes in all.
    char buf[40];
    const uint8_t *n = id.clock_seq_and_node;
    std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", id.time_low, id.time_mid,
                  id.time_hi_and_version, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
    return buf;
}

uuid_t parse_uuid(const std::string &text, bool *ok) {
    uuid_t id{};
    unsigned n[8];
    char tail;
    // The final %c catches trailing text: a clean uuid gives 11 conversions, one more character
    // gives 12. The widths are only upper limits, so the length test is what turns down shortened
    // fields.
    int got = std::sscanf(text.c_str(), "%8x-%4hx-%4hx-%2x%2x-%2x%2x%2x%2x%2x%2x%c", &id.time_low, &id.time_mid,
                          &id.time_hi_and_version, &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6], &n[7], &tail);
    bool good = got == 11 && text.size() == 36;
    for (int i = 0; i < 8; ++i) {
        id.clock_seq_and_node[i] = good ? static_cast<uint8_t>(n[i]) : 0;
    }
    if (!good) {
        id = uuid_t{};
    }
    if (ok != nullptr) {
        *ok = good;
    }
    return id;
}

void reset() {
    Kernel &k = kernel();
    {
        std::lock_guard lock(k.m);
        for (auto &[name, port] : k.ports) {
            // Processes can still hold handles to the port, so the object is marked as well as
            // dropped from the table.
            port->closed = true;
        }
        k.ports.clear();
        k.next_phys = 0;
        reset_models();
        reset_memory();
        register_kernel_services(k);
        k.changed();
    }
    // Done after the kernel lock is released, as the faults have their own mutex.
    clear_faults();
}

// ---- Peer ----

Peer::Scope::Scope(Process *p) : previous_(current()) { set_current(p); }
Peer::Scope::~Scope() { set_current(previous_); }

Peer Peer::normal_world(std::string name) {
    auto p = std::make_shared<Process>();
    p->name = std::move(name);
    return Peer(std::move(p));
}

Peer Peer::trusted_app(const uuid_t &id, std::vector<IoRegion> manifest, std::string name) {
    auto p = std::make_shared<Process>();
    p->name = std::move(name);
    p->uuid = id;
    p->is_ta = true;
    p->manifest = std::move(manifest);
    return Peer(std::move(p));
}

Peer::Peer(Peer &&) noexcept = default;
Peer &Peer::operator=(Peer &&) noexcept = default;

Peer::~Peer() {
    // A moved-from peer has no process left to end.
    if (process_) {
        {
            Scope s = bind();
            // Hooks run without the kernel lock and before the handles are released, so they can
            // still make calls as this process.
            run_exit_hooks(*process_);
        }
        std::lock_guard lock(kernel().m);
        release_process(*process_);
    }
}

handle_t Peer::connect(const std::string &port, bool wait_for_port) const {
    Scope s = bind();
    return trusty::connect(port.c_str(), wait_for_port ? IPC_CONNECT_WAIT_FOR_PORT : 0);
}

int32_t Peer::send(handle_t chan, std::span<const uint8_t> data, std::span<const handle_t> handles) const {
    Scope s = bind();
    iovec iov{const_cast<uint8_t *>(data.data()), data.size()};
    std::vector<handle_t> hs(handles.begin(), handles.end());
    ipc_msg msg{1, &iov, static_cast<uint32_t>(hs.size()), hs.data()};
    return static_cast<int32_t>(trusty::send_msg(chan, &msg));
}

// Waits without limit. Data is trimmed to the bytes read, and the handles belong to this peer,
// which has to close them. If the other end closed without leaving a message, rc is the error from
// get_msg.
Reply Peer::receive(handle_t chan) const {
    Scope s = bind();
    Reply r;
    uevent ev{};
    r.rc = trusty::wait(chan, &ev, INFINITE_TIME);
    if (r.rc != NO_ERROR) {
        return r;
    }
    ipc_msg_info info{};
    r.rc = trusty::get_msg(chan, &info);
    if (r.rc != NO_ERROR) {
        return r;
    }
    r.data.resize(info.len);
    r.handles.resize(info.num_handles);
    iovec iov{r.data.data(), r.data.size()};
    ipc_msg msg{1, &iov, info.num_handles, r.handles.data()};
    r.rc = static_cast<int32_t>(trusty::read_msg(chan, info.id, 0, &msg));
    trusty::put_msg(chan, info.id);
    if (r.rc >= 0) {
        r.data.resize(static_cast<size_t>(r.rc));
    }
    return r;
}

Reply Peer::call(handle_t chan, std::span<const uint8_t> data) const {
    int32_t rc = send(chan, data);
    // After a failed send no reply would come to end the wait in receive.
    if (rc < 0) {
        return Reply{rc, {}, {}};
    }
    return receive(chan);
}

void Peer::cancel() const {
    Kernel &k = kernel();
    std::lock_guard lock(k.m);
    // The flag App::stop sets too; changed lets a call of this peer that is blocked on another
    // thread notice it.
    process_->stopping = true;
    k.changed();
}

int Peer::close(handle_t h) const {
    Scope s = bind();
    return trusty::close(h);
}

std::vector<std::string> Peer::log_lines() const { return lines_of(*process_); }
void Peer::clear_log() const { clear_lines_of(*process_); }

// ---- App ----

struct App::Runner {
    std::thread thread;
    int result = 0;
    bool joined = false;
};

App::App(AppSpec spec) : spec_(std::move(spec)), runner_(std::make_unique<Runner>()) {
    process_ = std::make_shared<Process>();
    process_->name = spec_.name;
    process_->uuid = spec_.uuid;
    process_->is_ta = true;
    process_->manifest = spec_.manifest;
    // Started last, since the thread uses process_ and spec_ at once. It captures this, so the
    // object must stay in place until the join.
    runner_->thread = std::thread([this] {
        set_current(process_.get());
        int rc = spec_.entry ? spec_.entry() : ERR_NOT_VALID;
        run_exit_hooks(*process_);
        set_current(nullptr);
        Kernel &k = kernel();
        std::lock_guard lock(k.m);
        // Result, release and exited happen under one lock, so whoever sees exited also finds the
        // process's handles released.
        runner_->result = rc;
        release_process(*process_);
        process_->exited = true;
        k.changed();
    });
}

App::~App() { stop(); }

// Returns when the entry function has ended. Further calls skip the join and return the stored
// result.
int App::join() {
    if (!runner_->joined) {
        runner_->thread.join();
        runner_->joined = true;
    }
    return runner_->result;
}

int App::stop() {
    {
        Kernel &k = kernel();
        std::lock_guard lock(k.m);
        process_->stopping = true;
        k.changed();
    }
    // Joined with the lock released: the ending thread needs it to record its exit, so holding it
    // here would deadlock.
    return join();
}

namespace {

// Being blocked is not enough. If the awaited event has come but the thread has not woken yet,
// blocked_on() is true and the process still counts as busy. Call with the kernel lock held.
bool idle(const Process *p) { return p->exited || (p->blocked_on && !p->blocked_on()); }

}  // namespace

bool App::wait_idle() const { return trusty_sim::wait_idle({process_.get()}); }

// False means that all have settled, but at least one of them by exiting.
bool wait_idle(std::initializer_list<const Process *> identities) {
    Kernel &k = kernel();
    std::unique_lock lock(k.m);
    k.cv.wait(lock, [&] { return std::all_of(identities.begin(), identities.end(), idle); });
    return std::none_of(identities.begin(), identities.end(), [](const Process *p) { return p->exited; });
}

// Here an exited process counts as settled and does not spoil the result; false means the timeout
// passed.
bool wait_idle_for(std::span<const Process *const> identities, std::chrono::milliseconds timeout) {
    Kernel &k = kernel();
    std::unique_lock lock(k.m);
    return k.cv.wait_for(lock, timeout, [&] { return std::all_of(identities.begin(), identities.end(), idle); });
}

bool App::running() const {
    std::lock_guard lock(kernel().m);
    return !process_->exited;
}

std::vector<std::string> App::log_lines() const { return lines_of(*process_); }

std::string App::log_text() const {
    std::string text;
    for (const std::string &l : lines_of(*process_)) {
        text += l;
        text += '\n';
    }
    return text;
}

void App::clear_log() const { clear_lines_of(*process_); }

}  // namespace trusty_sim
