/*
 * Runs the display controller and DMA models on virtual time and checks when frames start, how
 * long a fetch keeps its channel busy and what a stop leaves behind. Tests write registers as a
 * driver would, sleep to move the clock, then read the models. The controller's frame hook can
 * start a DMA fetch, which ties the two models together. Expected times are absolute, so each test
 * starts from a reset simulator.
 */
#include <gtest/gtest.h>

#include <vector>

#include "display_hw/decon_model.h"
#include "display_hw/dma_model.h"
#include "trusty_sim/api.h"
#include "trusty_sim/kernel.h"

namespace {

using display_hw::DeconModel;
using display_hw::DmaModel;
using display_hw::FrameStart;

void sleep_us(uint64_t us) { trusty::trusty_nanosleep(0, 0, us * 1000); }

class FrameTimingTest : public ::testing::Test {
protected:
    // The models are made after the reset so that they begin on the restarted clock. Being
    // optionals, they can be replaced by a second call in the same test.
    void SetUp() override {
        trusty_sim::reset();
        decon.emplace();
        dma.emplace();
    }
    void TearDown() override { trusty_sim::reset(); }

    void write(uint32_t offset, uint32_t value) { decon->write32(DeconModel::kBase + offset, value); }
    uint32_t read(uint32_t offset) { return decon->read32(DeconModel::kBase + offset); }

    std::optional<DeconModel> decon;
    std::optional<DmaModel> dma;
};

// The hook sees each frame that a running, unmasked controller sends, once, at its TE.
TEST_F(FrameTimingTest, RunningControllerSendsAFrameAtEachTeWhileUnmasked) {
    std::vector<FrameStart> frames;
    decon->set_frame_hook([&](const FrameStart &f) {
        frames.push_back(f);
        dma->fetch(0, {f.decon, 5, f.start_ns, f.start_ns + 1'000'000});
    });
    write(0x1020, 3);  // DECON 1
    // The update bits are written before the trigger is unmasked, so that the first frame finds
    // them.
    write(0x1050, 1u << 5 | 1u << 31);
    write(0x1030, 1);
    // Long enough to pass the run rise and the trigger delay but far less than the fetch, so the
    // channel is still busy below.
    sleep_us(130);
    EXPECT_EQ(read(0x1050), 0u);  // taken with the first frame
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].decon, 1u);
    EXPECT_EQ(frames[0].start_ns, DeconModel::kRunRiseNs + DeconModel::kTriggerNs);
    EXPECT_EQ(frames[0].end_ns, frames[0].start_ns + DeconModel::kFrameNs);
    EXPECT_EQ(frames[0].updates, 1u << 5 | 1u << 31);
    EXPECT_TRUE(dma->busy(0));
    EXPECT_NE(dma->read32(DmaModel::kBase) & DmaModel::kBusy, 0u);

    // 1130 us have now passed and the 1 ms fetch is over, while the next TE is still to come.
    sleep_us(1000);
    EXPECT_FALSE(dma->busy(0));
    decon->sync();
    EXPECT_EQ(frames.size(), 1u);
    sleep_us(DeconModel::kFramePeriodNs / 1000);
    decon->sync();
    EXPECT_EQ(frames.size(), 2u);
    // The first frame used up the update bits and nobody wrote new ones.
    EXPECT_EQ(frames[1].updates, 0u);

    write(0x1030, 1u << 4);  // masked
    sleep_us(3 * DeconModel::kFramePeriodNs / 1000);
    // Three periods bring no frame while masked, and DECON 0, which was not started, has sent none
    // at all.
    EXPECT_EQ(decon->frames(1), 2u);
    EXPECT_EQ(decon->frames(0), 0u);
}

// The stop with reset leaves the controller as the reset left it; without the reset it keeps
// its configuration and the window its frames took.
TEST_F(FrameTimingTest, StopWithResetClearsTheControllerAndWithoutItKeepsItsConfiguration) {
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset);
        // Each pass needs untouched models, so the fixture is torn down and set up by hand.
        TearDown();
        SetUp();
        // Width in the low half, height in the high half. The same size goes to DECON 0 here and
        // to DECON 1, 0x1000 further on, to show later that the reset reaches one of them.
        write(0x220, 1080 | 2340u << 16);
        decon->wincon(1).write32(DeconModel::kWinconBase + 0x1000 * 2, 1);  // DECON 1, window 2 on
        write(0x1220, 1080 | 2340u << 16);
        write(0x1050, 1u << 2);
        write(0x1020, 3);
        write(0x1030, 1);
        sleep_us(130);
        ASSERT_EQ(decon->frames(1), 1u);
        ASSERT_TRUE(decon->active_window(1, 2).enabled);
        write(0x1030, 1u << 4);
        write(0x1020, 0);  // instant stop
        if (reset) {
            write(0x1020, 1u << 28);
        }
        // Both passes wait as long as a reset takes, so they are compared at the same moment.
        sleep_us(DeconModel::kResetNs / 1000);
        EXPECT_FALSE(decon->running(1));
        EXPECT_EQ(decon->in_reset_state(1), reset);
        EXPECT_EQ(decon->image_size(1), (reset ? display_hw::Size{} : display_hw::Size{1080, 2340}));
        EXPECT_EQ(decon->active_window(1, 2).enabled, !reset);
        EXPECT_EQ(decon->image_size(0), (display_hw::Size{1080, 2340}));  // another controller's block
    }
}

TEST_F(FrameTimingTest, BusyBitFollowsTheFetchUnlessStuck) {
    // Channel 1 has its registers at 0x1000. The other bit written reads back, which shows that
    // the write itself arrived.
    dma->write32(DmaModel::kBase + 0x1000, DmaModel::kBusy | 0x40000000);  // software cannot set it
    EXPECT_EQ(dma->read32(DmaModel::kBase + 0x1000), 0x40000000u);
    // Busy from 50 us up to but not including 60 us: the checks fall at 0, 55 and 60 us.
    dma->fetch(1, {0, 0, 50'000, 60'000});
    EXPECT_FALSE(dma->busy(1));
    sleep_us(55);
    EXPECT_TRUE(dma->busy(1));
    sleep_us(5);
    EXPECT_FALSE(dma->busy(1));
    // The fault holds the bit with no fetch running, and on this channel alone.
    dma->set_faults(1, {.busy_stuck = true});
    EXPECT_TRUE(dma->busy(1));
    EXPECT_FALSE(dma->busy(0));
}

}  // namespace
