// Ports, channels, messages and handle sets.
#include <algorithm>
#include <cstring>

#include "kernel_impl.h"
#include "trusty_sim/faults.h"
#include "trusty_sim/port_acl.h"

namespace trusty_sim {
namespace {

// Processes create and connect to named ports, exchange queued messages over pairs of channel
// ends, and wait on single handles or handle sets. A connection queues the server's end on the
// port until accept takes it, while a connection to a kernel service is complete at once. Sending
// appends to the peer's queue; the reader then goes through get_msg, read_msg and put_msg in that
// order, and the message fills its queue slot until the last of them. The calls share the kernel's
// tables under its single mutex, and changes that may end a wait are announced with changed().
bool admits(const Port &port, const Process &p) {
    if (p.is_ta ? !(port.flags & IPC_PORT_ALLOW_TA_CONNECT) : !(port.flags & IPC_PORT_ALLOW_NS_CONNECT)) {
        return false;
    }
    if (!port.restrict_uuids || !p.is_ta) {
        return true;
    }
    return std::any_of(port.allowed.begin(), port.allowed.end(),
                       [&](const uuid_t &u) { return uuid_equal(u, p.uuid); });
}

// Adds up the buffer lengths: for send_msg this is the size of the message, for read_msg the room
// the reader offers. With num_iov 0 the array is not touched and the sum is 0.
size_t msg_length(const ipc_msg *msg) {
    size_t len = 0;
    for (uint32_t i = 0; i < msg->num_iov; ++i) {
        len += msg->iov[i].iov_len;
    }
    return len;
}

// Null both for an unknown handle and for one that names another kind of object, so callers need
// one check for ERR_BAD_HANDLE.
std::shared_ptr<Channel> channel_of(Process &p, handle_t h) { return std::dynamic_pointer_cast<Channel>(lookup(p, h)); }

// Finds a message only after get_msg has handed out its id. An id guessed ahead of get_msg is
// refused, which keeps the get, read, put order.
Message *find_message(Channel &ch, uint32_t id) {
    for (Message &m : ch.queue) {
        if (m.id == id && m.retrieved) {
            return &m;
        }
    }
    return nullptr;
}

uint32_t events_of(Process &p, handle_t h, const std::shared_ptr<Object> &obj, uevent *out);

// Looks for one ready entry, starting at set.next and wrapping round. With three entries and next
// at 2 the scan goes 2, 0, 1; if entry 0 is ready, next becomes 1 and the following scan starts
// there. An empty set never reaches the modulo.
bool hset_ready(Process &p, HandleSet &set, uevent *out) {
    size_t n = set.entries.size();
    for (size_t i = 0; i < n; ++i) {
        // The modulo is also what keeps next valid after it was set to n, or after entries were
        // removed from the set.
        size_t idx = (set.next + i) % n;
        HandleSet::Entry &e = set.entries[idx];
        // Entries hold weak references, so a set does not keep its members alive; one whose object
        // is gone is passed over.
        auto obj = e.obj.lock();
        if (!obj) {
            continue;
        }
        // A hang-up is reported even if the entry's mask did not ask for it.
        uint32_t ev = obj->events() & (e.mask | IPC_HANDLE_POLL_HUP);
        if (ev != 0) {
            // Only a scan that delivers the event moves the starting point. A mere readiness check
            // passes null and leaves the turn order as it was.
            if (out != nullptr) {
                *out = uevent{e.handle, ev, e.cookie};
                set.next = idx + 1;
            }
            return true;
        }
    }
    (void)p;
    return false;
}

// Common start of read_msg and send_msg: the caller, a well-formed message record, and the fault
// to apply (a failing one is returned at once; a short one is left to the call).
int begin_msg_call(const char *call, Op op, const ipc_msg *msg, Process **p, std::optional<Fault> *f) {
    *p = caller(call);
    if (*p == nullptr) {
        return ERR_BAD_STATE;
    }
    // A null array is accepted as long as its count is 0, so a message may consist of handles
    // alone or of data alone.
    if (msg == nullptr || (msg->num_iov != 0 && msg->iov == nullptr) ||
        (msg->num_handles != 0 && msg->handles == nullptr)) {
        return ERR_INVALID_ARGS;
    }
    *f = take_fault(op);
    // A fault with short_by set is not an error here: it stays in *f, and the caller cuts the
    // transfer by that many bytes.
    return (*f && (*f)->short_by == 0) ? (*f)->code : NO_ERROR;
}

// For a handle set the result is just 1 or 0, and the member's event bits go into *out. For other
// objects the result is the event bits themselves, and the cookie is the one set_cookie stored
// with the handle, whereas a set reports the cookie given to handle_set_ctrl.
uint32_t events_of(Process &p, handle_t h, const std::shared_ptr<Object> &obj, uevent *out) {
    if (auto set = std::dynamic_pointer_cast<HandleSet>(obj)) {
        return hset_ready(p, *set, out) ? 1 : 0;
    }
    uint32_t ev = obj->events();
    if (ev != 0 && out != nullptr) {
        *out = uevent{h, ev, p.handles[h].cookie};
    }
    return ev;
}

}  // namespace
}  // namespace trusty_sim

