/*
 * Drives a touch device node through ioctl requests behind a table of function pointers.
 * orva_hw_interface_init picks the bus type from the path and hands out the table; powering on
 * then opens the node, connects the bus, switches the interrupt off and registers the process id,
 * after which transfers and frame reads can run. Powering off undoes this and belongs before the
 * release. There is one static node and one table, so a process has one device at a time, and the
 * hw argument is merely checked for null.
 */
#include "hw_interface.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "messages.h"

namespace {

// Chosen from the node's path at init. 0 is not listed because it means that no type is set, and
// connect_bus refuses it.
enum : uint32_t { BUS_STD = 1, BUS_RPI = 2, BUS_OTHER = 3 };

// Also given to callers as both chunk sizes. raw_transfer refuses a longer request and does not
// split it, so callers have to.
constexpr uint32_t max_transfer = 2048;
constexpr uint32_t frame_size = 2048;
// These bytes come before the payload in a delivered frame, so a full buffer of 2048 carries 2045
// payload bytes.
constexpr uint32_t frame_header = 3;

// The state of the one device. fd is 0 while closed and negative after a failed open. report_types
// has one byte per report code and keeps its marks between calls.
struct native_node {
    char path[512];
    uint32_t bus_type;
    int32_t fd;
    int32_t pid;
    uint8_t report_types[256];
};

native_node node;

// Zero is the mark for closed, so it does not count as an open descriptor here.
bool node_open() { return node.fd > 0; }

}  // namespace

// The chunk sizes stay 0 until init fills them in. The two unused entries are null and must not be
// called.
static struct hw_if orva_hw = {
    .rd_chunk_size = 0,
    .wr_chunk_size = 0,
    .io_lock = PTHREAD_MUTEX_INITIALIZER,
    .irq_flag = 0,
    .ops_power = orva_native_power_on,
    .ops_hw_reset = orva_native_hw_reset,
    .ops_unused_1 = nullptr,
    .ops_read = orva_native_read,
    .ops_write = orva_native_write,
    .ops_enable_irq = orva_native_enable_irq,
    .ops_unused_2 = nullptr,
    .ops_set_report_types = orva_native_set_report_types,
    .ops_get_frames = orva_native_get_frames,
};

// Reads the driver's connect info, then sends it back with word[0] set to 1 to connect, keeping
// the words that are not overwritten. On an SPI path the modes 0 to 3 are tried in turn and the
// first one accepted is kept; ret then holds the last result for the check below.
static int connect_bridge(void) {
    struct rpi_connect_info info = {};
    struct std_ioctl_data arg = {sizeof info, sizeof info, &info};
    int ret = ioctl(node.fd, IOC_RPI_CONNECT_INFO, &arg);
    if (ret < 0) {
        log_error("error: Fail to get rpi connect info, retval = %d, errno:%d\n", ret, errno);
        return -EIO;
    }
    info.word[0] = 1;
    if (strstr(node.path, "/zvk-spi")) {
        for (uint32_t mode = 0; mode < 4; mode++) {
            info.word[1] = mode;
            // Filled in again for each try, so that every request carries the full sizes whatever
            // the last call left in arg.
            arg = {sizeof info, sizeof info, &info};
            ret = ioctl(node.fd, IOC_RPI_CONNECT, &arg);
            if (ret >= 0)
                break;
        }
    } else {
        info.word[1] = 0x80;
        arg = {sizeof info, sizeof info, &info};
        ret = ioctl(node.fd, IOC_RPI_CONNECT, &arg);
    }
    // An SPI bridge that takes none of the four modes is as unusable as a refused I2C bridge.
    if (ret < 0) {
        log_error("error: Fail to do rpi connection, retval = %d, errno:%d\n", ret, errno);
        return -EIO;
    }
    return 0;
}

// For the standard and other types this only asks whether the driver answers the probe; a bridge
// needs a real connection, which disconnecting has to undo.
static int connect_bus(void) {
    switch (node.bus_type) {
    case BUS_STD:
    case BUS_OTHER:
        if (ioctl(node.fd, IOC_STD_PROBE, nullptr) < 0) {
            log_error("error: No STD IOCTL support, perhaps not zvk2 driver installed, errno:%d\n", errno);
            return -ENODEV;
        }
        return 0;
    case BUS_RPI:
        return connect_bridge();
    default:
        return -EINVAL;
    }
}

