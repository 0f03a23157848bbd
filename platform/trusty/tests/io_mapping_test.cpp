/*
 * Checks register mappings, the virtual clock, unmodelled writes, DMA addresses and memory
 * references from the viewpoint of simulated identities. The fixture attaches a JobModel to one
 * physical page and grants the application regions in it; a test maps a region by id and goes
 * through mmio_read_32 and mmio_write_32. Those look up the mappings of the calling identity, so
 * an access needs a Peer::Scope or Peer::run around it. Time moves when a test sleeps, which makes
 * job completion exact and independent of host speed.
 */
#include <gtest/gtest.h>

#include <sys/auxv.h>

#include <map>
#include <sstream>
#include <vector>

#include "mmio.h"
#include "trusty_sim/api.h"
#include "trusty_sim/faults.h"
#include "trusty_sim/hw_model.h"
#include "trusty_sim/kernel.h"

namespace {

using trusty_sim::Peer;

constexpr uint64_t kBlockBase = 0x14000000;  // two register blocks in one page, 0x100 apart
constexpr uint64_t kSmallBase = 0x14100000;  // a region whose model answers only its first 0x40 bytes

// Status register at +0x0 (write one to clear, bit 0 "done"), command at +0x4 (bit 0 "go"
// starts a job that finishes 50 us of virtual time later), plain registers elsewhere.
class JobModel : public trusty_sim::RegisterModel {
public:
    // The job has no timer of its own: the first status read at least 50000 ns after the start
    // raises the done bit and forgets the job. Each read is counted by physical address.
    uint32_t read32(uint64_t phys) override {
        ++reads[phys];
        if (phys == kBlockBase && started_at_ && trusty_sim::now_ns() - *started_at_ >= 50000) {
            status_ |= 1;
            started_at_.reset();
        }
        return phys == kBlockBase ? status_ : regs_[phys];
    }
    void write32(uint64_t phys, uint32_t value) override {
        if (phys == kBlockBase) {
            // Bits written as 1 are cleared and the others stay: status 1 written with 1 gives 0.
            status_ &= ~value;
        } else if (phys == kBlockBase + 4 && (value & 1)) {
            // Another go while a job runs restarts its 50 us. A command without bit 0 is stored as
            // a plain register.
            started_at_ = trusty_sim::now_ns();
        } else {
            regs_[phys] = value;
        }
    }
    std::map<uint64_t, int> reads;

private:
    uint32_t status_ = 0;
    std::optional<uint64_t> started_at_;
    std::map<uint64_t, uint32_t> regs_;
};

class IoMappingTest : public ::testing::Test {
protected:
    void SetUp() override {
        trusty_sim::reset();
        trusty_sim::attach_model(kBlockBase, 0x1000, &model);
    }
    void TearDown() override { trusty_sim::reset(); }

    // Runs under the application's identity, because mmap looks the id up in the caller's
    // manifest.
    void *map(uint32_t id, size_t len, int prot = PROT_READ | PROT_WRITE) {
        return app.run([&] { return trusty::mmap(nullptr, len, prot, MMAP_FLAG_IO_HANDLE, id, 0); });
    }