namespace trusty {

using namespace trusty_sim;

handle_t port_create(const char *path, uint32_t num_recv_bufs, size_t recv_buf_size, uint32_t flags) {
    Process *p = caller("port_create");
    if (p == nullptr) {
        return ERR_BAD_STATE;
    }
    if (auto f = take_fault(Op::port_create, path)) {
        return f->code;
    }
    if (path == nullptr || num_recv_bufs == 0 || recv_buf_size == 0) {
        return ERR_INVALID_ARGS;
    }
    Kernel &k = kernel();
    std::lock_guard lock(k.m);
    // Kernel services and ports share one name space, so a process cannot take the name of a
    // service.
    if (k.ports.count(path) != 0 || k.services.count(path) != 0) {
        return ERR_ALREADY_EXISTS;
    }
    auto port = std::make_shared<Port>();
    port->name = path;
    port->queue_len = num_recv_bufs;
    port->max_msg = recv_buf_size;
    port->flags = flags;
    k.ports[path] = port;
    handle_t h = install(*p, port);
    // Wakes callers of connect that are blocked waiting for this port to appear.
    k.changed();
    return h;
}

// Returns as soon as the connection is queued, without waiting for the server to accept it. The
// client may send already: the messages wait in the server end's queue, within the port's limits.
handle_t connect(const char *path, uint32_t flags) {
    Process *p = caller("connect");
    if (p == nullptr) {
        return ERR_BAD_STATE;
    }
    if (path == nullptr) {
        return ERR_INVALID_ARGS;
    }
    if (auto f = take_fault(Op::connect, path)) {
        return f->code;
    }
    Kernel &k = kernel();
    std::unique_lock lock(k.m);
    auto svc = k.services.find(path);
    // Services are looked up before ports and involve no pending queue or admission check.
    if (svc != k.services.end()) {
        auto client = std::make_shared<Channel>();
        auto server = std::make_shared<Channel>();
        server->service = svc->second;
        server->remote = p->uuid;
        client->peer = server;
        server->peer = client;
        // The peer links are weak and no handle table holds the kernel's end, so without this
        // strong reference it would vanish when connect returns.
        client->service_end = server;
        return install(*p, client);
    }
    auto present = [&] { return k.ports.count(path) != 0; };
    if (!present()) {
        if (!(flags & IPC_CONNECT_WAIT_FOR_PORT)) {
            return ERR_NOT_FOUND;
        }
        // block gives up the lock while it waits, so the port is looked up only afterwards, under
        // the lock again; the predicate has just held, so the lookup finds an existing entry.
        if (block(lock, *p, present) != BlockResult::ready) {
            return ERR_CANCELLED;
        }
    }
    std::shared_ptr<Port> port = k.ports[path];
    if (!admits(*port, *p)) {
        return ERR_ACCESS_DENIED;
    }
    auto client = std::make_shared<Channel>();
    auto server = std::make_shared<Channel>();
    // Both ends take their limits from the port, so what its creator chose binds the messages in
    // either direction.
    client->queue_len = server->queue_len = port->queue_len;
    client->max_msg = server->max_msg = port->max_msg;
    server->remote = p->uuid;
    client->peer = server;
    server->peer = client;
    // The pending queue owns the server end until accept moves it into a handle table.
    port->pending.push_back(server);
    handle_t h = install(*p, client);
    k.changed();
    return h;
}

// Takes the oldest pending connection, so clients are served in the order they connected. It does
// not block: with nothing pending it returns ERR_NO_MSG, and the server is expected to wait on the
// port first.
handle_t accept(handle_t port_handle, struct uuid *peer_uuid) {
    Process *p = nullptr;
    if (int rc = begin_call("accept", Op::accept, true, &p); rc != NO_ERROR) {
        return rc;
    }
    Kernel &k = kernel();
    std::lock_guard lock(k.m);
    auto port = std::dynamic_pointer_cast<Port>(lookup(*p, port_handle));
    if (!port) {
        return ERR_BAD_HANDLE;
    }
    if (port->pending.empty()) {
        return ERR_NO_MSG;
    }
    auto end = port->pending.front();
    port->pending.pop_front();
    if (peer_uuid != nullptr) {
        *peer_uuid = end->remote;
    }
    handle_t h = install(*p, end);
    k.changed();
    return h;
}

int close(handle_t handle) {
    Process *p = caller("close");
    if (p == nullptr) {
        return ERR_BAD_STATE;
    }
    Kernel &k = kernel();
    std::lock_guard lock(k.m);
    auto it = p->handles.find(handle);
    if (it == p->handles.end()) {
        return ERR_BAD_HANDLE;
    }
    // This copy keeps the object alive past the erase, as the table entry may have held the last
    // reference and unref still needs the object.
    auto obj = it->second.obj;
    p->handles.erase(it);
    // A closed handle leaves every handle set of its owner.
    for (auto &[h, entry] : p->handles) {
        if (auto set = std::dynamic_pointer_cast<HandleSet>(entry.obj)) {
            std::erase_if(set->entries, [&](const HandleSet::Entry &e) { return e.handle == handle; });
        }
    }
    unref(*obj);
    k.changed();
    return NO_ERROR;
}

// The cookie belongs to this handle in the caller's table, not to the object, so another handle to
// the same object has its own.
int set_cookie(handle_t handle, void *cookie) {
    Process *p = caller("set_cookie");
    if (p == nullptr) {
        return ERR_BAD_STATE;
    }
    std::lock_guard lock(kernel().m);
    auto it = p->handles.find(handle);
    if (it == p->handles.end()) {
        return ERR_BAD_HANDLE;
    }
    it->second.cookie = cookie;
    return NO_ERROR;
}

handle_t handle_set_create(void) {
    Process *p = nullptr;
    if (int rc = begin_call("handle_set_create", Op::handle_set_create, true, &p); rc != NO_ERROR) {
        return rc;
    }
    std::lock_guard lock(kernel().m);
    return install(*p, std::make_shared<HandleSet>());
}

int handle_set_ctrl(handle_t handle_set, uint32_t cmd, struct uevent *evt) {
    Process *p = caller("handle_set_ctrl");
    if (p == nullptr) {
        return ERR_BAD_STATE;
    }
    if (evt == nullptr) {
        return ERR_INVALID_ARGS;
    }
    Kernel &k = kernel();
    std::lock_guard lock(k.m);
    auto set = std::dynamic_pointer_cast<HandleSet>(lookup(*p, handle_set));
    auto obj = lookup(*p, evt->handle);
    // Both handles must be open in the caller's table, also for HSET_DEL and HSET_MOD, and a set
    // cannot be made a member of itself.
    if (!set || !obj || obj == set) {
        return ERR_BAD_HANDLE;
    }
    auto it = std::find_if(set->entries.begin(), set->entries.end(),
                           [&](const HandleSet::Entry &e) { return e.handle == evt->handle; });
    switch (cmd) {
    case HSET_ADD:
        if (it != set->entries.end()) {
            return ERR_ALREADY_EXISTS;
        }
        set->entries.push_back(HandleSet::Entry{evt->handle, obj, evt->event, evt->cookie});
        break;
    case HSET_DEL:
        if (it == set->entries.end()) {
            return ERR_NOT_FOUND;
        }
        set->entries.erase(it);
        break;
    case HSET_MOD:
        if (it == set->entries.end()) {
            return ERR_NOT_FOUND;
        }
        it->mask = evt->event;
        it->cookie = evt->cookie;
        break;
    default:
        return ERR_INVALID_ARGS;
    }
    // A new entry or a wider mask can make a waiting set ready at once, so waiters have to look
    // again.
    k.changed();
    return NO_ERROR;
}

// Blocks until the object, or a member of the set, has an event. Events are not consumed by
// waiting: the same one is reported again until the caller deals with its cause, for instance by
// accepting the connection.
int wait(handle_t handle, struct uevent *event, uint32_t timeout_msecs) {
    Process *p = nullptr;
    if (int rc = begin_call("wait", Op::wait, event != nullptr, &p); rc != NO_ERROR) {
        return rc;
    }
    Kernel &k = kernel();
    std::unique_lock lock(k.m);
    auto obj = lookup(*p, handle);
    if (!obj) {
        return ERR_BAD_HANDLE;
    }
    // The predicate passes null for the event, so repeated wake-ups do not advance a set's turn
    // order.
    switch (block(
        lock, *p, [&] { return events_of(*p, handle, obj, nullptr) != 0; }, timeout_msecs)) {
    case BlockResult::stopped:
        return ERR_CANCELLED;
    case BlockResult::timed_out:
        return ERR_TIMED_OUT;
    case BlockResult::ready:
        break;
    }
    // The lock has been held since the predicate was true, so the event is still there to be
    // filled in, and only now does a set move on to its next entry.
    events_of(*p, handle, obj, event);
    return NO_ERROR;
}

// Hands out the oldest message not yet retrieved and marks it. It stays in the queue, so a second
// call before put_msg gives the next message, not the same one.
int get_msg(handle_t handle, struct ipc_msg_info *msg_info) {
    Process *p = nullptr;
    if (int rc = begin_call("get_msg", Op::get_msg, msg_info != nullptr, &p); rc != NO_ERROR) {
        return rc;
    }
    Kernel &k = kernel();
    std::lock_guard lock(k.m);
    auto ch = channel_of(*p, handle);
    if (!ch) {
        return ERR_BAD_HANDLE;
    }
    for (Message &m : ch->queue) {
        if (!m.retrieved) {
            m.retrieved = true;
            *msg_info = ipc_msg_info{m.data.size(), m.id, static_cast<uint32_t>(m.handles.size())};
            k.changed();
            return NO_ERROR;
        }
    }
    // The queue is searched before the hang-up is considered, so messages that arrived before the
    // peer closed can still be read.
    return ch->peer_closed ? ERR_CHANNEL_CLOSED : ERR_NO_MSG;
}

// Copies from offset into the reader's buffers in turn and returns the bytes copied. For a 16-byte
// message at offset 8 with buffers of 4 and 12 bytes, avail is 8 and the buffers receive 4 and 4.
// The message stays, so it can be read again or in pieces.
ssize_t read_msg(handle_t handle, uint32_t msg_id, uint32_t offset, struct ipc_msg *msg) {
    Process *p = nullptr;
    std::optional<Fault> f;
    if (int rc = begin_msg_call("read_msg", Op::read_msg, msg, &p, &f); rc != NO_ERROR) {
        return rc;
    }
    Kernel &k = kernel();
    std::lock_guard lock(k.m);
    auto ch = channel_of(*p, handle);
    if (!ch) {
        return ERR_BAD_HANDLE;
    }
    Message *m = find_message(*ch, msg_id);
    // An offset equal to the length is allowed and reads 0 bytes; beyond it the subtraction below
    // would wrap.
    if (m == nullptr || offset > m->data.size()) {
        return ERR_INVALID_ARGS;
    }
    size_t avail = m->data.size() - offset;
    size_t want = std::min(avail, msg_length(msg));
    if (f) {
        // The minimum stops the unsigned count from wrapping when the fault asks for more than
        // there is to cut.
        want -= std::min<size_t>(want, f->short_by);
    }
    size_t done = 0;
    for (uint32_t i = 0; i < msg->num_iov && done < want; ++i) {
        size_t n = std::min(want - done, msg->iov[i].iov_len);
        std::memcpy(msg->iov[i].iov_base, m->data.data() + offset + done, n);
        done += n;
    }
    // Handles move to the reader only once, however often the message is read.
    uint32_t nh = std::min<uint32_t>(msg->num_handles, static_cast<uint32_t>(m->handles.size()));
    // The reader's handle is installed before the message gives up its own reference, so the
    // object is not treated as closed in between.
    for (uint32_t i = 0; i < nh; ++i) {
        msg->handles[i] = install(*p, m->handles[i]);
        unref(*m->handles[i]);
    }
    // Handles that did not fit the reader's array stay attached for a later read; put_msg drops
    // those never taken.
    m->handles.erase(m->handles.begin(), m->handles.begin() + nh);
    return static_cast<ssize_t>(done);
}

// Ends the reader's use of a message and frees its queue slot. On a port made with one receive
// buffer, a sender gets ERR_NOT_ENOUGH_BUFFER until this call.
int put_msg(handle_t handle, uint32_t msg_id) {
    Process *p = nullptr;
    if (int rc = begin_call("put_msg", Op::put_msg, true, &p); rc != NO_ERROR) {
        return rc;
    }
    Kernel &k = kernel();
    std::lock_guard lock(k.m);
    auto ch = channel_of(*p, handle);
    if (!ch) {
        return ERR_BAD_HANDLE;
    }
    auto it = std::find_if(ch->queue.begin(), ch->queue.end(),
                           [&](const Message &m) { return m.id == msg_id && m.retrieved; });
    if (it == ch->queue.end()) {
        return ERR_INVALID_ARGS;
    }
    for (auto &h : it->handles) {
        unref(*h);
    }
    ch->queue.erase(it);
    k.changed();
    return NO_ERROR;
}

namespace {

// Numbers the message from the receiving end's own counter, so ids are unique per end, not across
// the channel. It checks no limits, and expects the caller to hold the kernel lock and to pass
// handles that already carry a reference each.
void deliver(Channel &to, std::vector<uint8_t> data, std::vector<std::shared_ptr<Object>> handles) {
    Message m;
    m.id = to.next_id++;
    m.data = std::move(data);
    m.handles = std::move(handles);
    to.queue.push_back(std::move(m));
}

}  // namespace

// Queues the message or fails without blocking; a full queue is an error the sender must handle.
// The sender keeps its own handles open, as the message takes references of its own.
ssize_t send_msg(handle_t handle, struct ipc_msg *msg) {
    Process *p = nullptr;
    std::optional<Fault> f;
    if (int rc = begin_msg_call("send_msg", Op::send_msg, msg, &p, &f); rc != NO_ERROR) {
        return rc;
    }
    Kernel &k = kernel();
    std::lock_guard lock(k.m);
    auto ch = channel_of(*p, handle);
    if (!ch) {
        return ERR_BAD_HANDLE;
    }
    auto peer = ch->peer.lock();
    if (ch->peer_closed || !peer || peer->closed) {
        return ERR_CHANNEL_CLOSED;
    }
    size_t len = msg_length(msg);
    // Size and queue limits are those of the receiving end, and the full length is checked even
    // when a fault will shorten the message. A kernel service has no queue to fill, so they do not
    // apply to it.
    if (!peer->service && len > peer->max_msg) {
        return ERR_TOO_BIG;
    }
    if (!peer->service && peer->queue.size() >= peer->queue_len) {
        return ERR_NOT_ENOUGH_BUFFER;
    }
    std::vector<std::shared_ptr<Object>> handles;
    for (uint32_t i = 0; i < msg->num_handles; ++i) {
        auto obj = lookup(*p, msg->handles[i]);
        if (!obj) {
            // A bad handle in the middle of the array must not leave the earlier ones with
            // references that no message owns.
            for (auto &h : handles) {
                unref(*h);
            }
            return ERR_BAD_HANDLE;
        }
        ref(*obj);
        handles.push_back(std::move(obj));
    }
    std::vector<uint8_t> data;
    data.reserve(len);
    for (uint32_t i = 0; i < msg->num_iov; ++i) {
        auto *b = static_cast<const uint8_t *>(msg->iov[i].iov_base);
        data.insert(data.end(), b, b + msg->iov[i].iov_len);
    }
    if (f) {
        // Receiver and return value both see the shortened length: 10 bytes with short_by 4 arrive
        // as 6, and the call returns 6.
        data.resize(len - std::min<size_t>(len, f->short_by));
    }
    ssize_t sent = static_cast<ssize_t>(data.size());
    if (peer->service) {
        // The kernel answers at once, on the caller's thread.
        std::optional<std::vector<uint8_t>> reply = peer->service->answer(data, handles);
        // The service had the handles for the length of its answer only, so the references taken
        // for the message end here.
        for (auto &h : handles) {
            unref(*h);
        }
        if (reply) {
            // The reply goes into the caller's own queue, ready for get_msg as soon as send_msg
            // returns.
            deliver(*ch, std::move(*reply), {});
        } else {
            // A service that gives no reply ends the connection, which the client sees as a
            // hang-up.
            shutdown_end(*peer);
        }
    } else {
        deliver(*peer, std::move(data), std::move(handles));
    }
    k.changed();
    return sent;
}

}  // namespace trusty

