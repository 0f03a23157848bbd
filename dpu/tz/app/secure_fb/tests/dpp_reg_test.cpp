/*
 * Runs the channel register layer against models of its DMA and DPP blocks. The attach() helper
 * registers both blocks of each channel in a global table, after which the tests follow the order
 * of a frame: init, block mode, base address and, where needed, deinit. The attribute word passed
 * to each call decides which blocks and features are programmed. Results are checked as raw
 * registers, as the models' decoded sizes, as simulated time and as log lines.
 */
#include <cstring>

#include "display_hw/dma_model.h"
#include "display_hw/dpp_model.h"
#include "dpp_reg.h"
#include "reg_layer_fixture.h"

namespace {

using display_hw::DmaModel;
using display_hw::DppModel;
using testing::ElementsAre;
using testing::IsEmpty;

// Attribute words of the two kinds of channel. Both include 0x40000, DPP_ATTR_DPP; kOddAttr adds
// the bits 0xC38, and with them the output size register 0x200 is written, which stays 0 under
// kEvenAttr.
constexpr uint64_t kEvenAttr = 0x50047;
constexpr uint64_t kOddAttr = 0x50C7F;

// The channel parameters of the secure frame as the frame step fills them.
dpp_params frame_params(uint32_t w, uint32_t h, uint64_t addr) {
    dpp_params p{};
    // Source, destination and both full sizes are equal, so the picture is neither cropped nor
    // scaled, and the two ratios are the same 1 << 20.
    p.src_w = p.src_full_w = p.dst_w = p.dst_full_w = w;
    p.src_h = p.src_full_h = p.dst_h = p.dst_full_h = h;
    p.addr[0] = addr;
    p.h_ratio = p.v_ratio = 1u << 20;
    p.dma_ctrl = 0x7FFFFFFF;
    return p;
}

class DppRegTest : public RegLayerTest {
protected:
    void SetUp() override {
        RegLayerTest::SetUp();
        // Entries of an earlier test would otherwise remain in the global table and point at
        // blocks that are no longer mapped.
        std::memset(dpp_regs_desc, 0, sizeof dpp_regs_desc);
        dma.emplace();
        dpp.emplace();
    }

    // Maps both regions and registers the twelve channel blocks, as the frame step does.
    void attach() {
        auto *d = static_cast<uint8_t *>(map(TUI_DMA_REGION));
        auto *p = static_cast<uint8_t *>(map(TUI_DPP_REGION));
        // Channel blocks lie 0x1000 apart in both regions, and MAX_DPP_CNT is 6, so the loop makes
        // twelve entries.
        for (uint32_t ch = 0; ch < MAX_DPP_CNT; ++ch) {
            tui_dpp_regs_desc_init(d + 0x1000 * ch, "dma", REGS_DMA, ch);
            tui_dpp_regs_desc_init(p + 0x1000 * ch, "dpp", REGS_DPP, ch);
        }
        clear_log();
        // Discards the time used so far, so that tests can expect exact durations.
        elapsed_us();
    }

    // Registers as the driver reads them.
    uint32_t dma_reg(uint32_t ch, uint32_t offset) { return dma->read32(DmaModel::kBase + 0x1000 * ch + offset); }
    uint32_t dpp_reg(uint32_t ch, uint32_t offset) { return dpp->read32(DppModel::kBase + 0x1000 * ch + offset); }

