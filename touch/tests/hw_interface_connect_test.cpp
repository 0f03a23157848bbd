// Init, power and the connect and disconnect steps of standard, other and bridge nodes.
#include <errno.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include "hw_interface_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using Connect = HwInterfaceTest;

// Drives init and power on and off against simulated nodes, and checks the returned code, the
// requests the node answered, the node's state and the text in the result log. Init only checks
// and records the path; power on opens the node, runs a bus step (probe or bridge connect), turns
// the interrupt off and registers the process id. Power off turns the interrupt back on,
// disconnects a bridge and closes. Init therefore has to come before power, and the tables reset
// the simulation for a row so that a failure arranged earlier cannot reach it.
TEST_F(Connect, InitFillsTheRecord) {
    ASSERT_EQ(orva_hw_interface_init(&hw, "/dev/zvk0"), 0);
    ASSERT_NE(hw, nullptr);
    EXPECT_EQ(hw->rd_chunk_size, 2048u);
    EXPECT_EQ(hw->wr_chunk_size, 2048u);
    EXPECT_EQ(hw->irq_flag, 0);
    EXPECT_EQ(hw->ops_power, &orva_native_power_on);
    EXPECT_EQ(hw->ops_hw_reset, &orva_native_hw_reset);
    EXPECT_EQ(hw->ops_unused_1, nullptr);
    EXPECT_EQ(hw->ops_read, &orva_native_read);
    EXPECT_EQ(hw->ops_write, &orva_native_write);
    EXPECT_EQ(hw->ops_enable_irq, &orva_native_enable_irq);
    EXPECT_EQ(hw->ops_unused_2, nullptr);
    EXPECT_EQ(hw->ops_set_report_types, &orva_native_set_report_types);
    EXPECT_EQ(hw->ops_get_frames, &orva_native_get_frames);
    // Init leaves the node closed; the first descriptor appears at power on.
    EXPECT_EQ(zvk_sim::node_status("/dev/zvk0").open_descriptors, 0);
}

TEST_F(Connect, InitOfAMissingNodeFails) {
    // The odd non-null value shows that a failed init leaves the caller's pointer alone; starting
    // from null, a cleared pointer would look the same.
    struct hw_if *out = reinterpret_cast<struct hw_if *>(0x1);
    EXPECT_EQ(orva_hw_interface_init(&out, "/dev/zvk-missing"), -19);
    EXPECT_EQ(out, reinterpret_cast<struct hw_if *>(0x1));
    // A node that exists but cannot be examined gives the same -19 as a missing one. Only the
    // logged errno tells them apart: 2 for the missing path, 13 for the refused one.
    zvk_sim::fail_stat("/dev/zvk0", EACCES);
    EXPECT_EQ(orva_hw_interface_init(&out, "/dev/zvk0"), -19);
    EXPECT_EQ(logged(), "error: Invalid path, /dev/zvk-missing not available, errno:2\n"
                        "error: Invalid path, /dev/zvk0 not available, errno:13\n");
}

