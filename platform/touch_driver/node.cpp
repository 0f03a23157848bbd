// The simulated touch driver: its nodes, the requests they answer and their control API.
#include "zvk_sim/node.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "node_internal.h"

namespace zvk_sim {
namespace {

using namespace requests;

// Answers stat, open, ioctl and close for simulated paths, and returns false for others so that
// the caller can go to the real call. An open ties a real descriptor to its path; an ioctl goes
// from descriptor to path to node, where answer() carries it out and passes raw transfers to the
// node's controller. The set-up functions change the same Registry under its one lock, so tests
// can arm faults between requests. An armed fault acts before the normal handling. reset() closes
// what is still open and brings back the default nodes.
const std::map<unsigned long, const char *> request_names = {
    {HW_RESET, "IOC_HW_RESET"},       {STD_PROBE, "IOC_STD_PROBE"},
    {SET_PID, "IOC_SET_PID"},         {ENABLE_IRQ, "IOC_ENABLE_IRQ"},
    {RAW_READ, "IOC_RAW_READ"},       {RAW_WRITE, "IOC_RAW_WRITE"},
    {GET_FRAME, "IOC_GET_FRAME"},     {SET_REPORT_TYPES, "IOC_SET_REPORT_TYPES"},
    {RPI_CONNECT, "IOC_RPI_CONNECT"}, {RPI_CONNECT_INFO, "IOC_RPI_CONNECT_INFO"},
};

// The ioctl argument is cast straight to this record, so the order and size of the fields must
// match what callers pass.
struct ioctl_record {
    uint32_t count;
    uint32_t capacity;
    void *data;
};

constexpr uint32_t connect_record_size = 20;
// This capacity in an RPI_CONNECT record asks for a disconnect; a connect carries the full record
// size there.
constexpr uint32_t disconnect_capacity = 2;
constexpr uint32_t report_table_size = 256;
constexpr uint32_t frame_header = 3;
// Words 2-4 of the bridge's connection record: its own, to be handed back unchanged.
constexpr uint32_t bridge_words[3] = {0x62726467, 0x00010002, 0x00000800};

// err is a positive errno value; answer() negates it, path_call puts it in errno as it is.
struct Fault {
    int err;
    Times times;
};

struct Node {
    NodeKind kind = NodeKind::touch_driver;
    std::shared_ptr<Controller> controller;
    // Set once the factory has been asked, so a node for which it gave no controller does not ask
    // again.
    bool default_tried = false;
    std::map<unsigned long, Fault> request_faults;
    std::set<uint32_t> refused_settings;
    std::optional<Fault> open_fault;
    std::optional<Fault> stat_fault;
    NodeStatus status;
    std::vector<std::string> log;
};

struct Registry {
    // Recursive because controllers and factories are called with it held, and may call back into
    // this API on the same thread.
    std::recursive_mutex lock;
    std::map<std::string, Node> nodes;
    // Holds the path and not a pointer to the node, so a descriptor stays usable when
    // register_node replaces the node behind it.
    std::map<int, std::string> descriptors;
    ControllerFactory default_factory;
    bool trace_checked = false;
    FILE *trace = nullptr;
};

// Zero means no override. It is outside the registry, so reading the process id takes no lock.
std::atomic<int> process_id_override{0};

// Throws away all nodes with their controllers, faults and logs, then builds the fixed set afresh.
void add_default_nodes(Registry &r) {
    r.nodes.clear();
    r.nodes["/dev/zvk0"].kind = NodeKind::touch_driver;
    r.nodes["/dev/zvk-i2c"].kind = NodeKind::bus_bridge;
    r.nodes["/dev/zvk-spi"].kind = NodeKind::bus_bridge;
    for (auto &[path, node] : r.nodes)
        node.status.exists = true;
}

// Never destroyed: descriptors may still be closed while the process exits.
Registry &registry() {
    static Registry *r = [] {
        auto *created = new Registry;
        add_default_nodes(*created);
        return created;
    }();
    return *r;
}

// Changes a node's set-up; a path that is no node is a mistake in the test.
template <typename Change>
void change_node(const std::string &path, Change change) {
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.nodes.find(path);
    if (it == r.nodes.end()) {
        std::fprintf(stderr, "zvk_sim: no simulated node %s\n", path.c_str());
        std::abort();
    }
    change(it->second);
}

// Takes the fault if one is armed; a once-fault is used up.
std::optional<int> take_fault(std::optional<Fault> &fault) {
    if (!fault)
        return std::nullopt;
    int err = fault->err;
    if (fault->times == Times::once)
        fault.reset();
    return err;
}

std::optional<int> take_request_fault(Node &node, unsigned long request) {
    auto it = node.request_faults.find(request);
    if (it == node.request_faults.end())
        return std::nullopt;
    // Copied first, because erasing the entry makes the iterator unusable.
    int err = it->second.err;
    if (it->second.times == Times::once)
        node.request_faults.erase(it);
    return err;
}

// An attached controller wins; otherwise the factory makes one at the first request that needs it.
// While no factory is set default_tried stays false, so one set later still gets its turn.
Controller *controller_of(Registry &r, const std::string &path, Node &node) {
    if (!node.controller && !node.default_tried && r.default_factory) {
        // Set before the call, so a factory that issues a request on this same node does not get
        // called again.
        node.default_tried = true;
        node.controller = r.default_factory(path);
    }
    return node.controller.get();
}

// Where a transfer goes: the node's controller, behind a bridge only once it is connected.
int transfer_controller(Registry &r, const std::string &path, Node &node, Controller **c) {
    // An unconnected bridge gives ENOTCONN even if it has a controller; a node without any
    // controller gives ENXIO.
    if (node.kind == NodeKind::bus_bridge && !node.status.bridge_connected)
        return -ENOTCONN;
    *c = controller_of(r, path, node);
    return *c ? 0 : -ENXIO;
}

// Two lower-case digits a byte, high half first: 0x5A becomes "5a".
std::string hex(const void *data, uint32_t len) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (uint32_t i = 0; i < len; i++) {
        uint8_t b = static_cast<const uint8_t *>(data)[i];
        out += digits[b >> 4];
        out += digits[b & 0xf];
    }
    return out;
}

// Logs the name, the result and any bytes, as in "IOC_RAW_WRITE 3 020000"; a failed request shows
// -1, not its errno. The node's log is kept whether or not a trace file is in use.
void trace(Registry &r, Node &node, unsigned long request, int result, const std::string &bytes) {
    std::string line;
    auto name = request_names.find(request);
    if (name != request_names.end()) {
        line = name->second;
    } else {
        char unknown[32];
        std::snprintf(unknown, sizeof unknown, "0x%lx", request);
        line = unknown;
    }
    line += " " + std::to_string(result);
    if (!bytes.empty())
        line += " " + bytes;
    node.log.push_back(line);

    if (!r.trace_checked) {
        // Marked before opening, so a file that cannot be opened gives one warning and not one per
        // request.
        r.trace_checked = true;
        const char *file = std::getenv("ZVK_SIM_TRACE");
        if (file && *file) {
            r.trace = std::fopen(file, "w");  // each run's trace on its own
            if (!r.trace)
                std::fprintf(stderr, "warning: cannot write trace file %s (ZVK_SIM_TRACE): %s\n", file,
                             std::strerror(errno));
        }
    }
    if (r.trace) {
        std::fprintf(r.trace, "%s\n", line.c_str());
        // Flushed after each line, so the trace reaches up to the last request even if the process
        // then crashes.
        std::fflush(r.trace);
    }
}

// A record the driver accepts: the expected count and capacity, and an object behind it.
bool record_ok(const ioctl_record *rec, uint32_t count, uint32_t capacity) {
    return rec && rec->count == count && rec->capacity == capacity && rec->data;
}

// Result of one request on a node: 0 or more, or -errno. bytes gets the wire bytes to trace.
int answer(Registry &r, const std::string &path, Node &node, unsigned long request, void *arg, std::string &bytes) {
    // Comes before the record is looked at, so a fault also hits malformed or unknown requests and
    // leaves the node's state alone.
    if (auto err = take_request_fault(node, request))
        return -*err;
    auto *rec = static_cast<ioctl_record *>(arg);
    bool bridge = node.kind == NodeKind::bus_bridge;

    switch (request) {
    case HW_RESET:
        if (Controller *c = controller_of(r, path, node))
            c->hw_reset();
        return 0;
    case STD_PROBE:
        return bridge ? -ENOTTY : 0;
    case SET_PID: {
        if (!record_ok(rec, sizeof(int32_t), sizeof(int32_t)))
            return -EINVAL;
        int32_t pid;
        // Copied out because the caller's buffer need not be aligned for the integer.
        std::memcpy(&pid, rec->data, sizeof pid);
        if (pid <= 0)
            return -EINVAL;
        node.status.registered_pid = pid;
        return 0;
    }
    case ENABLE_IRQ: {
        if (!record_ok(rec, sizeof(uint32_t), sizeof(uint32_t)))
            return -EINVAL;
        uint32_t value;
        std::memcpy(&value, rec->data, sizeof value);
        if (value > 1)
            return -EINVAL;
        node.status.irq_enabled = value == 1;
        // The status above is set even without a controller; with one, the switch is passed on to
        // it as well.
        if (Controller *c = controller_of(r, path, node))
            c->set_irq(value == 1);
        return 0;
    }
    case RAW_READ:
    case RAW_WRITE: {
        // A transfer of zero bytes may come without a buffer; any other needs one.
        if (!rec || rec->count != rec->capacity || (rec->count && !rec->data))
            return -EINVAL;
        Controller *c = nullptr;
        if (int err = transfer_controller(r, path, node, &c))
            return err;
        auto *data = static_cast<uint8_t *>(rec->data);
        int result = request == RAW_READ ? c->raw_read(data, rec->count) : c->raw_write(data, rec->count);
        // Taken after the call, so for a read these are the bytes the controller delivered. A
        // failed transfer leaves no bytes in the trace.
        if (result >= 0)
            bytes = hex(data, rec->count);
        return result;
    }
    case GET_FRAME: {
        // On entry count is fixed at 4 and capacity tells the buffer's size; on success count is
        // replaced by the number of bytes delivered.
        if (!rec || rec->count != 4 || rec->capacity < frame_header || !rec->data)
            return -EINVAL;
        Controller *c = nullptr;
        if (int err = transfer_controller(r, path, node, &c))
            return err;
        auto *buf = static_cast<uint8_t *>(rec->data);
        // Read before get_frame writes the frame over the same buffer. Low byte first: 0x2C, 0x01
        // is 300.
        uint16_t timeout = static_cast<uint16_t>(buf[0] | buf[1] << 8);
        int delivered = c->get_frame(buf, rec->capacity, timeout);
        if (delivered < 0)
            return delivered;
        rec->count = static_cast<uint32_t>(delivered);
        return 0;
    }
    case SET_REPORT_TYPES: {
        if (!record_ok(rec, report_table_size, report_table_size))
            return -EINVAL;
        Controller *c = controller_of(r, path, node);
        // Without a controller the table is accepted and goes nowhere.
        return c ? c->set_report_types(static_cast<uint8_t *>(rec->data), rec->count) : 0;
    }
    case RPI_CONNECT_INFO: {
        if (!bridge)
            return -ENOTTY;
        if (!record_ok(rec, connect_record_size, connect_record_size))
            return -EINVAL;
        // The first two words are left for the caller: to connect it sets word 0 to 1 and word 1
        // to the bus setting, and hands back the other three.
        uint32_t words[5] = {0, 0, bridge_words[0], bridge_words[1], bridge_words[2]};
        std::memcpy(rec->data, words, sizeof words);
        return 0;
    }
    case RPI_CONNECT: {
        if (!bridge)
            return -ENOTTY;
        if (!rec || rec->count != connect_record_size || !rec->data)
            return -EINVAL;
        uint32_t words[5];
        std::memcpy(words, rec->data, sizeof words);
        // A disconnect still needs count to be the full 20 bytes, since all five words are read
        // and must be zero. It succeeds on a bridge that is not connected too.
        if (rec->capacity == disconnect_capacity) {
            for (uint32_t w : words)
                if (w != 0)
                    return -EINVAL;
            node.status.bridge_connected = false;
            return 0;
        }
        if (rec->capacity != connect_record_size || words[0] != 1 ||
            std::memcmp(&words[2], bridge_words, sizeof bridge_words) != 0)
            return -EINVAL;
        // Checked before the status changes, so a refused setting leaves an earlier connection and
        // its setting in place.
        if (node.refused_settings.count(words[1]))
            return -EIO;
        node.status.bridge_connected = true;
        node.status.bus_setting = words[1];
        return 0;
    }
    default:
        return -ENOTTY;
    }
}

// A call by path: false when the path is no simulated node; else an armed fault fails it with -1
// and errno, or call gives the result.
template <typename Call>
bool path_call(const char *path, std::optional<Fault> Node::*fault, int *result, Call call) {
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.nodes.find(path);
    if (it == r.nodes.end())
        return false;
    // The fault replaces the call: no descriptor is opened and *st is not filled.
    if (auto err = take_fault(it->second.*fault)) {
        errno = *err;
        *result = -1;
        return true;
    }
    *result = call(r, it->second);
    return true;
}

}  // namespace

