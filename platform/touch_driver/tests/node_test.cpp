// The simulated nodes where they are subtle: binding, descriptors, record checks, faults, trace.
#include "zvk_sim/node.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "zvk_sim/scripted_controller.h"

using namespace zvk_sim;
using namespace zvk_sim::requests;
using ::testing::ElementsAre;

namespace {

// The argument of the requests. For a plain transfer count and capacity are both the size in
// bytes; GET_FRAME takes the buffer size in capacity and writes the received size back to count,
// and RPI_CONNECT uses capacity to tell connecting (20) from disconnecting (2).
struct Record {
    uint32_t count;
    uint32_t capacity;
    void *data;
};

// One scripted controller sits behind both a driver node and a bridge node. "/dev/zvk-spi" is left
// without one on purpose, which NoControllerMeansNoDevice relies on.
class Node : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        attach_controller("/dev/zvk0", controller);
        attach_controller("/dev/zvk-i2c", controller);
    }
    void TearDown() override {
        reset();
        // A factory may capture locals of its test by reference, as in
        // DefaultControllerServesNodesWithoutOne, so it must not outlive that test.
        set_default_controller_factory(nullptr);
    }

    // ioctl's result, with errno folded in as -errno.
    static int request(int fd, unsigned long req, void *arg) {
        errno = 0;
        int ret = ioctl(fd, req, arg);
        return ret < 0 ? -errno : ret;
    }

    // Opens the bridge and connects it in the required order: the first request fills the five
    // words, then words 0 and 1 are changed and the other three go back as received. A caller that
    // makes up those three is refused, as the "connect words" row of RefusedRequests shows.
    int open_bridge() {
        int fd = open("/dev/zvk-i2c", O_RDWR);
        uint32_t info[5] = {};
        Record rec = {20, 20, info};
        EXPECT_EQ(request(fd, RPI_CONNECT_INFO, &rec), 0);
        info[0] = 1;
        info[1] = 0x80;
        EXPECT_EQ(request(fd, RPI_CONNECT, &rec), 0);
        return fd;
    }

    std::shared_ptr<ScriptedController> controller = std::make_shared<ScriptedController>();
};