// The path decides how the node is connected: probe, or bridge with its bus setting.
TEST_F(Connect, PathClassifiesTheNode) {
    struct Row {
        const char *path;
        zvk_sim::NodeKind kind;
        std::vector<std::string> requests;
        // Setting the bridge ends up with: 0x80 for an i2c path, and for spi the first mode tried,
        // 0. Probed nodes have none and stay at 0.
        uint32_t bus_setting;
    };
    const std::vector<std::string> probed = {"IOC_STD_PROBE 0", "IOC_ENABLE_IRQ 0", "IOC_SET_PID 0"};
    // The connection record is read before the connect request because the bridge expects its own
    // words 2-4 back in it.
    const std::vector<std::string> bridged = {"IOC_RPI_CONNECT_INFO 0", "IOC_RPI_CONNECT 0", "IOC_ENABLE_IRQ 0",
                                              "IOC_SET_PID 0"};
    const Row rows[] = {
        {"/dev/zvk0", zvk_sim::NodeKind::touch_driver, probed, 0},
        {"/data/touch/node", zvk_sim::NodeKind::touch_driver, probed, 0},
        {"/dev/zvk-i2c0", zvk_sim::NodeKind::bus_bridge, bridged, 0x80},
        {"/dev/zvk-spi1", zvk_sim::NodeKind::bus_bridge, bridged, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        // Of these four paths the fixture prepares only /dev/zvk0, so each row sets up its node,
        // with its kind, and the controller behind it.
        zvk_sim::register_node(row.path, row.kind);
        zvk_sim::attach_controller(row.path, controller);
        ASSERT_EQ(orva_hw_interface_init(&hw, row.path), 0);
        EXPECT_EQ(orva_native_power_on(hw, true), 0);
        EXPECT_EQ(zvk_sim::request_log(row.path), row.requests);
        auto status = zvk_sim::node_status(row.path);
        EXPECT_EQ(status.open_descriptors, 1);
        // While connected, the interrupt is off; the power off below has to turn it on again, even
        // though the node is closed straight after.
        EXPECT_FALSE(status.irq_enabled);
        EXPECT_EQ(status.bus_setting, row.bus_setting);
        EXPECT_EQ(status.bridge_connected, row.kind == zvk_sim::NodeKind::bus_bridge);
        EXPECT_EQ(orva_native_power_on(hw, false), 0);
        EXPECT_EQ(zvk_sim::node_status(row.path).open_descriptors, 0);
        EXPECT_FALSE(zvk_sim::node_status(row.path).bridge_connected);
        EXPECT_TRUE(zvk_sim::node_status(row.path).irq_enabled);
        orva_hw_interface_release(hw);
    }
    // The last record is already released; null keeps TearDown from powering it off and releasing
    // it a second time.
    hw = nullptr;
    EXPECT_EQ(logged(), "");
}

TEST_F(Connect, LongPathIsCutBeforeStatAndOpen) {
    // 8 + 592 gives 600 characters, of which 511 are kept, as fits a 512-byte buffer with its
    // terminator. Only the cut name is registered, so both init and the open must use it to
    // succeed.
    std::string full = "/dev/zvk" + std::string(592, 'x');
    std::string cut = full.substr(0, 511);
    zvk_sim::register_node(cut, zvk_sim::NodeKind::touch_driver);
    ASSERT_EQ(orva_hw_interface_init(&hw, full.c_str()), 0);
    EXPECT_EQ(orva_native_power_on(hw, true), 0);
    EXPECT_EQ(zvk_sim::node_status(cut).open_descriptors, 1);
}

TEST_F(Connect, PowerOnRegistersTheProcessId) {
    // A recognisable id, which must come back from the node as the one sent with IOC_SET_PID.
    zvk_sim::set_process_id(4242);
    ASSERT_EQ(bring_up("/dev/zvk0"), 0);
    EXPECT_EQ(zvk_sim::node_status("/dev/zvk0").registered_pid, 4242);
}

TEST_F(Connect, PowerOnTwiceOpensOnce) {
    ASSERT_EQ(bring_up("/dev/zvk0"), 0);
    EXPECT_EQ(orva_native_power_on(hw, true), 0);
    // bring_up has emptied the request log, so this covers the second power on alone: no probe,
    // interrupt or id request is repeated on an open node.
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(zvk_sim::node_status("/dev/zvk0").open_descriptors, 1);
}

TEST_F(Connect, PowerOffWithNothingOpenDoesNothing) {
    ASSERT_EQ(orva_hw_interface_init(&hw, "/dev/zvk0"), 0);
    EXPECT_EQ(orva_native_power_on(hw, false), 0);
    EXPECT_TRUE(zvk_sim::request_log("/dev/zvk0").empty());
    EXPECT_EQ(logged(), "");
}

// Information and debug lines go to the console by level and never to the result log.
TEST_F(Connect, ConsoleLinesByDebugLevel) {
    const std::string init_line = "[log-d] orva_hw_interface_init: Target device node: /dev/zvk0\n";
    const std::string on_line = "[log-i] orva_native_power_on: device power on\n";
    const std::string open_line = "[log-i] orva_native_connect: /dev/zvk0 has been open\n";
    const std::string connected = "[log-d] orva_native_connect: /dev/zvk0 connected (fd: ";
    const std::string off_line = "[log-i] orva_native_power_on: device power off\n";
    for (int level : {0, 1, 2}) {
        SCOPED_TRACE(level);
        debug_level = level;
        std::string console;
        {
            // The capture is confined to this block, and its text is kept in console for the
            // checks that follow.
            StdoutCapture out;
            ASSERT_EQ(orva_hw_interface_init(&hw, "/dev/zvk0"), 0);
            ASSERT_EQ(orva_native_power_on(hw, true), 0);
            ASSERT_EQ(orva_native_power_on(hw, true), 0);
            ASSERT_EQ(orva_native_power_on(hw, false), 0);
            console = out.text();
        }
        EXPECT_EQ(console.find(init_line) != std::string::npos, level >= 2);
        EXPECT_EQ(console.find(connected) != std::string::npos, level >= 2);
        // The power-on line is written after the connect, so the first call ends with on_line, the
        // second adds open_line and on_line, and the third off_line. The level 2 connected line
        // comes before the first on_line and does not break up this run, which is why one search
        // serves both levels.
        EXPECT_EQ(console.find(on_line + open_line + on_line + off_line) != std::string::npos, level >= 1);
        if (level == 0) {
            EXPECT_EQ(console, "");
        }
    }
    // No process id was set in the simulation here, so the connected line must end with the id of
    // the test process itself.
    std::string pid_part = "(pid: " + std::to_string(getpid()) + ")\n";
    debug_level = 2;
    StdoutCapture out;
    ASSERT_EQ(orva_native_power_on(hw, true), 0);
    EXPECT_THAT(out.text(), HasSubstr(pid_part));
    // log_debug writes to an open log_file at every level, so an empty log shows that these
    // console lines do not pass through it.
    EXPECT_EQ(logged(), "");
}

// One arranged failure and all that must follow from it, shared by the connect and the disconnect
// table. The log and requests are compared whole, so a message or request too many fails the row
// as well.
struct FailureRow {
    const char *name;
    const char *path;
    // Arms the failure. The connect table runs it before init, the disconnect table after a
    // successful power on, so the same refusal hits a different step.
    std::function<void()> arrange;
    int result;
    std::string log;
    std::vector<std::string> requests;
};

// Every failed connect but a failed open runs the disconnect, which closes the node.
TEST_F(Connect, FailedConnectReportsAndCloses) {
    using namespace zvk_sim;
    // The two IOC_ENABLE_IRQ entries in a row are the connect turning the interrupt off and the
    // disconnect turning it on. IOC_SET_PID appears only where the bus and interrupt steps both
    // passed. A trailing IOC_RPI_CONNECT is the disconnect, sent even when the bridge was never
    // connected. A failed open returns -19 directly, while a later failure returns -5 even where
    // the log shows -19 for the step.
    const FailureRow rows[] = {
        {"open refused",
         "/dev/zvk0",
         [] { fail_open("/dev/zvk0", EACCES); },
         -19,
         "error: Fail to open /dev/zvk0\n",
         {}},
        {"probe refused",
         "/dev/zvk0",
         [] { fail_request("/dev/zvk0", IOC_STD_PROBE, ENOTTY); },
         -5,
         "error: No STD IOCTL support, perhaps not zvk2 driver installed, errno:25\n"
         "error: Fail to do connection, retval = -19\n",
         {"IOC_STD_PROBE -1", "IOC_ENABLE_IRQ 0", "IOC_ENABLE_IRQ 0"}},
        // The interrupt step runs after a failed bus step; the bus step's code is reported.
        {"probe and irq refused",
         "/dev/zvk0",
         [] {
             // An armed failure is used up by one request: the connect's interrupt step gets -1,
             // and the disconnect's gets 0.
             fail_request("/dev/zvk0", IOC_STD_PROBE, ENOTTY);
             fail_request("/dev/zvk0", IOC_ENABLE_IRQ, EIO);
         },
         -5,
         "error: No STD IOCTL support, perhaps not zvk2 driver installed, errno:25\n"
         "error: Fail to enable irq, retval = -1, errno:5\n"
         "error: Fail to disable irq, retval = -5\n"
         "error: Fail to do connection, retval = -19\n",
         {"IOC_STD_PROBE -1", "IOC_ENABLE_IRQ -1", "IOC_ENABLE_IRQ 0"}},
        {"connect info refused",
         "/dev/zvk-i2c",
         [] { fail_request("/dev/zvk-i2c", IOC_RPI_CONNECT_INFO, EIO); },
         -5,
         "error: Fail to get rpi connect info, retval = -1, errno:5\n"
         "error: Fail to do connection, retval = -5\n",
         {"IOC_RPI_CONNECT_INFO -1", "IOC_ENABLE_IRQ 0", "IOC_ENABLE_IRQ 0", "IOC_RPI_CONNECT 0"}},
        {"i2c bus refused",
         "/dev/zvk-i2c",
         [] { refuse_bus_setting("/dev/zvk-i2c", 0x80); },
         -5,
         "error: Fail to do rpi connection, retval = -1, errno:5\n"
         "error: Fail to do connection, retval = -5\n",
         {"IOC_RPI_CONNECT_INFO 0", "IOC_RPI_CONNECT -1", "IOC_ENABLE_IRQ 0", "IOC_ENABLE_IRQ 0", "IOC_RPI_CONNECT 0"}},
        {"spi refuses all modes",
         "/dev/zvk-spi",
         [] {
             // An spi connect fails only when modes 0 to 3 are all refused. Four attempts go out
             // but a single error is logged, whereas i2c has just the setting 0x80 and gives up
             // after one.
             for (uint32_t mode : {0u, 1u, 2u, 3u})
                 refuse_bus_setting("/dev/zvk-spi", mode);
         },
         -5,
         "error: Fail to do rpi connection, retval = -1, errno:5\n"
         "error: Fail to do connection, retval = -5\n",
         {"IOC_RPI_CONNECT_INFO 0", "IOC_RPI_CONNECT -1", "IOC_RPI_CONNECT -1", "IOC_RPI_CONNECT -1",
          "IOC_RPI_CONNECT -1", "IOC_ENABLE_IRQ 0", "IOC_ENABLE_IRQ 0", "IOC_RPI_CONNECT 0"}},
        {"irq refused",
         "/dev/zvk0",
         [] { fail_request("/dev/zvk0", IOC_ENABLE_IRQ, EIO); },
         -5,
         "error: Fail to enable irq, retval = -1, errno:5\n"
         "error: Fail to disable irq, retval = -5\n"
         "error: Fail to do connection, retval = -5\n",
         {"IOC_STD_PROBE 0", "IOC_ENABLE_IRQ -1", "IOC_ENABLE_IRQ 0"}},
        {"pid refused",
         "/dev/zvk0",
         [] { fail_request("/dev/zvk0", IOC_SET_PID, EINVAL); },
         -5,
         "error: Fail to set pid, retval = -1, errno:22\n",
         {"IOC_STD_PROBE 0", "IOC_ENABLE_IRQ 0", "IOC_SET_PID -1", "IOC_ENABLE_IRQ 0"}},
    };
    for (const FailureRow &row : rows) {
        SCOPED_TRACE(row.name);
        // Drops what the previous row armed, and the controller with it, so the controller is
        // attached again below.
        reset();
        attach_controller(row.path, controller);
        // Points requests() at this row's node and empties the result log, which the simulation's
        // reset does not touch.
        clear_logs(row.path);
        row.arrange();
        // Init passes in every row, even where the open will be refused, because it does not open
        // or probe the node.
        ASSERT_EQ(orva_hw_interface_init(&hw, row.path), 0);
        EXPECT_EQ(orva_native_power_on(hw, true), row.result);
        EXPECT_EQ(logged(), row.log);
        EXPECT_EQ(requests(), row.requests);
        EXPECT_EQ(node_status(row.path).open_descriptors, 0);
        EXPECT_FALSE(node_status(row.path).bridge_connected);
        // Nothing is left open: the next power off has nothing to do.
        clear_logs(row.path);
        EXPECT_EQ(orva_native_power_on(hw, false), 0);
        EXPECT_TRUE(requests().empty());
    }
}

TEST_F(Connect, FailedOpenIsTriedAgainAtTheNextPowerOn) {
    // The refusal covers one open only. The second power on uses the same record without a new
    // init, so the failed open must not leave the interface marked as connected.
    zvk_sim::fail_open("/dev/zvk0", ENOENT);
    ASSERT_EQ(orva_hw_interface_init(&hw, "/dev/zvk0"), 0);
    EXPECT_EQ(orva_native_power_on(hw, true), -19);
    EXPECT_EQ(orva_native_power_on(hw, true), 0);
    EXPECT_EQ(zvk_sim::node_status("/dev/zvk0").open_descriptors, 1);
}

TEST_F(Connect, SpiBridgeTakesTheFirstAcceptedMode) {
    struct Row {
        std::vector<uint32_t> refused;
        uint32_t accepted;
        size_t tries;
    };
    // Modes are tried upwards from 0 until one is accepted. With 0 and 1 refused, mode 2 is taken
    // on the third try; with 1 and 2 refused, mode 0 is taken at once and the others are not
    // asked.
    const Row rows[] = {{{}, 0, 1}, {{0}, 1, 2}, {{0, 1}, 2, 3}, {{0, 1, 2}, 3, 4}, {{1, 2}, 0, 1}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.accepted);
        zvk_sim::reset();
        for (uint32_t mode : row.refused)
            zvk_sim::refuse_bus_setting("/dev/zvk-spi", mode);
        ASSERT_EQ(orva_hw_interface_init(&hw, "/dev/zvk-spi"), 0);
        EXPECT_EQ(orva_native_power_on(hw, true), 0);
        EXPECT_EQ(zvk_sim::node_status("/dev/zvk-spi").bus_setting, row.accepted);
        // Read before the power off, whose disconnect sends another IOC_RPI_CONNECT and would
        // raise the count by one.
        auto log = zvk_sim::request_log("/dev/zvk-spi");
        // The space in the prefix keeps IOC_RPI_CONNECT_INFO out of the count.
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string &l) { return l.rfind("IOC_RPI_CONNECT ", 0) == 0; }),
                  static_cast<long>(row.tries));
        EXPECT_EQ(orva_native_power_on(hw, false), 0);
    }
    // A refused mode is not an error as long as a later one is accepted.
    EXPECT_EQ(logged(), "");
}

