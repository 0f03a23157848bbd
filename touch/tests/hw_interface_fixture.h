// Runs the hardware interface against the simulated touch driver, with a result log to read.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hw_interface.h"
#include "messages.h"
#include "messages_capture.h"
#include "zvk_sim/node.h"
#include "zvk_sim/scripted_controller.h"

class HwInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        zvk_sim::reset();
        for (const char *path : {"/dev/zvk0", "/dev/zvk-i2c", "/dev/zvk-spi"})
            zvk_sim::attach_controller(path, controller);
        debug_level = 0;
        log_file = tmpfile();
    }

    void TearDown() override {
        if (hw) {
            orva_native_power_on(hw, false);
            orva_hw_interface_release(hw);
        }
        fclose(log_file);
        log_file = nullptr;
        debug_level = 0;
        zvk_sim::reset();
    }

    // Init and power on; the log is emptied so a test sees only what it causes.
    int bring_up(const std::string &path) {
        if (orva_hw_interface_init(&hw, path.c_str()) != 0)
            return -1000;
        int ret = orva_native_power_on(hw, true);
        clear_logs(path);
        return ret;
    }

    void clear_logs(const std::string &path) {
        log_path = path;
        log_mark = zvk_sim::request_log(path).size();
        fflush(log_file);
        if (ftruncate(fileno(log_file), 0) == 0)
            rewind(log_file);
    }

    // Requests the node answered since the last clear_logs.
    std::vector<std::string> requests() {
        auto all = zvk_sim::request_log(log_path);
        return {all.begin() + static_cast<long>(std::min(log_mark, all.size())), all.end()};
    }

    std::string logged() { return file_text(log_file); }

    std::shared_ptr<zvk_sim::ScriptedController> controller = std::make_shared<zvk_sim::ScriptedController>();
    struct hw_if *hw = nullptr;
    std::string log_path = "/dev/zvk0";
    size_t log_mark = 0;
};
