// The kernel services, answering in the kernel on the caller's thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "kernel_impl.h"
#include "trusty_sim/kernel_services.h"
#include "trusty_sim/smc_handler.h"

namespace trusty_sim {
namespace {

using Bytes = std::vector<uint8_t>;
using kservices::Service;

// Appends the value's bytes in memory order, so uint32_t 2 becomes 02 00 00 00.
template <class T>
void put(Bytes &b, T v) {
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof v);  // hosts and device are little-endian
    b.insert(b.end(), raw, raw + sizeof v);
}

// Does no bounds check: callers test the request's size first. The copy also allows offsets that
// are not aligned for T.
template <class T>
T get(const Bytes &b, size_t off) {
    T v{};
    std::memcpy(&v, b.data() + off, sizeof v);
    return v;
}

// What every service shares: its log of requests and the scripted answers.
struct ScriptedService : KernelService {
    std::vector<kservices::Request> seen;
    // Each entry answers one request, oldest first; an empty optional stands for no reply at all.
    std::deque<std::optional<Bytes>> script;

    std::optional<Bytes> answer(const Bytes &req, const std::vector<std::shared_ptr<Object>> &handles) override {
        // Logged before the script is consulted, so scripted requests show up too. Only the number
        // of handles is kept, so the log keeps no object alive.
        seen.push_back(kservices::Request{req, handles.size()});
        if (!script.empty()) {
            std::optional<Bytes> r;
            r.swap(script.front());
            script.pop_front();
            return r;
        }
        return serve(req, handles);
    }
    virtual std::optional<Bytes> serve(const Bytes &req, const std::vector<std::shared_ptr<Object>> &handles) = 0;
    void clear() override {
        seen.clear();
        script.clear();
        clear_state();
    }
    virtual void clear_state() = 0;
};

// Knows the wire of a secure monitor call, not what any call does: each call goes to the handler
// attached for its function id.
struct SmcService : ScriptedService {
    // Raw pointers, not owned: a handler must outlive its entries, which go with
    // detach_smc_handler or a clear.
    std::map<uint64_t, SmcHandler *> handlers;

    const char *port() const override { return "com.android.trusty.kernel.smc"; }

    std::optional<Bytes> serve(const Bytes &req, const std::vector<std::shared_ptr<Object>> &) override {
        // Stays the answer when the size is wrong or no handler is attached, so the client still
        // gets a full reply.
        SmcReply words = {kSmcUnknown, 0, 0, 0};
        // Four 64-bit words, 32 bytes: the function id at 0 and the arguments at 8, 16 and 24.
        if (req.size() == sizeof(uint64_t) * 4) {
            SmcCall call{get<uint64_t>(req, 0),
                         {get<uint64_t>(req, 8), get<uint64_t>(req, 16), get<uint64_t>(req, 24)}};
            auto it = handlers.find(call.function_id);
            if (it != handlers.end()) {
                // Runs with the kernel lock held, so a handler must not call anything that takes
                // it, such as attach_smc_handler.
                words = it->second->call(call);
            }
        }
        Bytes reply;
        for (uint64_t v : words) {
            put(reply, v);
        }
        return reply;
    }
    void clear_state() override { handlers.clear(); }
};

constexpr uint32_t kCdtGetFlag = 2;

struct CdtService : ScriptedService {
    std::map<uint32_t, uint64_t> flags;
    // Forced outcomes by flag; an entry here hides the value in flags.
    std::map<uint32_t, int32_t> statuses;

    const char *port() const override { return "com.android.trusty.kernel.cdt"; }

    // The 8 bytes that open each reply built here: command, then status. Error replies consist of
    // nothing else.
    static Bytes header(uint32_t cmd, int32_t status) {
        Bytes b;
        put(b, cmd);
        put(b, status);
        return b;
    }

    std::optional<Bytes> serve(const Bytes &req, const std::vector<std::shared_ptr<Object>> &) override {
        // Too short for a command and the word after it, so no command is echoed and the reply
        // carries just 1.
        if (req.size() < 8) {
            return header(1, ERR_BAD_LEN);
        }
        uint32_t cmd = get<uint32_t>(req, 0);
        if (cmd != kCdtGetFlag) {
            // Replies echo the command with the lowest bit set: 2 comes back as 3.
            return header(cmd | 1, ERR_CMD_UNKNOWN);
        }
        // 8 bytes of header and a 4-byte flag number; the second header word is not looked at.
        if (req.size() != 12) {
            return header(cmd | 1, ERR_BAD_LEN);
        }
        uint32_t flag = get<uint32_t>(req, 8);
        // Checked ahead of flags, so a forced status wins even for a flag that has a value. The
        // reply is then the bare header, whatever the status.
        if (statuses.count(flag)) {
            return header(cmd | 1, statuses[flag]);
        }
        if (!flags.count(flag)) {
            return header(cmd | 1, ERR_NOT_FOUND);
        }
        Bytes b = header(cmd | 1, 0);
        put(b, flag);
        // Fills bytes 12 to 15, which puts the 64-bit value at offset 16 of a 24-byte reply.
        put(b, uint32_t{0});
        put(b, flags[flag]);
        return b;
    }
    void clear_state() override {
        flags.clear();
        statuses.clear();
    }
};

struct HandleProtService : ScriptedService {
    const char *port() const override { return "com.android.trusty.kernel.handle_prot"; }

