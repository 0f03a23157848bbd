// The display pipeline programmed by hand, as far as the DSI link: what keeps a frame from the
// panel is a pipeline error, and the panels' TE lines reach the controllers as flag 6 wires them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "display_hw/display_hw.h"
#include "trusty_sim/api.h"
#include "trusty_sim/kernel.h"
#include "trusty_sim/kernel_services.h"

namespace {

using display_hw::DeconModel;
using display_hw::DisplayHw;
using display_hw::DmaModel;
using display_hw::DppModel;
using display_hw::PipelineErrorKind;
using testing::ElementsAre;

constexpr uint32_t kW = 8;
constexpr uint32_t kH = 4;
constexpr uint64_t kFrameAddr = 0x80000000;
constexpr uint32_t kWin = 5;
constexpr size_t kBufferBytes = size_t{kW} * kH * 4;
constexpr uint32_t kCopy = 1u << 8;      // window word 0x04: blend function 1
constexpr uint32_t kAbgr8888 = 1u << 8;  // DMA 0x08: format 1, R G B A in memory
constexpr uint32_t kUserFactors = 0xDu << 8;

void sleep_us(uint64_t us) { trusty::trusty_nanosleep(0, 0, us * 1000); }

class PipelineTest : public ::testing::Test {
public:
    void SetUp() override {
        trusty_sim::reset();
        hw.emplace();
        memory.assign(2 * kBufferBytes, 0x5A);  // the buffers of channels 0 and 1
        hw->set_memory_reader([this](uint64_t at, size_t len) -> const uint8_t * {
            if (!memory_there || at < kFrameAddr || at - kFrameAddr + len > memory.size()) {
                return nullptr;
            }
            return memory.data() + (at - kFrameAddr);
        });
    }
    void TearDown() override {
        hw.reset();
        trusty_sim::reset();
    }

    void decon(uint32_t offset, uint32_t value) { hw->decon().write32(DeconModel::kBase + offset, value); }
    void dma(uint32_t offset, uint32_t value) { hw->dma().write32(DmaModel::kBase + offset, value); }
    void dpp(uint32_t offset, uint32_t value) { hw->dpp().write32(DppModel::kBase + offset, value); }
    void window(uint32_t offset, uint32_t value, uint32_t win = kWin) {
        hw->decon().win().write32(DeconModel::kWinBase + 0x1000 * win + offset, value);
    }

    // DECON 0 with window 5 on channel 0 showing the whole kW x kH buffer on DSI link 0; every
    // size agrees, the window is copied as the DMA unpacks it, R, G, B and alpha in that order.
    void program() {
        decon(0x220, kW | kH << 16);
        decon(0x200, 1);
        decon(0x210, 1);  // one unit of line-buffer SRAM
        hw->decon().sub().write32(DeconModel::kSubBase + 0x8000, 0);
        program_window(kWin, 0);
    }
    // Window win over the whole picture, fed by channel ch from its own kW x kH buffer.
    void program_window(uint32_t win, uint32_t ch) {
        window(0x04, kCopy, win);
        window(0x0C, 0, win);
        window(0x10, (kH - 1) << 16 | (kW - 1), win);
        hw->decon().wincon(0).write32(DeconModel::kWincon0Base + 0x1000 * win, 1 | ch << 4);
        const uint32_t at = 0x1000 * ch;
        dma(at + 0x04, DmaModel::kEnabled);
        dma(at + 0x08, kAbgr8888);
        dma(at + 0x10, kW | kH << 16);
        dma(at + 0x14, 0);
        dma(at + 0x18, kW | kH << 16);
        dma(at + 0x40, static_cast<uint32_t>(kFrameAddr + kBufferBytes * ch));
        dpp(at + 0x3C, kW | kH << 16);
    }
    void fill(uint32_t ch, std::array<uint8_t, 4> pixel) {
        for (size_t i = 0; i < kBufferBytes; ++i) {
            memory.at(kBufferBytes * ch + i) = pixel[i % 4];
        }
    }
    // Starts DECON 0 with the window's update bit and lets it send one frame.
    void send_frame(uint32_t update = 1u << kWin, uint32_t te_source = 0) {
        decon(0x50, update);
        decon(0x20, 3);
        decon(0x30, 1 | te_source << 24);
        sleep_us(200);
    }
    std::vector<PipelineErrorKind> errors() {
        std::vector<PipelineErrorKind> kinds;
        for (const display_hw::PipelineError &e : hw->pipeline_errors()) {
            kinds.push_back(e.kind);
        }
        return kinds;
    }