// Does nothing and gives 0 when the node is not open, so it can be called twice. The interrupt is
// switched back on while the descriptor is still valid. The first failing step sets the result and
// ends the bus work, but the descriptor is closed in any case.
static int orva_native_disconnect(void) {
    if (node.fd < 1)
        return 0;
    int result = 0;
    switch (node.bus_type) {
    case BUS_STD:
    case BUS_OTHER:
    case BUS_RPI: {
        int ret = orva_native_enable_irq(&orva_hw, true);
        if (ret < 0) {
            log_error("error: Fail to enable irq, retval = %d\n", ret);
            result = -EIO;
            break;
        }
        if (node.bus_type != BUS_RPI)
            break;
        // All words are zero, so word[0] is 0 here where connect_bridge sends 1: the same request
        // ends the connection.
        struct rpi_connect_info info = {};
        struct std_ioctl_data arg = {sizeof info, 2, &info};
        ret = ioctl(node.fd, IOC_RPI_CONNECT, &arg);
        if (ret < 0) {
            log_error("error: Fail to do rpi disconnection, retval = %d, errno:%d\n", ret, errno);
            result = -EIO;
        }
        break;
    }
    default:
        result = -EINVAL;
        break;
    }
    close(node.fd);
    // Marks the node closed even after a failure, so a later power on opens it again and does not
    // take it for already connected.
    node.fd = 0;
    return result;
}

// A second call on an open node succeeds without touching the device. Once the bus step or the
// process id step fails, the node goes through orva_native_disconnect, so the next attempt starts
// from a closed one. A failed open leaves fd negative, which also counts as closed.
static int orva_native_connect(void) {
    if (node.fd >= 1) {
        if (debug_level >= 1)
            printf("[log-i] %s: %s has been open\n", __func__, node.path);
        return 0;
    }
    node.fd = open(node.path, O_RDWR);
    if (node.fd < 0) {
        log_error("error: Fail to open %s\n", node.path);
        return -ENODEV;
    }
    if (node.fd == 0) {
        log_error("error: Invalid dev descriptor\n");
    } else {
        // The interrupt is switched off whatever the bus step gave; the bus step's code is the
        // one reported, being the first failure.
        int code = connect_bus();
        int ret = orva_native_enable_irq(&orva_hw, false);
        if (ret < 0) {
            log_error("error: Fail to disable irq, retval = %d\n", ret);
            if (code == 0)
                code = -EIO;
        }
        if (code != 0) {
            log_error("error: Fail to do connection, retval = %d\n", code);
            orva_native_disconnect();
            return -EIO;
        }
    }
    node.pid = getpid();
    if (debug_level >= 2)
        printf("[log-d] %s: %s connected (fd: %d) (pid: %d)\n", __func__, node.path, node.fd, node.pid);
    struct std_ioctl_data arg = {sizeof node.pid, sizeof node.pid, &node.pid};
    int ret = ioctl(node.fd, IOC_SET_PID, &arg);
    if (ret < 0) {
        log_error("error: Fail to set pid, retval = %d, errno:%d\n", ret, errno);
        orva_native_disconnect();
        return -EIO;
    }
    return 0;
}

// Has to run before any other call. It sets fd to 0 without closing anything, so a node that is
// still open must be powered off first. A path that does not exist gives -ENODEV and leaves *out
// and the lock untouched. Paths longer than 511 characters are cut.
int orva_hw_interface_init(struct hw_if **out, const char *node_path) {
    memset(node.path, 0, sizeof node.path);
    node.bus_type = 0;
    node.fd = 0;
    snprintf(node.path, sizeof node.path, "%s", node_path);
    if (debug_level >= 2)
        printf("[log-d] %s: Target device node: %s\n", __func__, node.path);

    struct stat st;
    if (stat(node.path, &st) != 0) {
        log_error("error: Invalid path, %s not available, errno:%d\n", node.path, errno);
        return -ENODEV;
    }
    // The bridge names are tested first because they also contain "/dev/zvk": in the other order
    // "/dev/zvk-spi" would become BUS_STD and skip the bridge connection. A path such as
    // "/dev/zvk0" falls through to BUS_STD.
    if (strstr(node.path, "/dev/zvk-i2c") || strstr(node.path, "/dev/zvk-spi"))
        node.bus_type = BUS_RPI;
    else if (strstr(node.path, "/dev/zvk"))
        node.bus_type = BUS_STD;
    else
        node.bus_type = BUS_OTHER;

    pthread_mutex_init(&orva_hw.io_lock, nullptr);
    orva_hw.irq_flag = 0;
    orva_hw.rd_chunk_size = max_transfer;
    orva_hw.wr_chunk_size = max_transfer;
    *out = &orva_hw;
    return 0;
}