    static Bytes header(int32_t status) {
        Bytes b;
        put(b, uint32_t{1});
        put(b, status);
        return b;
    }

    std::optional<Bytes> serve(const Bytes &req, const std::vector<std::shared_ptr<Object>> &handles) override {
        if (req.size() != 4 || handles.size() != 1) {
            return header(ERR_INVALID_ARGS);
        }
        std::shared_ptr<MemObj> mo = std::dynamic_pointer_cast<MemObj>(handles[0]);
        // The handle may be the memory object or a reference to it; attributes are kept on the
        // object, so both give the same answer.
        if (auto ref = std::dynamic_pointer_cast<MemRef>(handles[0])) {
            mo = ref->obj;
        }
        if (!mo) {
            return header(ERR_BAD_HANDLE);
        }
        auto it = mo->attrs.find(get<uint32_t>(req, 0));
        if (it == mo->attrs.end()) {
            return header(ERR_NOT_FOUND);
        }
        Bytes b = header(0);
        // At most 4 bytes of the attribute follow the header: a 6-byte one gives a 12-byte reply,
        // a 2-byte one a 10-byte reply.
        b.insert(b.end(), it->second.begin(), it->second.begin() + std::min<size_t>(4, it->second.size()));
        return b;
    }
    // Attributes live on the memory objects, so there is nothing of its own to forget.
    void clear_state() override {}
};

// As long-lived as the kernel that refers to them, which stays through the process's exit.
SmcService &g_smc = *new SmcService;
CdtService &g_cdt = *new CdtService;
HandleProtService &g_prot = *new HandleProtService;

ScriptedService &service(Service s) {
    switch (s) {
    case Service::smc:
        return g_smc;
    case Service::cdt:
        return g_cdt;
    case Service::handle_prot:
        break;
    }
    return g_prot;
}

}  // namespace

// Takes no lock itself. Clearing first means that registering again also drops logs, scripts,
// handlers and flags left from before.
void register_kernel_services(Kernel &k) {
    for (ScriptedService *s : {static_cast<ScriptedService *>(&g_smc), static_cast<ScriptedService *>(&g_cdt),
                               static_cast<ScriptedService *>(&g_prot)}) {
        s->clear();
        k.services[s->port()] = s;
    }
}

namespace kservices {

// Returns a copy made under the lock, so later requests do not change it.
std::vector<Request> requests(Service s) {
    std::lock_guard lock(kernel().m);
    return service(s).seen;
}

// An empty reply still counts as a reply, unlike script_hangup.
void script_reply(Service s, std::vector<uint8_t> reply) {
    std::lock_guard lock(kernel().m);
    service(s).script.emplace_back(std::move(reply));
}

// Uses up one request: it is logged, but serve() does not run for it.
void script_hangup(Service s) {
    std::lock_guard lock(kernel().m);
    service(s).script.emplace_back(std::nullopt);
}

void set_flag(uint32_t flag, uint64_t value) {
    std::lock_guard lock(kernel().m);
    g_cdt.flags[flag] = value;
    // A forced status would otherwise go on hiding the new value.
    g_cdt.statuses.erase(flag);
}

// Leaves a forced status in place, so such a flag keeps answering with it rather than
// ERR_NOT_FOUND.
void remove_flag(uint32_t flag) {
    std::lock_guard lock(kernel().m);
    g_cdt.flags.erase(flag);
}

void set_flag_status(uint32_t flag, int32_t status) {
    std::lock_guard lock(kernel().m);
    g_cdt.statuses[flag] = status;
}

// Reads the stored value only; a forced status does not show here.
std::optional<uint64_t> flag(uint32_t flag) {
    std::lock_guard lock(kernel().m);
    auto it = g_cdt.flags.find(flag);
    return it == g_cdt.flags.end() ? std::nullopt : std::optional<uint64_t>(it->second);
}

}  // namespace kservices

void attach_smc_handler(std::initializer_list<uint64_t> function_ids, SmcHandler *handler) {
    std::lock_guard lock(kernel().m);
    for (uint64_t id : function_ids) {
        // emplace never replaces an entry, so an id that is already attached, even to the same
        // handler, ends the process.
        if (!g_smc.handlers.emplace(id, handler).second) {
            std::fprintf(stderr, "trusty_sim: secure monitor call 0x%llx has a handler already\n",
                         static_cast<unsigned long long>(id));
            std::abort();
        }
    }
}

// Call before the handler is destroyed. Requests are answered under this same lock, so none is
// inside the handler once this returns.
void detach_smc_handler(SmcHandler *handler) {
    std::lock_guard lock(kernel().m);
    std::erase_if(g_smc.handlers, [&](const auto &entry) { return entry.second == handler; });
}

}  // namespace trusty_sim
