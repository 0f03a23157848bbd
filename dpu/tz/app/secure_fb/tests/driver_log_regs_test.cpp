/*
 * Checks, on simulated hardware, how the driver maps register regions and how its log calls reach
 * the log. The fixture puts a map-backed register model behind 64 KiB of physical space and
 * creates a peer whose one grant is region id 3. The region tests bind to that peer first, then
 * compare what the driver returned with the model's words, the peer's mapping count and its log
 * lines.
 */
#include <sys/auxv.h>

#include <map>

#include "client_fixture.h"
#include "mmio.h"
#include "secure_dpu_drv_log.h"
#include "trusty_sim/hw_model.h"

namespace {

constexpr uint32_t kDsimBase = 0x1A000100;  // 0x100 into its page

class RecordingModel : public trusty_sim::RegisterModel {
public:
    // operator[] inserts a missing word as 0, so a register that was never written reads as 0.
    uint32_t read32(uint64_t phys) override { return regs[phys]; }
    void write32(uint64_t phys, uint32_t value) override { regs[phys] = value; }
    std::map<uint64_t, uint32_t> regs;
};

class DriverRegsTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        trusty_sim::attach_model(0x1A000000, 0x10000, &model);
    }
    // Must stay declared before drv: members are initialised in declaration order and drv's grant
    // takes its size from page.
    const uintptr_t page = getauxval(AT_PAGESZ);
    RecordingModel model;
    trusty_sim::Peer drv = trusty_sim::Peer::trusted_app(kAppUuid, {{3, kDsimBase, page}}, "drv");
};

TEST_F(DriverRegsTest, RegionInsideAPageIsMappedFromThePageStartAndReleasedWhole) {
    auto s = drv.bind();
    const tui_mmio_region dsim = {3, kDsimBase, static_cast<uint32_t>(page)};
    auto *regs = static_cast<volatile uint8_t *>(tui_map_regs(&dsim));
    ASSERT_NE(regs, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(regs) % page, 0x100u);
    // size + 0x100 needs two pages; the last register of the region is reachable.
    mmio_write_32(regs + page - 4, 0x11);
    mmio_write_32(regs, 0x22);
    // With 4 KiB pages this is 0x1A0010FC, which lies in the second page, so a mapping of size
    // bytes from the page start would not reach it.
    EXPECT_EQ(model.regs[kDsimBase + page - 4], 0x11u);
    EXPECT_EQ(model.regs[kDsimBase], 0x22u);
    EXPECT_EQ(trusty_sim::mapping_count(drv.process()), 1u);
    EXPECT_EQ(tui_unmap_regs(&dsim, const_cast<uint8_t *>(regs)), 0);
    EXPECT_EQ(trusty_sim::mapping_count(drv.process()), 0u);
}

TEST_F(DriverRegsTest, IdNotGrantedLogsAndGivesNull) {
    auto s = drv.bind();
    // The address is the granted one and only the id differs, so the refusal comes from the id.
    const tui_mmio_region other = {9, kDsimBase, 0x100};
    EXPECT_EQ(tui_map_regs(&other), nullptr);
    EXPECT_THAT(drv.log_lines(), ElementsAre("failed to do mmap"));
}

TEST_F(DriverRegsTest, LogFunctionsPrintUnchangedToTheTlogStream) {
    tui_log_info("%s +\n", "tui_dpu_init");
    // This piece has no line end, so the warning and the error that follow join it on one line.
    tui_log_debug("%s(#%d) ", "decon_reg_init", 0);
    tui_log_warning("half ");
    tui_log_error("line\n");
    EXPECT_THAT(log(), ElementsAre("tui_dpu_init +", "decon_reg_init(#0) half line"));
}

}  // namespace