    const size_t page = getauxval(AT_PAGESZ);
    JobModel model;
    // Regions 1 and 2 share the page at kBlockBase and region 4 lies in another. Id 3 is absent,
    // which the refusal test relies on.
    Peer app =
        Peer::trusted_app(trusty_sim::parse_uuid("01234567-89ab-cdef-0123-456789abcdef"),
                          {{1, kBlockBase, 0x100}, {2, kBlockBase + 0x100, 0x200}, {4, kSmallBase, 0x100}}, "app");
};

TEST_F(IoMappingTest, RegionsSharingAPageReachTheSameModelAtTheirOwnAddresses) {
    auto *a = static_cast<volatile uint8_t *>(map(1, page));
    auto *b = static_cast<volatile uint8_t *>(map(2, page));
    ASSERT_NE(a, MAP_FAILED);
    ASSERT_NE(b, MAP_FAILED);
    Peer::Scope s = app.bind();
    // Region 2 begins 0x100 into the page that both mappings start at.
    mmio_write_32(b + 0x100 + 0x10, 0xCAFE);
    // Both mappings start at kBlockBase, so offset 0x110 names the same register in either, even
    // though region 1 itself is just 0x100 bytes long.
    EXPECT_EQ(mmio_read_32(a + 0x110), 0xCAFEu);
    EXPECT_EQ(model.reads[kBlockBase + 0x110], 1);
}

TEST_F(IoMappingTest, MappingIsRefusedBeyondItsPagesOrForAnIdNotGranted) {
    EXPECT_EQ(map(3, page), MAP_FAILED);
    // Region 2 ends at offset 0x300 of its page, so the limit is one page.
    EXPECT_EQ(map(2, 2 * page), MAP_FAILED);
    // The fault names region 2: mapping region 1 neither fails nor uses it up, the first mapping
    // of region 2 fails and the next succeeds.
    trusty_sim::inject({.op = trusty_sim::Op::mmap, .map_id = 2});
    EXPECT_NE(map(1, page), MAP_FAILED);
    EXPECT_EQ(map(2, page), MAP_FAILED);
    EXPECT_NE(map(2, page), MAP_FAILED);
}

TEST_F(IoMappingTest, UnmappingNeedsTheWholePagesItMapped) {
    void *a = map(1, 0x100);
    ASSERT_NE(a, MAP_FAILED);
    EXPECT_EQ(trusty_sim::mapping_count(app.process()), 1u);
    // The address lies inside the mapping but is not its base, so no entry is found.
    EXPECT_EQ(app.run([&] { return trusty::munmap(static_cast<uint8_t *>(a) + 0x100, page); }), ERR_INVALID_ARGS);
    EXPECT_EQ(app.run([&] { return trusty::munmap(a, 2 * page); }), ERR_INVALID_ARGS);
    // 0x100 rounds up to the page that was mapped, so the original size is accepted.
    EXPECT_EQ(app.run([&] { return trusty::munmap(a, 0x100); }), 0);
    EXPECT_EQ(trusty_sim::mapping_count(app.process()), 0u);
}

TEST_F(IoMappingTest, SleepAdvancesTheVirtualClockOnWhichModelsRun) {
    auto *regs = static_cast<volatile uint8_t *>(map(1, page));
    Peer::Scope s = app.bind();
    mmio_write_32(regs + 4, 1);
    int polls = 0;
    // The bound keeps a job that does not finish from hanging the test.
    while (!(mmio_read_32(regs) & 1) && polls < 1000) {
        ++polls;
        trusty::trusty_nanosleep(0, 0, 10000);
    }
    // Reads at 0, 10000, 20000, 30000 and 40000 ns find the job running; the fifth sleep brings
    // the clock to 50000, and the next read sees the done bit.
    EXPECT_EQ(polls, 5);
    EXPECT_EQ(trusty_sim::now_ns(), 50000u);
    mmio_write_32(regs, 1);  // write one to clear
    // The job was forgotten when it finished, so this read does not raise the bit again.
    EXPECT_EQ(mmio_read_32(regs) & 1, 0u);
}

// Global because the observer is a plain function pointer and cannot carry captured state.
std::vector<trusty_sim::BusFault> g_unmodelled;
void record_unmodelled(uint64_t phys, uint32_t value) { g_unmodelled.push_back({phys, value}); }

// A write in a mapped page where no model answers is dropped and, unless the page's owner
// declared it ignored, a bus fault; the observer sees each one, and reads there give 0.
TEST_F(IoMappingTest, WriteThatNoModelAnswersIsABusFaultUnlessItsOwnerIgnoresIt) {
    JobModel small;
    // The model answers offsets 0 to 0x3F; the ignored range covers 0x80 to 0x87. Region 4 maps
    // the full page around them.
    trusty_sim::attach_model(kSmallBase, 0x40, &small);
    trusty_sim::ignore_writes(kSmallBase + 0x80, 0x8, &small);
    g_unmodelled.clear();
    trusty_sim::set_unmodelled_write_observer(record_unmodelled);
    auto *regs = static_cast<volatile uint8_t *>(map(4, page));
    ASSERT_NE(regs, MAP_FAILED);
    {
        Peer::Scope s = app.bind();
        mmio_write_32(regs + 0x3C, 1);  // the model's last word
        mmio_write_32(regs + 0x40, 2);
        mmio_write_32(regs + 0x84, 3);  // declared
        mmio_write_32(regs + 0x88, 4);
        EXPECT_EQ(mmio_read_32(regs + 0x40), 0u);
    }
    // Removed here because reset_models does not do it, and the later write to 0x84 should not be
    // recorded.
    trusty_sim::set_unmodelled_write_observer(nullptr);
    using F = trusty_sim::BusFault;
    // The write to 0x3C reaches the model. The one to 0x84 is inside the ignored range, so just
    // the observer sees it, and 0x88 is the first word past that range.
    EXPECT_EQ(trusty_sim::bus_faults(), (std::vector<F>{{kSmallBase + 0x40, 2}, {kSmallBase + 0x88, 4}}));
    EXPECT_EQ(g_unmodelled, (std::vector<F>{{kSmallBase + 0x40, 2}, {kSmallBase + 0x84, 3}, {kSmallBase + 0x88, 4}}));
    std::ostringstream text;
    text << trusty_sim::bus_faults()[0];
    EXPECT_EQ(text.str(), "bus fault: write 0x00000002 to 0x14100040");

    // The declaration goes with its owner; reset forgets the faults.
    trusty_sim::detach_model(&small);
    // The register mapping itself survives the detach; what changed is that 0x84 is no longer
    // covered by a declaration.
    app.run([&] { mmio_write_32(regs + 0x84, 5); });
    EXPECT_EQ(trusty_sim::bus_faults().back(), (F{kSmallBase + 0x84, 5}));
    trusty_sim::reset();
    EXPECT_TRUE(trusty_sim::bus_faults().empty());
}

TEST_F(IoMappingTest, DirectAccessToARegisterMappingFaults) {
    auto *regs = static_cast<volatile uint32_t *>(map(1, page));
    // I/O mappings are reserved with PROT_NONE, so a plain load faults. The death test does this
    // in a child process.
    EXPECT_DEATH((void)*regs, "");
}

TEST_F(IoMappingTest, MemoryReferenceAndDmaDescribeTheMappedBuffer) {
    Peer nw = Peer::normal_world();
    handle_t mem = nw.create_memory(3 * page);
    Peer::Scope s = nw.bind();
    auto *buf = static_cast<uint8_t *>(trusty::mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, 0, mem, 0));
    ASSERT_NE(buf, MAP_FAILED);
    dma_pmem pmem{};
    ASSERT_EQ(trusty::prepare_dma(buf + page, page, DMA_FLAG_TO_DEVICE, &pmem), 1);
    buf[page] = 0x5A;
    // The CPU pointer and the physical address lead to the same storage, so a byte written after
    // prepare_dma is visible to a device model without any copying.
    EXPECT_EQ(*trusty_sim::dma_memory(pmem.paddr, pmem.size), 0x5A);
    EXPECT_EQ(trusty::finish_dma(buf, 3 * page, DMA_FLAG_TO_DEVICE), 0);
    // Four pages run past the three-page mapping; the call below fails on its zero size.
    EXPECT_LT(trusty::finish_dma(buf, 4 * page, DMA_FLAG_TO_DEVICE), 0);
    EXPECT_LT(trusty::finish_dma(nullptr, 0, DMA_FLAG_TO_DEVICE), 0);
    handle_t ref = trusty::memref_create(buf + page, page, MMAP_FLAG_PROT_READ | MMAP_FLAG_PROT_WRITE);
    ASSERT_GT(ref, 0);
    auto *view = static_cast<uint8_t *>(trusty::mmap(nullptr, page, PROT_READ, 0, ref, 0));
    // The reference begins one page into the object, so the first byte of the view is buf[page].
    EXPECT_EQ(view[0], 0x5A);
    // The limit is the reference's one page, although the object behind it has three.
    EXPECT_EQ(trusty::mmap(nullptr, 2 * page, PROT_READ, 0, ref, 0), MAP_FAILED);
}

}  // namespace
