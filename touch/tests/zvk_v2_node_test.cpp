// The whole road through the hardware interface and the simulated node to the version 2 model.
#include <gtest/gtest.h>

#include <memory>

#include "hw_interface.h"
#include "messages.h"
#include "zvk_core.h"
#include "zvk_sim/node.h"
#include "zvk_sim/v2_controller.h"
#include "zvk_v2_fixture.h"

namespace {

// Runs one version 2 controller model through the whole host stack: interface init, power on,
// detection, an echo and a reset. Detection has to come before the commands because it fills in
// the identity and read chunk checked here. Teardown goes in reverse, handle first, since the
// handle only borrows the interface.
constexpr const char *kNodePath = "/dev/zvk0";

TEST(ZvkV2ThroughTheNode, DetectsIdentifiesAndRunsCommands) {
    zvk_sim::reset();
    EchoFirmware firmware;
    // Detection carries this value into dev->rd_chunk, which sets the part size for the echo
    // below.
    firmware.id.max_read_size = 512;
    auto model = std::make_shared<zvk_sim::V2Controller>(firmware);
    zvk_sim::attach_controller(kNodePath, model);

    hw_if *hw = nullptr;
    ASSERT_EQ(orva_hw_interface_init(&hw, kNodePath), 0);
    ASSERT_EQ(hw->ops_power(hw, true), 0);
    zvk_dev *dev = nullptr;
    ASSERT_EQ(orva_zvk_allocate_device(&dev, hw, 10), 0);

    ASSERT_EQ(orva_zvk_detect_device(dev), MODE_APPLICATION_FIRMWARE);
    EXPECT_EQ(dev->build_id, 0x01020304u);
    EXPECT_EQ(std::string(dev->id_info.part_number), "ZV-4410-TEST");
    EXPECT_EQ(dev->rd_chunk, 512u);

    // A payload longer than one read part comes back whole.
    std::vector<uint8_t> payload(1500);
    // At 512 bytes a part, 1500 bytes need at least three reads. Values wrap after 255, so
    // payload[256] is 0 again.
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i);
    uint8_t code = 0;
    ASSERT_EQ(dev->write_message(dev, kCmdEcho, payload.data(), static_cast<uint32_t>(payload.size()), &code, 10), 0);
    EXPECT_EQ(code, ORVA_ZVK_RESP_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(dev->buf.resp.buf, dev->buf.resp.buf + dev->buf.resp.data_length), payload);

    ASSERT_EQ(dev->write_message(dev, CMD_RESET, nullptr, 0, &code, 10), 0);
    EXPECT_EQ(model->commands().back(), CMD_RESET);

    orva_zvk_remove_device(dev);
    EXPECT_EQ(hw->ops_power(hw, false), 0);
    orva_hw_interface_release(hw);
    // Checked after power off, so breaches during teardown count too.
    EXPECT_TRUE(model->violations().empty()) << ::testing::PrintToString(model->violations());
    zvk_sim::reset();
}

}  // namespace
