// The version 1 controller model on the wire: headers, continued-read parts, joined writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "zvk_sim/sim_controller_firmware.h"
#include "zvk_sim/v1_model.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Drives the model directly through raw_write and raw_read, with a firmware object behind it whose
// queued reports and received commands the tests set and check. The read and write helpers hide
// the buffers, and the model's 64-byte limit is what the length test steps over.
class ModelV1Test : public ::testing::Test {
protected:
    Bytes read(uint32_t n) {
        // Filled with 0xEE so that bytes the model fails to write do not pass for zeros.
        Bytes b(n, 0xEE);
        EXPECT_EQ(model.raw_read(b.data(), n), static_cast<int>(n));
        return b;
    }
    int write(const Bytes &b) { return model.raw_write(b.data(), static_cast<uint32_t>(b.size())); }

    std::shared_ptr<zvk_sim::ApplicationFirmware> fw =
        std::make_shared<zvk_sim::ApplicationFirmware>(zvk_sim::healthy_profile());
    zvk_sim::V1Model model{fw, 64};
};

TEST_F(ModelV1Test, IdleControllerSendsAnEmptyHeader) { EXPECT_EQ(read(4), (Bytes{0xA5, 0x00, 0x00, 0x00})); }

TEST_F(ModelV1Test, AnswerIsAHeaderThenPartsEndingWithTheEndMarker) {
    ASSERT_EQ(write({0x02, 0x00, 0x00}), 3);
    EXPECT_EQ(read(4), (Bytes{0xA5, 0x01, 0x20, 0x00}));
    Bytes first = read(20);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 2), (Bytes{0xA5, 0x03}));
    Bytes second = read(20);
    EXPECT_EQ(second[1], 0x03);
    // Each read loses two bytes to its own header: 18 bytes come from the first and 14 from the
    // second, which makes the 32 (0x20) announced. The end marker then sits at index 2 + 14 = 16.
    Bytes id(first.begin() + 2, first.end());
    id.insert(id.end(), second.begin() + 2, second.begin() + 16);
    EXPECT_EQ(id, fw->id_info());
    EXPECT_EQ(second[16], 0x5A);
    EXPECT_EQ(read(4), (Bytes{0xA5, 0x00, 0x00, 0x00}));
}

TEST_F(ModelV1Test, LoneEndMarkerIsNotWaitedFor) {
    fw->queue_report(0x21, {7, 8});
    EXPECT_EQ(read(4), (Bytes{0xA5, 0x21, 0x02, 0x00}));
    // The two payload bytes fill this read, leaving no room for the end marker, yet the next read
    // must already start the next message.
    EXPECT_EQ(read(4), (Bytes{0xA5, 0x03, 7, 8}));
    fw->queue_report(0x22, {});
    EXPECT_EQ(read(4), (Bytes{0xA5, 0x22, 0x00, 0x00}));
}

TEST_F(ModelV1Test, DetectionByteStartsTheMessageAgain) {
    fw->hw_reset();
    EXPECT_EQ(read(4), (Bytes{0xA5, 0x10, 0x20, 0x00}));
    ASSERT_EQ(write({0x07}), 1);
    EXPECT_EQ(read(4), (Bytes{0xA5, 0x10, 0x20, 0x00}));
}

TEST_F(ModelV1Test, ContinuedWritesJoinIntoOneCommand) {
    ASSERT_EQ(write({0x2A, 0x01, 0x00, 0x05}), 4);
    usleep(750);
    ASSERT_EQ(write({0x01, 0xAA, 0xBB}), 3);
    read(4);
    ASSERT_FALSE(fw->received.empty());
    EXPECT_EQ(fw->received.back(), (std::pair<uint8_t, Bytes>{0x2A, {0x05, 0xAA, 0xBB}}));
}

// The controller takes a continue-write packet no sooner than 750 us after the packet before it.
TEST_F(ModelV1Test, ContinuedWriteSoonerThanThePauseIsRefusedAndLosesTheCommand) {
    ASSERT_EQ(write({0x2A, 0x01, 0x00, 0x05}), 4);
    // One microsecond short of the pause; the joining test above waits the full 750.
    usleep(749);
    EXPECT_EQ(write({0x01, 0xAA, 0xBB}), -EIO);
    EXPECT_EQ(read(4), (Bytes{0xA5, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(fw->received.empty());
}

TEST_F(ModelV1Test, PacketLongerThanTheControllerTakesFails) {
    // One byte over the limit of 64 given to the model.
    EXPECT_EQ(write(Bytes(65, 0x02)), -EIO);
    EXPECT_EQ(read(4), (Bytes{0xA5, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(fw->received.empty());
}

}  // namespace