    std::optional<DmaModel> dma;
    std::optional<DppModel> dpp;
};

TEST_F(DppRegTest, OddChannelAttributesProgramEveryFeature) {
    attach();
    dpp_params p{};
    // Nearly every position, size and stride has a value of its own, so a parameter written to the
    // wrong register or half-word shows up as a mismatch.
    p.src_x = 3;
    p.src_y = 7;
    p.src_w = 1080;
    p.src_h = 2340;
    p.src_full_w = 1100;
    p.src_full_h = 2400;
    p.dst_w = 1000;
    p.dst_h = 2000;
    p.rot = 5;
    p.blk_en = 1;
    p.blk_x = 11;
    p.blk_y = 22;
    p.blk_w = 33;
    p.blk_h = 44;
    p.plane_mode = 2;
    p.dma_ext = 5;
    p.stride[0] = 0x1111;
    p.stride[1] = 0x2222;
    p.stride[2] = 0x3333;
    p.stride[3] = 0x4444;
    p.dma_ctrl = 0x7FFFFFFF;
    p.addr[0] = 0x880001000;  // only the low 32 bits reach the registers
    p.addr[1] = 0x880002000;
    p.addr[2] = 0x880003000;
    p.addr[3] = 0x880004000;

    tui_dpp_reg_init(0, kOddAttr);
    idma_reg_set_block_mode(0, &p, kOddAttr);
    tui_dma_reg_set_base_addr(0, &p, kOddAttr);

    EXPECT_EQ(elapsed_us(), 0u);  // nothing to reset on a channel that was never masked
    EXPECT_EQ(dma_reg(0, 0x00), 0x40000000u);
    EXPECT_EQ(dma_reg(0, 0x04), 0xFF7u);
    EXPECT_EQ(dma_reg(0, 0x08), 0xFF400155u);
    // Sizes and positions are packed with the vertical value on top: 0x0960 is 2400 and 0x044C is
    // 1100.
    EXPECT_EQ(dma_reg(0, 0x10), 0x0960044Cu);
    EXPECT_EQ(dma_reg(0, 0x14), 0x00070003u);
    EXPECT_EQ(dma_reg(0, 0x18), 0x09240438u);
    EXPECT_EQ(dma_reg(0, 0x20), 0x0016000Bu);
    EXPECT_EQ(dma_reg(0, 0x24), 0x002C0021u);
    EXPECT_EQ(dma_reg(0, 0x40), 0x80001000u);
    EXPECT_EQ(dma_reg(0, 0x44), 0x80002000u);
    EXPECT_EQ(dma_reg(0, 0x48), 0x80003000u);
    EXPECT_EQ(dma_reg(0, 0x4C), 0x80004000u);
    EXPECT_EQ(dma_reg(0, 0x54), 0x22221111u);
    EXPECT_EQ(dma_reg(0, 0x58), 0x44443333u);
    EXPECT_EQ(dma_reg(0, 0x64), 0x550u);
    EXPECT_EQ(dma_reg(0, 0x70), 0xFFFFFFFFu);
    EXPECT_EQ(dma_reg(0, 0x100), 0xFFFFFF9Bu);
    EXPECT_EQ(dma_reg(0, 0x130), 0x44444444u);
    EXPECT_EQ(dma_reg(0, 0x134), 0x44444444u);
    EXPECT_EQ(dma_reg(0, 0x140), 0u);
    EXPECT_EQ(dpp_reg(0, 0x04), 1u);  // its reset still running
    EXPECT_EQ(dpp_reg(0, 0x10), 1u);
    EXPECT_EQ(dpp_reg(0, 0x14), 3u);
    EXPECT_EQ(dpp_reg(0, 0x20), 1u);
    EXPECT_EQ(dpp_reg(0, 0x38), 0x80u);
    // Rotation 5 exchanges the axes for the DPP input: 1080 is now in the upper half and 2340 in
    // the lower, the reverse of the DMA size at 0x18. The even channel below, which is not
    // rotated, keeps the usual order.
    EXPECT_EQ(dpp_reg(0, 0x3C), 0x04380924u);
    // The output size is the destination of 1000 x 2000, not the source.
    EXPECT_EQ(dpp_reg(0, 0x200), 0x07D003E8u);
    EXPECT_THAT(log(), ElementsAre("idma_reg_set_block_mode(#0) block x(11) y(22) w(33) h(44)",
                                   "tui_dma_reg_set_base_addr(#0) base addr 1p(0x880001000) 2p(0x880002000) "
                                   "3p(0x880003000) 4p(0x880004000)",
                                   "tui_dma_reg_set_base_addr(#0) [stride] y(0x1111 0x2222) c(0x3333 0x4444)"));

    const DmaModel::Setup s = dma->setup(0);
    EXPECT_EQ(s.src, (display_hw::Pos{3, 7}));
    EXPECT_EQ(s.full, (display_hw::Size{1100, 2400}));
    EXPECT_EQ(s.size, (display_hw::Size{1080, 2340}));
    EXPECT_EQ(s.addr[0], 0x80001000u);
    EXPECT_EQ(s.rotation, 5u);
    EXPECT_EQ(dpp->in_size(0), (display_hw::Size{2340, 1080}));
    EXPECT_EQ(dpp->out_size(0), (display_hw::Size{1000, 2000}));

    // With 0 as the second argument the channel is masked but not reset, so the call returns
    // without waiting and no time passes.
    EXPECT_EQ(tui_dpp_reg_deinit(0, 0, kOddAttr), 0);
    EXPECT_EQ(dma_reg(0, 0x04), 0x07FB0FF7u);
    EXPECT_EQ(dpp_reg(0, 0x18), 3u);
    EXPECT_EQ(elapsed_us(), 0u);
}

TEST_F(DppRegTest, EvenChannelOfTheSecureFrame) {
    attach();
    // The address is wider than 32 bits; 0x880000000 reaches the register as 0x80000000.
    const dpp_params p = frame_params(1080, 2340, 0x880000000);
    tui_dpp_reg_init(0, kEvenAttr);
    idma_reg_set_block_mode(0, &p, kEvenAttr);
    tui_dma_reg_set_base_addr(0, &p, kEvenAttr);

    EXPECT_EQ(dma_reg(0, 0x04), 0xFF7u);  // no output DMA masks
    EXPECT_EQ(dma_reg(0, 0x08), 0xFF400100u);
    EXPECT_EQ(dma_reg(0, 0x18), 1080u | 2340u << 16);
    EXPECT_EQ(dma_reg(0, 0x64), 0u);
    EXPECT_EQ(dma_reg(0, 0x70), 0xFFFFFFFEu);
    EXPECT_EQ(dma_reg(0, 0x100), 0xFFFFFF9Bu);
    EXPECT_EQ(dma_reg(0, 0x40), 0x80000000u);
    EXPECT_EQ(dpp_reg(0, 0x3C), 1080u | 2340u << 16);
    EXPECT_EQ(dpp_reg(0, 0x38), 0x80u);
    // The destination size is set in the parameters, yet this stays 0, since the even attributes
    // do not include the feature that writes it.
    EXPECT_EQ(dpp_reg(0, 0x200), 0u);
    EXPECT_EQ(dma->setup(1).size, (display_hw::Size{}));  // other channels untouched
}

TEST_F(DppRegTest, PlaneModesChooseAddressesAndStrides) {
    // For the input DMA, mode 0 writes the first two addresses, mode 1 writes the first one twice,
    // and mode 2 writes all four and the strides. For the output DMA the middle registers trade
    // places: the second address goes to 0x48 and the third to 0x44.
    struct {
        uint32_t plane_mode;
        uint64_t attr;
        uint32_t words[4];  // 0x40, 0x44, 0x48, 0x4C
        bool strides;
    } const cases[] = {
        {0, DPP_ATTR_IDMA, {0x100, 0x200, 0, 0}, false},        {1, DPP_ATTR_IDMA, {0x100, 0x100, 0, 0}, false},
        {2, DPP_ATTR_IDMA, {0x100, 0x200, 0x300, 0x400}, true}, {0, DPP_ATTR_ODMA, {0x100, 0, 0x200, 0}, false},
        {2, DPP_ATTR_ODMA, {0x100, 0x300, 0x200, 0x400}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "plane mode " << c.plane_mode << " attr " << c.attr);
        TearDown();
        SetUp();
        attach();
        dpp_params p{};
        p.plane_mode = c.plane_mode;
        p.addr[0] = 0x100;
        p.addr[1] = 0x200;
        p.addr[2] = 0x300;
        p.addr[3] = 0x400;
        p.stride[0] = 0xAAAA;
        tui_dma_reg_set_base_addr(2, &p, c.attr);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(dma_reg(2, 0x40 + 4 * i), c.words[i]) << i;
        }
        EXPECT_EQ(dma_reg(2, 0x54), c.strides ? 0xAAAAu : 0u);
        // The address line is logged in every mode; the stride line is added only when strides are
        // written.
        EXPECT_EQ(log().size(), c.strides ? 2u : 1u);
    }
}