// Power off first: this does not close the descriptor, and it clears the bus type that
// orva_native_disconnect needs to choose its steps. The lock is destroyed too, so no transfer may
// be running or follow until the next init.
void orva_hw_interface_release(struct hw_if *hw) {
    if (!hw) {
        log_error("error: Invalid hw_if handler\n");
        return;
    }
    pthread_mutex_destroy(&orva_hw.io_lock);
    memset(node.path, 0, sizeof node.path);
    node.bus_type = 0;
}

// Switching on what is already on, or off what is already off, gives 0 as well.
int orva_native_power_on(struct hw_if *hw, bool on) {
    if (!hw) {
        log_error("error: Invalid hw_if handler\n");
        return -EINVAL;
    }
    int ret = on ? orva_native_connect() : orva_native_disconnect();
    if ((on && ret == 0) || (!on && ret >= 0)) {
        if (debug_level >= 1)
            printf("[log-i] %s: device power %s\n", __func__, on ? "on" : "off");
    }
    return ret;
}

// Returns nothing, so a closed node or a refused request shows in the log alone.
void orva_native_hw_reset(struct hw_if *hw) {
    if (!hw) {
        log_error("error: Invalid hw_if handler\n");
        return;
    }
    if (!node_open()) {
        log_error("error: Invalid dev descriptor\n");
        return;
    }
    int ret = ioctl(node.fd, IOC_HW_RESET);
    if (ret < 0)
        log_error("error: Fail to issue a hw reset, retval = %d, errno:%d\n", ret, errno);
}

// One raw transfer. A closed node fails with -ENODEV rather than 0: a caller treating 0 as success
// would go on with a buffer nothing was read into.
static int raw_transfer(bool is_read, void *buf, uint32_t len) {
    if (!node_open()) {
        log_error("error: Invalid dev descriptor\n");
        return -ENODEV;
    }
    // 2048 bytes still pass and 2049 are refused before the lock is taken.
    if (len > max_transfer) {
        log_error(is_read ? "error: Invalid size to read, request:%d, max:%d\n"
                          : "error: Invalid size to write, request:%d, max:%d\n",
                  len, max_transfer);
        return -EINVAL;
    }
    // Reads and writes share this lock, so one transfer is finished before the next begins. There
    // is no return between lock and unlock; one added there would block the next transfer for
    // good.
    pthread_mutex_lock(&orva_hw.io_lock);
    struct std_ioctl_data arg = {len, len, buf};
    int ret = ioctl(node.fd, is_read ? IOC_RAW_READ : IOC_RAW_WRITE, &arg);
    if (ret < 0)
        log_error(is_read ? "error: Fail to read data, retval = %d, errno:%d\n"
                          : "error: Fail to write data, retval = %d, errno:%d\n",
                  ret, errno);
    pthread_mutex_unlock(&orva_hw.io_lock);
    // The driver's own result is passed on, negative on failure.
    return ret;
}

int orva_native_read(struct hw_if *hw, uint8_t *buf, uint32_t len) {
    if (!hw) {
        log_error("error: Invalid hw_if handler\n");
        return -EINVAL;
    }
    return raw_transfer(true, buf, len);
}

int orva_native_write(struct hw_if *hw, const uint8_t *buf, uint32_t len) {
    if (!hw) {
        log_error("error: Invalid hw_if handler\n");
        return -EINVAL;
    }
    // The driver only reads from a write request's buffer.
    return raw_transfer(false, const_cast<uint8_t *>(buf), len);
}

