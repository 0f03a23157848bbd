// Runs the protocol core through the hardware interface and the simulated node against a
// simulated controller in either framing.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hw_interface.h"
#include "messages.h"
#include "messages_capture.h"
#include "zvk_core.h"
#include "zvk_sim/node.h"
#include "zvk_sim/sim_controller.h"
#include "zvk_sim/v1_model.h"
#include "zvk_sim/v2_controller.h"

constexpr const char *kNode = "/dev/zvk0";

class SimDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        zvk_sim::reset();
        debug_level = 0;
    }

    void TearDown() override {
        debug_level = 0;
        close_device();
        zvk_sim::reset();
    }

    // The complete controller the profile describes, behind the node.
    void attach(const zvk_sim::Profile &profile) {
        zvk_sim::SimController sim = zvk_sim::make_controller(profile);
        firmware = sim.firmware;
        zvk_sim::attach_controller(kNode, sim.wire);
    }

    // A version 1 controller around any command handler, for wire-level checks.
    void attach_v1(std::shared_ptr<zvk_sim::CommandHandler> handler, uint16_t max_write_size) {
        v1 = std::make_shared<zvk_sim::V1Model>(std::move(handler), max_write_size);
        zvk_sim::attach_controller(kNode, v1);
    }

    // Interface init, power on and a handle polling every 10 ms, as the tool brings it up.
    void open_device() {
        ASSERT_EQ(orva_hw_interface_init(&hw, kNode), 0);
        ASSERT_EQ(hw->ops_power(hw, true), 0);
        ASSERT_EQ(orva_zvk_allocate_device(&dev, hw, 10), 0);
    }

    void close_device() {
        if (dev)
            orva_zvk_remove_device(dev);
        dev = nullptr;
        if (hw) {
            hw->ops_power(hw, false);
            orva_hw_interface_release(hw);
        }
        hw = nullptr;
    }

    // Raw reads and writes the node saw, oldest first.
    std::vector<std::string> transfers() const {
        std::vector<std::string> out;
        for (const std::string &line : zvk_sim::request_log(kNode))
            if (line.rfind("IOC_RAW_", 0) == 0)
                out.push_back(line);
        return out;
    }

    std::shared_ptr<zvk_sim::ApplicationFirmware> firmware;
    std::shared_ptr<zvk_sim::V1Model> v1;
    hw_if *hw = nullptr;
    zvk_dev *dev = nullptr;
};

inline zvk_sim::Profile profile_in(int framing) {
    zvk_sim::Profile p = zvk_sim::healthy_profile();
    p.framing = framing;
    return p;
}
