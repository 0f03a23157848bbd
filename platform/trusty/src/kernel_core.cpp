// Handles, blocking and the life of an identity's resources.
#include <chrono>
#include <cstdio>

#include "kernel_impl.h"
#include "trusty_sim/app_exit.h"

namespace trusty_sim {

namespace {
// Set per thread through set_current; a thread that never did so reads null here, and begin_call
// refuses its calls with ERR_BAD_STATE.
thread_local Process *t_current = nullptr;
}

Kernel &kernel() {
    // Never destroyed: an application may end the process with exit() while other threads wait
    // on the condition variable, and destroying a condition variable with waiters blocks.
    static Kernel *k = new Kernel;
    return *k;
}

Process *current() { return t_current; }
void set_current(Process *p) { t_current = p; }

Process *caller(const char *call) {
    Process *p = t_current;
    if (p == nullptr) {
        std::fprintf(stderr, "trusty_sim: %s called from a thread with no Trusty identity\n", call);
    }
    return p;
}

// The order matters: a call without an identity or with bad arguments returns before take_fault,
// so it does not ask for the injected failure.
int begin_call(const char *call, Op op, bool args_ok, Process **p) {
    *p = caller(call);
    if (*p == nullptr) {
        return ERR_BAD_STATE;
    }
    if (!args_ok) {
        return ERR_INVALID_ARGS;
    }
    auto f = take_fault(op);
    return f ? f->code : NO_ERROR;
}

void ref(Object &obj) { ++obj.handle_refs; }

// Counts handles, not owners: at zero the object is closed, though shared pointers may keep its
// memory. The caller must hold one of those across the call.
void unref(Object &obj) {
    if (--obj.handle_refs == 0) {
        obj.last_handle_closed();
    }
}

handle_t install(Process &p, std::shared_ptr<Object> obj) {
    handle_t h = p.next_handle++;
    // Must come before the move below, which leaves obj empty.
    ref(*obj);
    p.handles[h] = Process::HandleEntry{std::move(obj), nullptr};
    return h;
}

std::shared_ptr<Object> lookup(Process &p, handle_t h) {
    auto it = p.handles.find(h);
    return it == p.handles.end() ? nullptr : it->second.obj;
}

uint32_t Channel::events() const {
    uint32_t ev = 0;
    for (const Message &m : queue) {
        // Retrieved messages stay in the queue but no longer count as pending.
        if (!m.retrieved) {
            ev |= IPC_HANDLE_POLL_MSG;
            break;
        }
    }
    if (peer_closed) {
        ev |= IPC_HANDLE_POLL_HUP;
    }
    return ev;
}

void shutdown_end(Channel &end) {
    if (end.closed) {
        return;
    }
    // Set before any handle is dropped: an unref below can close further channels and lead back to
    // this end, where the early return stops the recursion.
    end.closed = true;
    if (auto peer = end.peer.lock()) {
        peer->peer_closed = true;
    }
    std::deque<Message> dropped;
    dropped.swap(end.queue);
    for (Message &m : dropped) {
        for (auto &h : m.handles) {
            unref(*h);
        }
    }
    end.service_end.reset();
}

void Channel::last_handle_closed() { shutdown_end(*this); }

void Port::last_handle_closed() {
    closed = true;
    Kernel &k = kernel();
    auto it = k.ports.find(name);
    // The name may belong to another port by now, so the entry goes only if it is this one.
    if (it != k.ports.end() && it->second.get() == this) {
        k.ports.erase(it);
    }
    for (auto &end : pending) {
        shutdown_end(*end);
    }
    pending.clear();
}

BlockResult block(std::unique_lock<std::mutex> &lock, Process &p, const std::function<bool()> &pred,
                  uint32_t timeout_ms) {
    Kernel &k = kernel();
    // Tested before anything else, so a ready call succeeds even with a timeout of 0 or while the
    // process is stopping.
    if (pred()) {
        return BlockResult::ready;
    }
    if (timeout_ms == 0) {
        return BlockResult::timed_out;
    }
    p.blocked_on = pred;
    k.changed();  // someone may be waiting for this identity to go idle
    auto done = [&] { return p.stopping || pred(); };
    bool woke = true;
    if (timeout_ms == INFINITE_TIME) {
        k.cv.wait(lock, done);
    } else {
        woke = k.cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), done);
    }
    p.blocked_on = nullptr;
    // Ready wins over stopping when both hold. Otherwise a true woke can only mean stopping, since
    // done() held without pred().
    if (pred()) {
        return BlockResult::ready;
    }
    return woke ? BlockResult::stopped : BlockResult::timed_out;
}

int at_app_exit(void (*fn)(void *), void *arg) {
    Process *p = caller("at_app_exit");
    if (p == nullptr) {
        return ERR_BAD_STATE;
    }
    std::lock_guard lock(kernel().m);
    p->exit_hooks.emplace_back(fn, arg);
    return NO_ERROR;
}

void run_exit_hooks(Process &p) {
    std::vector<std::pair<void (*)(void *), void *>> hooks;
    {
        std::lock_guard lock(kernel().m);
        // Taken out under the lock and run without it, because a hook may itself make calls that
        // lock the mutex. A hook added meanwhile lands in the emptied list and is not run by this
        // pass.
        hooks.swap(p.exit_hooks);
    }
    // Last registered runs first, as with atexit.
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
        it->first(it->second);
    }
}

void release_process(Process &p) {
    // The table is emptied before the closes run, so they never meet a half-released one.
    auto handles = std::move(p.handles);
    p.handles.clear();
    for (auto &[h, entry] : handles) {
        unref(*entry.obj);
    }
    auto mappings = std::move(p.mappings);
    p.mappings.clear();
    for (auto &[base, m] : mappings) {
        release_mapping(m);
    }
    kernel().changed();
}

}  // namespace trusty_sim