TEST_F(Connect, FailedDisconnectStillCloses) {
    using namespace zvk_sim;
    // A failed interrupt step ends the requests: the bridge row sends no IOC_RPI_CONNECT after it,
    // yet the node is closed. It is logged twice, first with the driver's -1 and errno, then with
    // the -5 it was turned into. The caller gets -5 whatever the errno, as the EBUSY row shows.
    const FailureRow rows[] = {
        {"irq refused",
         "/dev/zvk0",
         [] { fail_request("/dev/zvk0", IOC_ENABLE_IRQ, EIO); },
         -5,
         "error: Fail to enable irq, retval = -1, errno:5\n"
         "error: Fail to enable irq, retval = -5\n",
         {"IOC_ENABLE_IRQ -1"}},
        {"bridge irq refused",
         "/dev/zvk-i2c",
         [] { fail_request("/dev/zvk-i2c", IOC_ENABLE_IRQ, EIO); },
         -5,
         "error: Fail to enable irq, retval = -1, errno:5\n"
         "error: Fail to enable irq, retval = -5\n",
         {"IOC_ENABLE_IRQ -1"}},
        {"bridge disconnect refused",
         "/dev/zvk-i2c",
         [] { fail_request("/dev/zvk-i2c", IOC_RPI_CONNECT, EBUSY); },
         -5,
         "error: Fail to do rpi disconnection, retval = -1, errno:16\n",
         {"IOC_ENABLE_IRQ 0", "IOC_RPI_CONNECT -1"}},
    };
    for (const FailureRow &row : rows) {
        SCOPED_TRACE(row.name);
        reset();
        ASSERT_EQ(bring_up(row.path), 0);
        // Armed only now, after bring_up has connected and emptied the logs; any earlier and the
        // connect would use up the failure.
        row.arrange();
        EXPECT_EQ(orva_native_power_on(hw, false), row.result);
        EXPECT_EQ(logged(), row.log);
        EXPECT_EQ(requests(), row.requests);
        EXPECT_EQ(node_status(row.path).open_descriptors, 0);
        clear_logs(row.path);
        // The failed power off has already given up the descriptor, so a second one succeeds
        // without a request.
        EXPECT_EQ(orva_native_power_on(hw, false), 0);
        EXPECT_TRUE(requests().empty());
    }
}

