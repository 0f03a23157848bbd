// The touch driver's simulated device nodes and their control API for tests.
//
// Linking touch_driver_sim binds stat, open, ioctl, close and getpid of every object in the
// executable to the stand-in (linker --wrap); paths and descriptors that are not simulated nodes
// go to the real calls. "/dev/zvk0" (touch driver) and the bus bridges "/dev/zvk-i2c" and
// "/dev/zvk-spi" exist from the start.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zvk_sim/controller.h"

namespace zvk_sim {

// The driver's request numbers, as the driver defines them.
namespace requests {
constexpr unsigned long HW_RESET = 0x7300;
constexpr unsigned long STD_PROBE = 0x40047310;
constexpr unsigned long SET_PID = 0x40087311;
constexpr unsigned long ENABLE_IRQ = 0x40087312;
constexpr unsigned long RAW_READ = 0x80087313;
constexpr unsigned long RAW_WRITE = 0x40087314;
constexpr unsigned long GET_FRAME = 0xc0087315;
constexpr unsigned long SET_REPORT_TYPES = 0x40087317;
constexpr unsigned long RPI_CONNECT = 0x40087321;
constexpr unsigned long RPI_CONNECT_INFO = 0x80087322;
}  // namespace requests

enum class NodeKind {
    touch_driver,  // answers the probe
    bus_bridge,    // answers the connect-info and connect requests instead
};

enum class Times { once, always };

// Adds (or replaces) a simulated node at any path.
void register_node(const std::string &path, NodeKind kind);

// The controller behind a node; raw reads and writes, frames, report types and resets go to it.
void attach_controller(const std::string &path, std::shared_ptr<Controller> controller);

// Builds the controller of a node that has none attached, once per node, at its first use.
using ControllerFactory = std::function<std::shared_ptr<Controller>(const std::string &path)>;
void set_default_controller_factory(ControllerFactory factory);

// Fault injection. The request is its number (IOC_...); err is the errno the caller sees.
void fail_request(const std::string &path, unsigned long request, int err, Times times = Times::once);
void refuse_bus_setting(const std::string &path, uint32_t setting);
void fail_open(const std::string &path, int err, Times times = Times::once);
void fail_stat(const std::string &path, int err, Times times = Times::once);

// What getpid() returns to the product; 0 restores the real process id.
void set_process_id(int pid);

struct NodeStatus {
    bool exists = false;
    int open_descriptors = 0;
    int registered_pid = 0;   // last IOC_SET_PID
    bool irq_enabled = true;  // the driver starts with the attention interrupt on
    bool bridge_connected = false;
    uint32_t bus_setting = 0;  // of the last accepted connect
};
NodeStatus node_status(const std::string &path);

// The node's requests so far, one trace line each (see ZVK_SIM_TRACE).
std::vector<std::string> request_log(const std::string &path);

// Back to the start state: default nodes only, no faults, no controllers, no logs, descriptors
// of simulated nodes closed, ZVK_SIM_TRACE read again at the next request. The default controller
// factory stays.
void reset();

}  // namespace zvk_sim
