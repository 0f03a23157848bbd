// Program entry of touch_tester: the command line, the board record and the run of the test.
#pragma once

#include "hw_interface.h"
#include "test_pid05_ehr.h"
#include "zvk_core.h"

constexpr const char TOUCH_TESTER_VERSION[] = "1.0.0.KPT";
constexpr const char TOUCH_TESTER_DEFAULT_NODE[] = "/dev/zvk0";
// Polling step of the controller's answers.
constexpr uint32_t TOUCH_TESTER_POLLING_DELAY_MS = 10;

struct board_device {
    zvk_dev *device;
    hw_if *interface;
    char node_path[512];
    int (*ops_open)(board_device *board, const char *node);
    int (*ops_close)(board_device *board);
    int (*ops_connect)(board_device *board);
    int (*ops_power_off)(board_device *board);
    test_item *item;
};

// The tool's one board record.
extern board_device board;

// Interface init and handle allocation: 0, or -ENODEV at the first failing step.
int board_open(board_device *board, const char *node);
// Power on, detection and application information: 0, or -EIO at the first failing step.
int board_connect(board_device *board);
// Power off: 0 or -EIO.
int board_power_off(board_device *board);
// Handle removal and interface release: 0.
int board_close(board_device *board);

// The whole run; always 0.
int touch_tester_main(int argc, char **argv);