TEST_F(Connect, PowerOffAfterReleaseClosesWithInvalidArgument) {
    ASSERT_EQ(bring_up("/dev/zvk0"), 0);
    orva_hw_interface_release(hw);
    EXPECT_EQ(orva_native_power_on(hw, false), -22);
    // With the record released, the interrupt is not turned back on, but the descriptor must not
    // leak for that reason.
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(zvk_sim::node_status("/dev/zvk0").open_descriptors, 0);
    hw = nullptr;
}

// Descriptor 0 counts as not open: the connect skips the probe and interrupt steps but still
// registers the process id, and the node is left to the process.
TEST_F(Connect, DescriptorZeroSkipsTheConnectSteps) {
    int saved = dup(STDIN_FILENO);
    // An open takes the lowest free descriptor, so with standard input closed the node gets 0.
    close(STDIN_FILENO);
    ASSERT_EQ(orva_hw_interface_init(&hw, "/dev/zvk0"), 0);
    int ret = orva_native_power_on(hw, true);
    uint8_t byte = 0;
    int read = orva_native_read(hw, &byte, 1);
    // Closes the node, which power off would not do for descriptor 0. The results are held in
    // locals and checked only after standard input is back.
    close(STDIN_FILENO);
    // dup gives -1 when the process started without standard input; there is then nothing to
    // restore.
    if (saved >= 0) {
        dup2(saved, STDIN_FILENO);
        close(saved);
    }
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(read, -19);
    EXPECT_EQ(zvk_sim::request_log("/dev/zvk0"), std::vector<std::string>{"IOC_SET_PID 0"});
    // One line comes from the power on, which still returns 0, and one from the read, which fails.
    EXPECT_EQ(logged(), "error: Invalid dev descriptor\nerror: Invalid dev descriptor\n");
}

}  // namespace