namespace trusty_sim {

// Limits which applications connect admits from now on; connections already pending are not
// checked again. The identities are copied, and further calls add to the list. A uuid_num of 0 on
// a fresh port shuts out every application, while normal-world clients are governed by the port
// flags alone.
int restrict_port(handle_t port_handle, const struct uuid *const *uuids, uint32_t uuid_num) {
    Process *p = caller("restrict_port");
    if (p == nullptr) {
        return ERR_BAD_STATE;
    }
    std::lock_guard lock(kernel().m);
    auto port = std::dynamic_pointer_cast<Port>(lookup(*p, port_handle));
    if (!port || uuids == nullptr) {
        return ERR_INVALID_ARGS;
    }
    port->restrict_uuids = true;
    for (uint32_t i = 0; i < uuid_num; ++i) {
        port->allowed.push_back(*uuids[i]);
    }
    return NO_ERROR;
}

// Tells whether the server end has left the pending queues. A kernel service's end is never put in
// one, so such a connection counts as accepted from the start; a bad handle or a vanished peer
// gives false.
bool connection_accepted(handle_t chan) {
    Process *p = caller("connection_accepted");
    if (p == nullptr) {
        return false;
    }
    Kernel &k = kernel();
    std::lock_guard lock(k.m);
    std::shared_ptr<Channel> client = channel_of(*p, chan);
    std::shared_ptr<Channel> server = client ? client->peer.lock() : nullptr;
    if (!server) {
        return false;
    }
    return std::none_of(k.ports.begin(), k.ports.end(), [&](const auto &port) {
        return std::find(port.second->pending.begin(), port.second->pending.end(), server) !=
               port.second->pending.end();
    });
}

}  // namespace trusty_sim