TEST_F(Node, OtherPathsAndDescriptorsReachTheRealCalls) {
    char name[] = "/tmp/zvk_node_XXXXXX";
    int tmp = mkstemp(name);
    ASSERT_GE(tmp, 0);
    ASSERT_EQ(close(tmp), 0);

    struct stat st;
    ASSERT_EQ(stat(name, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(stat("/dev/zvk-missing", &st), -1);
    EXPECT_EQ(errno, ENOENT);
    ASSERT_EQ(stat("/dev/zvk0", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // Both descriptors are open at once and must have different numbers, since ioctl and close get
    // nothing but the number to tell a simulated node from a real file.
    int sim = open("/dev/zvk0", O_RDWR);
    int real = open(name, O_RDWR);
    ASSERT_GE(sim, 0);
    ASSERT_GE(real, 0);
    EXPECT_NE(sim, real);
    int pending = -1;
    EXPECT_EQ(ioctl(real, FIONREAD, &pending), 0);  // a real file answers for itself
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(close(real), 0);
    EXPECT_EQ(close(sim), 0);
    EXPECT_EQ(close(sim), -1);  // gone for good, like any closed descriptor
    EXPECT_EQ(errno, EBADF);
    // The FIONREAD above went to the real file, so it must not appear in the node's log.
    EXPECT_TRUE(request_log("/dev/zvk0").empty());
    unlink(name);
}

TEST_F(Node, RegisteredNodesAndOpenCounts) {
    register_node("/data/anything", NodeKind::touch_driver);
    struct stat st;
    EXPECT_EQ(stat("/data/anything", &st), 0);
    int a = open("/data/anything", O_RDWR);
    int b = open("/data/anything", O_RDWR);
    EXPECT_EQ(node_status("/data/anything").open_descriptors, 2);
    close(a);
    EXPECT_EQ(node_status("/data/anything").open_descriptors, 1);
    // reset drops the registered node and closes the descriptor still open on it, while built-in
    // nodes such as "/dev/zvk-spi" remain.
    reset();
    EXPECT_FALSE(node_status("/data/anything").exists);
    EXPECT_EQ(close(b), -1);  // reset closed it
    EXPECT_TRUE(node_status("/dev/zvk-spi").exists);
}

// Requests with records the driver must refuse, and requests a node of its kind does not know.
TEST_F(Node, RefusedRequests) {
    int node = open("/dev/zvk0", O_RDWR);
    int bridge = open("/dev/zvk-i2c", O_RDWR);
    int32_t pid = 1;
    int32_t bad_pid = 0;
    uint32_t irq = 2;
    uint8_t bytes[256] = {};
    uint32_t info[5] = {};
    uint32_t changed[5] = {1, 0x80, 0, 0, 0};
    struct Row {
        const char *name;
        int fd;
        unsigned long req;
        Record rec;
        // When set, the request gets a null argument in place of the record, and rec is ignored.
        bool null_record;
        int result;
    };
    // Most rows change one thing in an otherwise valid request. A pid record needs count and
    // capacity of exactly 4, so 2 and 8 both fail; a write needs the two to be equal, so 4 with 8
    // fails. "disconnect words" has the disconnecting capacity 2 but words that are not zero.
    // "bridge before connect" depends on the connect rows above it having failed. A request meant
    // for the other kind of node gives ENOTTY, not EINVAL.
    const Row rows[] = {
        {"pid count", node, SET_PID, {2, 4, &pid}, false, -EINVAL},
        {"pid capacity", node, SET_PID, {4, 8, &pid}, false, -EINVAL},
        {"pid pointer", node, SET_PID, {4, 4, nullptr}, false, -EINVAL},
        {"pid record", node, SET_PID, {}, true, -EINVAL},
        {"pid value", node, SET_PID, {4, 4, &bad_pid}, false, -EINVAL},
        {"irq value", node, ENABLE_IRQ, {4, 4, &irq}, false, -EINVAL},
        {"write count", node, RAW_WRITE, {4, 8, bytes}, false, -EINVAL},
        {"read pointer", node, RAW_READ, {4, 4, nullptr}, false, -EINVAL},
        {"frame count", node, GET_FRAME, {8, 2048, bytes}, false, -EINVAL},
        {"report count", node, SET_REPORT_TYPES, {255, 255, bytes}, false, -EINVAL},
        {"info capacity", bridge, RPI_CONNECT_INFO, {20, 19, info}, false, -EINVAL},
        {"connect words", bridge, RPI_CONNECT, {20, 20, changed}, false, -EINVAL},
        {"disconnect words", bridge, RPI_CONNECT, {20, 2, changed}, false, -EINVAL},
        {"bridge before connect", bridge, RAW_WRITE, {1, 1, bytes}, false, -ENOTCONN},
        {"probe on bridge", bridge, STD_PROBE, {}, true, -ENOTTY},
        {"bridge on node", node, RPI_CONNECT_INFO, {20, 20, info}, false, -ENOTTY},
        {"unknown", node, 0x40087399, {4, 4, &pid}, false, -ENOTTY},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows are const and a request may write to its record, so each one gets a copy.
        Record rec = row.rec;
        EXPECT_EQ(request(row.fd, row.req, row.null_record ? nullptr : &rec), row.result);
    }
    // Refusal must come before any effect: nothing has reached the controller and no pid was
    // stored.
    EXPECT_TRUE(controller->writes.empty());
    EXPECT_EQ(node_status("/dev/zvk0").registered_pid, 0);
    close(node);
    close(bridge);
}

TEST_F(Node, BridgeConnectsWithItsOwnWordsAndDisconnects) {
    int fd = open_bridge();
    EXPECT_TRUE(node_status("/dev/zvk-i2c").bridge_connected);
    uint8_t byte = 0x42;
    Record rec = {1, 1, &byte};
    EXPECT_EQ(request(fd, RAW_WRITE, &rec), 0);
    uint32_t zero[5] = {};
    // Capacity 2 with zeroed words disconnects. The descriptor stays open, so the write that
    // worked a moment ago now fails with ENOTCONN rather than EBADF.
    Record off = {20, 2, zero};
    EXPECT_EQ(request(fd, RPI_CONNECT, &off), 0);
    EXPECT_FALSE(node_status("/dev/zvk-i2c").bridge_connected);
    EXPECT_EQ(request(fd, RAW_WRITE, &rec), -ENOTCONN);
    close(fd);
}

// Without a Times argument a fault is used up by the first matching call and the next one
// succeeds; with Times::always it stays. The same holds for faults on open and stat.
TEST_F(Node, InjectedFaultsOnceAndAlways) {
    int fd = open("/dev/zvk0", O_RDWR);
    int32_t pid = 9;
    Record rec = {4, 4, &pid};
    fail_request("/dev/zvk0", SET_PID, EPERM);
    EXPECT_EQ(request(fd, SET_PID, &rec), -EPERM);
    EXPECT_EQ(request(fd, SET_PID, &rec), 0);
    fail_request("/dev/zvk0", SET_PID, EIO, Times::always);
    EXPECT_EQ(request(fd, SET_PID, &rec), -EIO);
    EXPECT_EQ(request(fd, SET_PID, &rec), -EIO);
    close(fd);

    fail_open("/dev/zvk0", EBUSY, Times::always);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(open("/dev/zvk0", O_RDWR), -1);
        EXPECT_EQ(errno, EBUSY);
    }
    struct stat st;
    fail_stat("/dev/zvk-spi", EACCES);
    EXPECT_EQ(stat("/dev/zvk-spi", &st), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(stat("/dev/zvk-spi", &st), 0);
}

// The bridge answers the connect requests itself, so they succeed with no controller behind it.
// Only the transfer needs one and fails with ENXIO.
TEST_F(Node, NoControllerMeansNoDevice) {
    int fd = open("/dev/zvk-spi", O_RDWR);
    uint32_t info[5] = {};
    Record rec = {20, 20, info};
    ASSERT_EQ(request(fd, RPI_CONNECT_INFO, &rec), 0);
    info[0] = 1;
    ASSERT_EQ(request(fd, RPI_CONNECT, &rec), 0);
    uint8_t byte = 0;
    Record one = {1, 1, &byte};
    EXPECT_EQ(request(fd, RAW_READ, &one), -ENXIO);
    close(fd);
}

TEST_F(Node, DefaultControllerServesNodesWithoutOne) {
    std::vector<std::string> built;
    auto made = std::make_shared<ScriptedController>();
    // Records each path it is asked for, which shows that the factory runs once for a node and its
    // controller is kept: two writes reach the same object but add one entry.
    set_default_controller_factory([&](const std::string &path) {
        built.push_back(path);
        return made;
    });
    register_node("/dev/zvk7", NodeKind::touch_driver);
    int fd = open("/dev/zvk7", O_RDWR);
    uint8_t byte = 0x11;
    Record rec = {1, 1, &byte};
    EXPECT_EQ(request(fd, RAW_WRITE, &rec), 0);
    EXPECT_EQ(request(fd, RAW_WRITE, &rec), 0);
    EXPECT_THAT(built, ElementsAre("/dev/zvk7"));
    EXPECT_EQ(made->writes.size(), 2u);
    int attached = open("/dev/zvk0", O_RDWR);  // an attached controller wins
    EXPECT_EQ(request(attached, RAW_WRITE, &rec), 0);
    EXPECT_EQ(controller->writes.size(), 1u);
    EXPECT_THAT(built, ElementsAre("/dev/zvk7"));
    close(fd);
    close(attached);
}

TEST_F(Node, FrameRequestCarriesTheTimeoutAndReturnsTheCount) {
    int fd = open("/dev/zvk0", O_RDWR);
    controller->queue_frame({9, 9, 9, 1, 2});
    // The first four bytes carry the timeout into the request, low byte first: 0x10 0x27 0x00 0x00
    // is 0x2710, or 10000. The same buffer then receives the frame.
    uint8_t frame[2048] = {0x10, 0x27};
    Record rec = {4, 2048, frame};
    EXPECT_EQ(request(fd, GET_FRAME, &rec), 0);
    EXPECT_EQ(rec.count, 5u);
    EXPECT_EQ(controller->last_frame_timeout, 10000);
    EXPECT_EQ(frame[4], 2);
    // The first call left count at 5, and GET_FRAME wants 4 on entry, so the record is filled
    // again. With no frame queued any more the result is a timeout.
    rec = {4, 2048, frame};
    EXPECT_EQ(request(fd, GET_FRAME, &rec), -ETIMEDOUT);
    close(fd);
}

TEST_F(Node, ProcessIdCanBeSet) {
    int real = getpid();
    set_process_id(77);
    EXPECT_EQ(getpid(), 77);
    // Zero is not a pid here: it ends the override and brings back the real one.
    set_process_id(0);
    EXPECT_EQ(getpid(), real);
}

// A file that cannot be opened gives an empty string, so the comparison fails instead of throwing.
std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One line per request: name, result, and the wire bytes of raw transfers in lower-case hex.
TEST_F(Node, TraceFileHasOneLinePerRequest) {
    char name[] = "/tmp/zvk_trace_XXXXXX";
    int tmp = mkstemp(name);
    ASSERT_GE(tmp, 0);
    close(tmp);
    // The variable is set before this reset and removed before the last one, so each change is
    // followed by a fresh start of the nodes. The fixture's attachment is made again afterwards.
    setenv("ZVK_SIM_TRACE", name, 1);
    reset();
    attach_controller("/dev/zvk0", controller);

    int fd = open("/dev/zvk0", O_RDWR);
    uint8_t out[] = {0x02, 0x00, 0x00, 0x19};
    Record rec = {4, 4, out};
    ioctl(fd, RAW_WRITE, &rec);
    controller->queue_read({0xab, 0xcd});
    uint8_t in[2] = {};
    rec = {2, 2, in};
    ioctl(fd, RAW_READ, &rec);
    // The buffer still holds 0xab 0xcd from the read before, yet the failed request must be traced
    // with -1 and no bytes.
    fail_request("/dev/zvk0", RAW_READ, EIO);
    ioctl(fd, RAW_READ, &rec);
    ioctl(fd, STD_PROBE, nullptr);
    ioctl(fd, HW_RESET);
    close(fd);

    // Opening and closing add no lines, and requests that are not raw transfers show only name and
    // result.
    EXPECT_EQ(read_file(name), "IOC_RAW_WRITE 0 02000019\n"
                               "IOC_RAW_READ 0 abcd\n"
                               "IOC_RAW_READ -1\n"
                               "IOC_STD_PROBE 0\n"
                               "IOC_HW_RESET 0\n");
    unsetenv("ZVK_SIM_TRACE");
    reset();
    unlink(name);
}

// Each run's trace stands alone: the file is written anew. A path that cannot be written is a
// warning that names it, and the requests go on.
TEST_F(Node, TraceFileIsWrittenAnewAndAnUnwritablePathIsAWarning) {
    char dir[] = "/tmp/zvk_trace_dir_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string written = std::string(dir) + "/trace";
    const std::string unwritable = std::string(dir) + "/missing/trace";
    {
        std::ofstream old(written);
        old << "IOC_HW_RESET 0\nan earlier run's line\n";
    }
    const struct {
        std::string path;
        std::string warning;
        std::string trace;
    } cases[] = {
        {written, "", "IOC_STD_PROBE 0\n"},
        {unwritable, "warning: cannot write trace file " + unwritable + " (ZVK_SIM_TRACE): No such file or directory\n",
         ""},
    };
    for (const auto &c : cases) {
        setenv("ZVK_SIM_TRACE", c.path.c_str(), 1);
        reset();
        attach_controller("/dev/zvk0", controller);
        int fd = open("/dev/zvk0", O_RDWR);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ioctl(fd, STD_PROBE, nullptr), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
        close(fd);
        reset();
        EXPECT_EQ(read_file(c.path), c.trace);
    }
    unsetenv("ZVK_SIM_TRACE");
    unlink(written.c_str());
    rmdir(dir);
}

}  // namespace