// A channel that an earlier frame masked is reset before it is set up again.
TEST_F(DppRegTest, MaskedChannelIsResetFirstAndAStuckResetIsOnlyLogged) {
    for (bool stuck : {false, true}) {
        SCOPED_TRACE(stuck);
        TearDown();
        SetUp();
        attach();
        tui_dpp_reg_init(1, kOddAttr);
        // Leaves the channel masked, as at the end of a frame. That mask is what makes the next
        // init reset the DMA, which a first init does not do.
        ASSERT_EQ(tui_dpp_reg_deinit(1, 0, kOddAttr), 0);
        // Set only now, so the first init and the deinit run without the fault.
        dma->set_faults(1, {.reset_stuck = stuck});
        elapsed_us();
        tui_dpp_reg_init(1, kOddAttr);
        // A working reset ends after the model's reset time. A stuck one uses the whole 2000 us
        // budget, and the init still goes on to program the channel.
        EXPECT_EQ(elapsed_us(), stuck ? 2000u : DmaModel::kResetNs / 1000);
        EXPECT_EQ(dma_reg(1, 0x08), 0xFF400000u);  // the set-up went on
        if (stuck) {
            EXPECT_THAT(log(), ElementsAre("idma_reg_wait_sw_reset_status(#1) [idma] timeout sw-reset"));
        } else {
            EXPECT_THAT(log(), IsEmpty());
        }
    }
}