namespace detail {

bool node_stat(const char *path, struct stat *st, int *result) {
    return path_call(path, &Node::stat_fault, result, [&](Registry &, Node &) {
        // Beyond the type, the mode and the device number, the caller sees zeros.
        std::memset(st, 0, sizeof *st);
        st->st_mode = S_IFCHR | 0660;
        st->st_rdev = makedev(240, 0);
        return 0;
    });
}

bool node_open(const char *path, int *result) {
    return path_call(path, &Node::open_fault, result, [&](Registry &r, Node &node) {
        // A real descriptor holds the number, so nothing else in the process is handed it.
        int fd = __real_open("/dev/null", O_RDWR | O_CLOEXEC);
        // If the real open fails, its result and errno go to the caller and nothing is registered.
        if (fd >= 0) {
            r.descriptors[fd] = path;
            node.status.open_descriptors++;
        }
        return fd;
    });
}

bool node_ioctl(int fd, unsigned long request, void *arg, int *result) {
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    auto fd_it = r.descriptors.find(fd);
    if (fd_it == r.descriptors.end())
        return false;
    const std::string path = fd_it->second;
    auto node_it = r.nodes.find(path);
    if (node_it == r.nodes.end()) {
        errno = ENODEV;
        *result = -1;
        return true;
    }
    std::string bytes;
    int answered = answer(r, path, node_it->second, request, arg, bytes);
    *result = answered < 0 ? -1 : answered;
    trace(r, node_it->second, request, *result, bytes);
    // Set last, because trace() may open and write a file and change errno on the way.
    if (answered < 0)
        errno = -answered;
    return true;
}

bool node_close(int fd, int *result) {
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    auto fd_it = r.descriptors.find(fd);
    if (fd_it == r.descriptors.end())
        return false;
    auto node_it = r.nodes.find(fd_it->second);
    if (node_it != r.nodes.end())
        node_it->second.status.open_descriptors--;
    // The number is backed by a real descriptor, so it has to leave the table and be closed for
    // real as well.
    r.descriptors.erase(fd_it);
    *result = __real_close(fd);
    return true;
}

int process_id() { return process_id_override.load(); }

}  // namespace detail