    std::optional<DisplayHw> hw;
    std::vector<uint8_t> memory;
    bool memory_there = true;
};

struct LostFrameCase {
    const char *what;
    std::function<void(PipelineTest &)> change;
    PipelineErrorKind error;
    bool fetched;
};

// Each setting that does not agree with the others keeps the frame from the panel, with its own
// error; with all of them right the frame reaches the DSI link, which this test leaves down.
TEST_F(PipelineTest, FrameThatCannotGoOutIsAPipelineError) {
    const LostFrameCase cases[] = {
        {"link down", [](PipelineTest &) {}, PipelineErrorKind::link_not_high_speed, true},
        {"no DSI host selected", [](PipelineTest &t) { t.decon(0x200, 0); }, PipelineErrorKind::frame_without_link,
         true},
        {"channel never set up", [](PipelineTest &t) { t.dma(0x04, 0); }, PipelineErrorKind::channel_not_ready, false},
        {"channel masked", [](PipelineTest &t) { t.dma(0x04, DmaModel::kEnabled | 0x07FB0000); },
         PipelineErrorKind::channel_not_ready, false},
        {"channel reset after its set-up", [](PipelineTest &t) { t.dma(0x00, DmaModel::kIdmaReset); },
         PipelineErrorKind::channel_not_ready, false},
        {"flip", [](PipelineTest &t) { t.dma(0x08, 1u << 4); }, PipelineErrorKind::rotation_not_modelled, false},
        {"rectangle one past the buffer", [](PipelineTest &t) { t.dma(0x14, 1); },
         PipelineErrorKind::dma_outside_buffer, false},
        {"DPP input not the rectangle", [](PipelineTest &t) { t.dpp(0x3C, kH | kW << 16); },
         PipelineErrorKind::dpp_size_mismatch, false},
        {"DPP output not the rectangle", [](PipelineTest &t) { t.dpp(0x200, (kW - 1) | kH << 16); },
         PipelineErrorKind::dpp_size_mismatch, false},
        {"window end one past the picture", [](PipelineTest &t) { t.window(0x10, (kH - 1) << 16 | kW); },
         PipelineErrorKind::window_outside_picture, false},
        {"window smaller than the rectangle", [](PipelineTest &t) { t.window(0x0C, 1); },
         PipelineErrorKind::window_size_mismatch, false},
        {"no memory behind the buffer", [](PipelineTest &t) { t.memory_there = false; },
         PipelineErrorKind::fetch_failed, false},
        {"no SRAM", [](PipelineTest &t) { t.decon(0x210, 0); }, PipelineErrorKind::frame_without_sram, false},
        {"pixel format the DMA does not unpack", [](PipelineTest &t) { t.dma(0x08, 8u << 8); },
         PipelineErrorKind::format_not_modelled, false},
        {"RGB in two planes", [](PipelineTest &t) { t.dma(0x08, kAbgr8888 | 1u << 1); },
         PipelineErrorKind::format_not_modelled, false},
        {"DPP format other than the DMA's", [](PipelineTest &t) { t.dpp(0x38, 1); },
         PipelineErrorKind::format_not_modelled, false},
        {"blend function not modelled", [](PipelineTest &t) { t.window(0x04, 3u << 8); },
         PipelineErrorKind::blend_not_modelled, false},
        {"blend factor not modelled",
         [](PipelineTest &t) {
             t.window(0x04, kUserFactors);
             t.window(0x08, 0x01000400);
         },
         PipelineErrorKind::blend_not_modelled, false},
    };
    for (const LostFrameCase &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        program();
        c.change(*this);
        send_frame();
        EXPECT_EQ(hw->decon().frames(0), 1u);
        EXPECT_THAT(errors(), ElementsAre(c.error));
        EXPECT_EQ(hw->dma().busy(0), c.fetched);
    }
}

// A window's settings reach the frames only with its update bit; until then, and after a
// reset, the frames show no window.
TEST_F(PipelineTest, WindowIsTakenOnlyWithItsUpdateBit) {
    program();
    send_frame(0);
    EXPECT_FALSE(hw->decon().active_window(0, kWin).enabled);
    EXPECT_FALSE(hw->dma().busy(0));  // nothing to fetch
    EXPECT_THAT(errors(), ElementsAre(PipelineErrorKind::link_not_high_speed));

    decon(0x50, 1u << kWin);
    sleep_us(DeconModel::kFramePeriodNs / 1000);
    EXPECT_EQ(hw->decon().frames(0), 2u);
    EXPECT_TRUE(hw->decon().active_window(0, kWin).enabled);
    EXPECT_EQ(hw->decon().active_window(0, kWin).end, (display_hw::Pos{kW - 1, kH - 1}));

    window(0x10, 0);  // not taken: the frames keep the window as it was
    sleep_us(DeconModel::kFramePeriodNs / 1000);
    EXPECT_EQ(hw->decon().frames(0), 3u);
    EXPECT_EQ(hw->decon().active_window(0, kWin).end, (display_hw::Pos{kW - 1, kH - 1}));
    EXPECT_EQ(hw->decon().window(0, kWin).end, (display_hw::Pos{0, 0}));
}

// A controller starts a frame only with line-buffer SRAM of its own: no other running
// controller may hold any of it.
TEST_F(PipelineTest, RunningControllersShareNoSram) {
    const struct {
        const char *what;
        uint32_t decon1_sram;  // DECON 1's 0x210
        uint32_t decon1_ctrl;  // its 0x20
        std::vector<PipelineErrorKind> errors;
    } cases[] = {
        {"DECON 1 running on the same SRAM", 0x0011, 3, {PipelineErrorKind::sram_shared}},
        {"DECON 1 running on other SRAM", 0x1100, 3, {PipelineErrorKind::link_not_high_speed}},
        {"DECON 1 stopped on the same SRAM", 0x0001, 0, {PipelineErrorKind::link_not_high_speed}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        program();
        decon(0x1210, c.decon1_sram);
        decon(0x1020, c.decon1_ctrl);
        sleep_us(50);
        send_frame();
        EXPECT_EQ(errors(), c.errors);
    }
}

struct TearCase {
    const char *what;
    std::function<void(PipelineTest &)> stop;
    bool torn;
};

// A stop or reset of the controller, or the channel's teardown, while the frame is still being
// fetched and sent cuts it short; a per-frame stop lets it finish.
TEST_F(PipelineTest, StopWhileTheFrameIsSentTearsIt) {
    const TearCase cases[] = {
        {"instant stop", [](PipelineTest &t) { t.decon(0x20, 0); }, true},
        {"reset", [](PipelineTest &t) { t.decon(0x20, 3u | 1u << 28); }, true},
        {"channel masked", [](PipelineTest &t) { t.dma(0x04, DmaModel::kEnabled | 0x07FB0000); }, true},
        {"channel reset", [](PipelineTest &t) { t.dma(0x00, DmaModel::kIdmaReset); }, true},
        {"per-frame stop", [](PipelineTest &t) { t.decon(0x20, 2); }, false},
        {"instant stop after the frame",
         [](PipelineTest &t) {
             sleep_us(DeconModel::kFrameNs / 1000);
             t.decon(0x20, 0);
         },
         false},
        {"channel masked after the frame",
         [](PipelineTest &t) {
             sleep_us(DeconModel::kFrameNs / 1000);
             t.dma(0x04, DmaModel::kEnabled | 0x07FB0000);
         },
         false},
    };
    for (const TearCase &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        program();
        send_frame();
        ASSERT_EQ(hw->decon().frames(0), 1u);
        ASSERT_TRUE(hw->dma().busy(0));
        c.stop(*this);
        std::vector<PipelineErrorKind> expected{PipelineErrorKind::link_not_high_speed};
        if (c.torn) {
            expected.push_back(PipelineErrorKind::frame_torn);
        }
        EXPECT_EQ(errors(), expected);
    }
}

// The controller's reset ends the teardown; it clears neither the window controls nor the
// channels, so what is still enabled then stays enabled into the normal world.
TEST_F(PipelineTest, ResetEndingTheTeardownFindsWhatIsStillEnabled) {
    const struct {
        const char *what;
        bool window_off;
        bool channel_masked;
        std::vector<PipelineErrorKind> errors;
    } cases[] = {
        {"window and channel left enabled",
         false,
         false,
         {PipelineErrorKind::window_left_enabled, PipelineErrorKind::channel_left_enabled}},
        {"channel left enabled", true, false, {PipelineErrorKind::channel_left_enabled}},
        {"window left enabled", false, true, {PipelineErrorKind::window_left_enabled}},
        {"both off", true, true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        program();
        send_frame();
        sleep_us(DeconModel::kFrameNs / 1000);
        ASSERT_EQ(errors(), std::vector{PipelineErrorKind::link_not_high_speed});
        if (c.channel_masked) {
            dma(0x04, DmaModel::kEnabled | 0x07FB0000);
        }
        if (c.window_off) {
            hw->decon().wincon(0).write32(DeconModel::kWincon0Base + 0x1000 * kWin, 0);
        }
        decon(0x20, 2);
        sleep_us(50);
        decon(0x20, 1u << 28);
        sleep_us(DeconModel::kResetNs / 1000);
        std::vector<PipelineErrorKind> expected{PipelineErrorKind::link_not_high_speed};
        expected.insert(expected.end(), c.errors.begin(), c.errors.end());
        EXPECT_EQ(errors(), expected);
        const std::vector<display_hw::PipelineError> all = hw->pipeline_errors();
        if (!c.window_off) {
            EXPECT_EQ(all[1].window, kWin);
        }
    }
}

// The channel reads memory as it stood at its last to-device sync: what the CPU wrote after
// it, or before a sync for the other direction, is still in the CPU's cache.
TEST_F(PipelineTest, ChannelFetchesMemoryAsOfItsLastToDeviceSync) {
    const struct {
        const char *what;
        bool write_before;
        uint32_t sync;  // prepare_dma's flags, 0 for no sync
        bool write_after;
        bool stale;
    } cases[] = {
        {"written, then synced", true, DMA_FLAG_TO_DEVICE, false, false},
        {"written, then synced both ways", true, DMA_FLAG_TO_DEVICE | DMA_FLAG_FROM_DEVICE, false, false},
        {"never written", false, 0, false, false},
        {"written, never synced", true, 0, false, true},
        {"written, then synced for the device to write", true, DMA_FLAG_FROM_DEVICE, false, true},
        {"written again after the sync", true, DMA_FLAG_TO_DEVICE, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        trusty_sim::Peer cpu = trusty_sim::Peer::normal_world();
        const handle_t mem = cpu.create_memory(kBufferBytes);
        const uint64_t phys = cpu.run([&] { return trusty_sim::memory_phys(mem); });
        hw->set_memory_reader(
            [phys](uint64_t at, size_t len) { return trusty_sim::dma_memory(phys + (at - kFrameAddr), len); });
        auto *pixels = static_cast<uint8_t *>(
            cpu.run([&] { return trusty::mmap(nullptr, kBufferBytes, PROT_READ | PROT_WRITE, 0, mem, 0); }));
        ASSERT_NE(pixels, MAP_FAILED);
        if (c.write_before) {
            pixels[kBufferBytes - 1] = 1;  // the last byte the channel reads
        }
        if (c.sync != 0) {
            dma_pmem range{};
            ASSERT_EQ(cpu.run([&] { return trusty::prepare_dma(pixels, kBufferBytes, c.sync, &range); }), 1);
        }
        if (c.write_after) {
            pixels[0] = 2;
        }
        program();
        send_frame();
        std::vector<PipelineErrorKind> expected{c.stale ? PipelineErrorKind::stale_fetch
                                                        : PipelineErrorKind::link_not_high_speed};
        EXPECT_EQ(errors(), expected);
    }
}

struct InterruptCase {
    const char *what;
    uint32_t enables;        // DECON 0x60
    uint32_t extra_enables;  // DECON 0x64
    bool at_start;           // frame start fires the line
    bool at_end;             // frame done does
};

// A frame's start (at its TE) and its end set their pending bits whatever the enables; the
// controller's line fires for those its enables let through, which during a secure frame is a
// pipeline error of its own.
TEST_F(PipelineTest, FrameInterruptsFireOnlyAsEnabled) {
    const InterruptCase cases[] = {
        {"all off", 0, 0, false, false},
        {"sources on, line off", 0x3010, 0x11, false, false},
        {"frame start and done", 0x3001, 0, true, true},
        {"frame start", 0x1001, 0, true, false},
        {"frame done", 0x2001, 0, false, true},
        {"extra sources, of which a frame raises none", 0x0011, 0x11, false, false},
    };
    for (const InterruptCase &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        program();
        decon(0x60, c.enables);
        decon(0x64, c.extra_enables);
        send_frame();
        sleep_us(DeconModel::kFrameNs / 1000);
        std::vector<uint64_t> fired;
        for (const display_hw::PipelineError &e : hw->pipeline_errors()) {
            if (e.kind == PipelineErrorKind::interrupt_unmasked) {
                fired.push_back(e.time_ns);
            }
        }
        const uint64_t start = DeconModel::kRunRiseNs + DeconModel::kTriggerNs;
        std::vector<uint64_t> expected;
        if (c.at_start) {
            expected.push_back(start);
        }
        if (c.at_end) {
            expected.push_back(start + DeconModel::kFrameNs);
        }
        EXPECT_EQ(fired, expected);
        const uint64_t pending = DeconModel::kBase + 0x70;
        EXPECT_EQ(hw->decon().read32(pending), 0x3000u);
        hw->decon().write32(pending, 0x1000);
        EXPECT_EQ(hw->decon().read32(pending), 0x2000u);
        EXPECT_EQ(hw->decon().read32(DeconModel::kBase + 0x74), 0u);
    }
}

struct TeCase {
    const char *what;
    uint64_t flag6;      // display 0's bytes: DECON 0, DSI host 0, TE pin, TE wired
    uint32_t te_source;  // DECON 0x30 bits 25:24
    int te_pin;          // the pin set to its TE function, or -1
    bool panel;
    std::vector<uint8_t> te_commands;  // to the panel: TE on 0x35, off 0x34
    bool starts;
};

// A controller waiting on a TE source starts frames only when the panel's TE line reaches it:
// through the pin flag 6 names, set to its TE function, on the source flag 6 wires it to, and
// only while the panel sends TE, which its host turned on.
TEST_F(PipelineTest, ControllerWaitsForTheTeOfItsSource) {
    const std::vector<uint8_t> on = {0x35};
    const TeCase cases[] = {
        {"pin and source as wired", 0x01030000, 1, 3, true, on, true},
        {"another source", 0x01030000, 2, 3, true, on, false},
        {"pin not set", 0x01030000, 1, -1, true, on, false},
        {"another pin set", 0x01030000, 1, 4, true, on, false},
        {"flag wires no TE", 0x00030000, 1, 3, true, on, false},
        {"no panel", 0x01030000, 1, 3, false, {}, false},
        {"panel's TE never on", 0x01030000, 1, 3, true, {}, false},
        {"panel's TE on, then off", 0x01030000, 1, 3, true, {0x35, 0x34}, false},
        {"no source: no wait", 0x00030000, 0, -1, true, {}, true},
    };
    for (const TeCase &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        trusty_sim::kservices::set_flag(6, c.flag6);
        if (c.panel) {
            display_hw::DsiPanel *panel = hw->attach_panel(0, 0x02050A);
            for (uint8_t command : c.te_commands) {
                panel->receive({trusty_sim::now_ns(), 0x05, {command, 0}});
            }
        }
        if (c.te_pin >= 0) {
            const uint32_t shift = 4 * c.te_pin + 12;  // the pin's fields: function 0xF, input 1
            hw->gpio(0x3C).set_word(0x0, 0xFu << shift);
            hw->gpio(0x3C).set_word(0x8, 1u << shift);
        }
        program();
        send_frame(1u << kWin, c.te_source);
        sleep_us(3 * DeconModel::kFramePeriodNs / 1000);
        EXPECT_EQ(hw->decon().frames(0) != 0, c.starts);
    }
}

}  // namespace