TEST_F(DppRegTest, DeinitWithResetWaitsForTheChannelsBlocks) {
    struct {
        const char *what;
        uint64_t attr;
        bool dma_stuck;
        bool dpp_stuck;
        int rc;
        // The one expected log line. It does not always mean failure: an attribute word without a
        // DMA logs that it is not supported and still returns 0.
        const char *error;  // or null
    } const cases[] = {
        {"input DMA and DPP", kEvenAttr, false, false, 0, nullptr},
        {"input DMA stuck", kEvenAttr, true, false, -1, "idma_reg_wait_sw_reset_status(#3) [idma] timeout sw-reset"},
        {"DPP stuck", kEvenAttr, false, true, -1, "dpp_reg_wait_sw_reset_status(#3) [dpp3] timeout sw-reset"},
        {"input DMA alone stuck", DPP_ATTR_IDMA, true, false, -1,
         "idma_reg_wait_sw_reset_status(#3) [idma] timeout sw-reset"},
        {"output DMA alone", DPP_ATTR_ODMA, false, false, 0, nullptr},
        {"output DMA stuck", DPP_ATTR_ODMA, true, false, -1,
         "odma_reg_wait_sw_reset_status(#3) [odma3] timeout sw-reset"},
        {"no DMA", DPP_ATTR_DPP, false, false, 0, "tui_dpp_reg_deinit(#3) not support attribute(0x40000)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        attach();
        dma->set_faults(3, {.reset_stuck = c.dma_stuck});
        dpp->set_faults(3, {.reset_stuck = c.dpp_stuck});
        // The second argument 1 asks for a reset, and the attribute decides which blocks are
        // waited for: input DMA, output DMA, or input DMA together with the DPP. A timeout gives
        // -1.
        EXPECT_EQ(tui_dpp_reg_deinit(3, 1, c.attr), c.rc);
        if (c.error != nullptr) {
            EXPECT_THAT(log(), ElementsAre(c.error));
        } else {
            EXPECT_THAT(log(), IsEmpty());
            // After a successful wait the reset bits read 0 again, in register 0x00 of the DMA and
            // 0x04 of the DPP.
            EXPECT_EQ(dma_reg(3, 0x00), 0u);
            EXPECT_EQ(dpp_reg(3, 0x04), 0u);
        }
    }
}

// Channels and types outside the tables are refused before any register or table access.
TEST_F(DppRegTest, IndicesOutsideTheTablesAreRefused) {
    int block = 0;
    // One call has a bad type with a valid channel and the other a valid type with a bad channel,
    // so each limit is tested alone. Both values are the first ones past the end of the table.
    tui_dpp_regs_desc_init(&block, "dma", REGS_DPP_TYPE_MAX, 0);
    tui_dpp_regs_desc_init(&block, "dma", REGS_DMA, MAX_DPP_CNT);
    for (const auto &row : dpp_regs_desc) {
        for (const cal_regs_desc &d : row) {
            EXPECT_EQ(d.regs, nullptr);
        }
    }
    const dpp_params p = frame_params(1080, 2340, 0x880000000);
    tui_dpp_reg_init(6, kEvenAttr);
    idma_reg_set_block_mode(6, &p, kEvenAttr);
    tui_dma_reg_set_base_addr(7, &p, kEvenAttr);
    // The largest 16-bit number checks that the limit also holds far beyond the table. Refusal is
    // -1 here, the same code as a reset timeout.
    EXPECT_EQ(tui_dpp_reg_deinit(0xFFFF, 1, kEvenAttr), -1);
    EXPECT_THAT(log(),
                ElementsAre("tui_dpp_regs_desc_init(#0) type(2): id(0)", "tui_dpp_regs_desc_init(#6) type(0): id(6)",
                            "tui_dpp_reg_init(#6) invalid channel(6)", "idma_reg_set_block_mode(#6) invalid channel(6)",
                            "tui_dma_reg_set_base_addr(#7) invalid channel(7)",
                            "tui_dpp_reg_deinit(#65535) invalid channel(65535)"));
}

}  // namespace