void register_node(const std::string &path, NodeKind kind) {
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    Node &node = r.nodes[path];
    // Descriptors opened on the old node still lead to this path and will lower the count when
    // closed, so it is carried over while all else starts fresh.
    int open = node.status.open_descriptors;
    node = Node{};
    node.kind = kind;
    node.status.exists = true;
    node.status.open_descriptors = open;
}

void attach_controller(const std::string &path, std::shared_ptr<Controller> controller) {
    // Takes the place of a controller the factory has already made; a null pointer lets the
    // factory step in if it was not asked before.
    change_node(path, [&](Node &node) { node.controller = std::move(controller); });
}

void set_default_controller_factory(ControllerFactory factory) {
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    // Nodes that already have a controller, or have asked a factory once, are not touched by the
    // change.
    r.default_factory = std::move(factory);
}

void fail_request(const std::string &path, unsigned long request, int err, Times times) {
    // One fault per request code: arming it again replaces the earlier one.
    change_node(path, [&](Node &node) { node.request_faults[request] = Fault{err, times}; });
}

void refuse_bus_setting(const std::string &path, uint32_t setting) {
    change_node(path, [&](Node &node) { node.refused_settings.insert(setting); });
}

void fail_open(const std::string &path, int err, Times times) {
    change_node(path, [&](Node &node) { node.open_fault = Fault{err, times}; });
}

void fail_stat(const std::string &path, int err, Times times) {
    change_node(path, [&](Node &node) { node.stat_fault = Fault{err, times}; });
}

void set_process_id(int pid) { process_id_override.store(pid); }

// Returns a copy taken under the lock; an unknown path gives a default status and does not abort
// as the set-up functions do.
NodeStatus node_status(const std::string &path) {
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.nodes.find(path);
    return it == r.nodes.end() ? NodeStatus{} : it->second.status;
}

std::vector<std::string> request_log(const std::string &path) {
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.nodes.find(path);
    return it == r.nodes.end() ? std::vector<std::string>{} : it->second.log;
}

// The default factory stays set, and the new nodes ask it again. Descriptors a test left open are
// closed here, so their numbers must not be used afterwards.
void reset() {
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    for (auto &[fd, path] : r.descriptors)
        __real_close(fd);
    r.descriptors.clear();
    add_default_nodes(r);
    process_id_override.store(0);
    if (r.trace)
        std::fclose(r.trace);
    r.trace = nullptr;
    // Makes the next request look at ZVK_SIM_TRACE again, so a change to it takes effect after a
    // reset.
    r.trace_checked = false;
}

}  // namespace zvk_sim