// Also used while connecting and disconnecting, so it needs only an open descriptor and not a
// completed power on. A closed node is logged and gives 0, so 0 alone does not prove that the
// driver was reached.
int orva_native_enable_irq(struct hw_if *hw, bool enable) {
    if (!hw) {
        log_error("error: Invalid hw_if handler\n");
        return -EINVAL;
    }
    if (!node_open()) {
        log_error("error: Invalid dev descriptor\n");
        return 0;
    }
    uint32_t value = enable ? 1 : 0;
    struct std_ioctl_data arg = {sizeof value, sizeof value, &value};
    int ret = ioctl(node.fd, IOC_ENABLE_IRQ, &arg);
    if (ret < 0) {
        log_error("error: Fail to enable irq, retval = %d, errno:%d\n", ret, errno);
        return -EIO;
    }
    return 0;
}

// Codes add up: after 0x10 and then 0x11 both are marked, and the whole table is sent each time.
// Code 0 is the command to clear all marks, so it cannot be marked itself. The table changes
// before the request, so a mark stays even when the driver refuses it, and goes out again with the
// next call.
int orva_native_set_report_types(struct hw_if *hw, uint32_t report_code) {
    if (!hw) {
        log_error("error: Invalid hw_if handler\n");
        return -EINVAL;
    }
    // The table has one entry per 8-bit code; a larger code would land beyond it.
    if (report_code >= sizeof node.report_types)
        return -EINVAL;
    if (!node_open()) {
        log_error("error: Invalid dev descriptor\n");
        return 0;
    }
    if (report_code == 0)
        memset(node.report_types, 0, sizeof node.report_types);
    else
        node.report_types[report_code] = 1;
    struct std_ioctl_data arg = {sizeof node.report_types, sizeof node.report_types, node.report_types};
    int ret = ioctl(node.fd, IOC_SET_REPORT_TYPES, &arg);
    if (ret < 0) {
        log_error("error: Fail to set up report types, retval = %d, errno:%d\n", ret, errno);
        return -EIO;
    }
    return 0;
}

int orva_native_get_frames(struct hw_if *hw, uint8_t *buf, uint32_t size, uint16_t timeout_ms) {
    if (!hw) {
        log_error("error: Invalid hw_if handler\n");
        return -EINVAL;
    }
    uint8_t frame[frame_size] = {};
    if (!node_open()) {
        log_error("error: Invalid dev descriptor\n");
        return 0;
    }
    // The same buffer carries the timeout in, low byte first, and the frame out: 300 ms is 0x012c,
    // so frame[0] is 0x2c and frame[1] is 0x01.
    frame[0] = static_cast<uint8_t>(timeout_ms & 0xff);
    frame[1] = static_cast<uint8_t>(timeout_ms >> 8);
    struct std_ioctl_data arg = {4, frame_size, frame};
    int ret = ioctl(node.fd, IOC_GET_FRAME, &arg);
    if (ret < 0) {
        log_error("error: Fail to get frames in %d ms, retval:%d, errno:%d\n", timeout_ms, ret, errno);
        return -EIO;
    }
    // The driver's count is not trusted: one beyond the frame buffer it was given, or short of
    // the header, is never handed on as a length.
    uint32_t delivered = arg.count;
    // A count of 13 means 10 payload bytes, and a count of 3 is a valid frame with none. Below 3
    // the subtraction for len wraps round, so len is a length only when count_ok holds.
    bool count_ok = delivered >= frame_header && delivered <= frame_size;
    int len = static_cast<int>(delivered - frame_header);
    // Comes before the null test so that a call with size 0 and no buffer learns the payload
    // length; nothing is copied on this path.
    if (count_ok && delivered > size)
        return len;
    if (!buf) {
        log_error("error: Fail to copy data to caller, retval:%d, errno:%d\n", -1, errno);
        return -EIO;
    }
    if (!count_ok) {
        log_error("error: Invalid size. src:%d, dest:%d, num:%d\n", len, size, len);
        log_error("error: Fail to copy data to caller, retval:%d, errno:%d\n", -1, errno);
        return -EIO;
    }
    // Reached only when the whole frame, header included, is no larger than size, so the payload
    // fits in buf.
    memcpy(buf, frame + frame_header, delivered - frame_header);
    return len;
}
