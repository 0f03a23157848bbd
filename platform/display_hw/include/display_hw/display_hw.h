// The display hardware of the simulated device as a test sets it up: the display controllers,
// the input channels' DMA and DPP blocks, DSI hosts 0 and 1 with their D-PHYs, the shared D-PHY
// page, the display system registers, the link control word, the GPIO regions, and a simulated
// panel on either link.
//
// The frame path: at each frame start of a controller, the channel of every window the frame
// took fetches its rectangle from memory (the channel reads busy while it does) and places it
// in the picture; the picture goes, with the controller's DSC settings, to the panel on the link
// the controller drives. A frame that cannot go out as programmed is a pipeline error
// (pipeline_error.h), and so is an interrupt of the frame that the controller's enables or the
// DSI host's mask let through to the normal world. The panels' TE lines are wired as configuration flag 6 describes.
//
// Create it after trusty_sim::reset() (which detaches every model) and destroy it before the
// next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "display_hw/decon_model.h"
#include "display_hw/dma_model.h"
#include "display_hw/dphy_model.h"
#include "display_hw/dpp_model.h"
#include "display_hw/dsi_panel.h"
#include "display_hw/dsim_model.h"
#include "display_hw/gpio_model.h"
#include "display_hw/panel_families.h"
#include "display_hw/panel_frame.h"
#include "display_hw/pipeline_error.h"
#include "display_hw/reg_block.h"

namespace display_hw {

class DisplayHw {
public:
    DisplayHw();
    ~DisplayHw();
    DisplayHw(const DisplayHw &) = delete;
    DisplayHw &operator=(const DisplayHw &) = delete;

    DeconModel &decon() { return decon_; }
    DmaModel &dma() { return dma_; }
    DppModel &dpp() { return dpp_; }
    Dsim &dsim(uint32_t link) { return link == 0 ? dsim0_ : dsim1_; }
    Dphy &dphy(uint32_t link) { return link == 0 ? dphy0_ : dphy1_; }
    RegBlock &dphy_extra() { return dphy_extra_; }
    RegBlock &sysreg() { return sysreg_; }
    RegBlock &link_control() { return link_control_; }
    // Region 0x3B, 0x3C, 0x3D or 0x3E.
    Gpio &gpio(uint32_t region_id);

    // A panel of the family that lists this 24-bit id (panel_families.h) on link 0 or 1,
    // replacing any panel there, on its family's reset line unless told another. Its reset line
    // starts at the level the GPIO word holds; the normal world leaves it high. Null for an id
    // no family lists (panel_refusal says so), and the link keeps its panel.
    DsiPanel *attach_panel(uint32_t link, uint32_t id, std::optional<ResetLine> reset = std::nullopt);
    // A panel of no family with any id, such as one the driver must not know.
    DsiPanel &attach_unlisted_panel(uint32_t link, uint32_t id, ResetLine reset = ResetLine::none);
    DsiPanel *panel(uint32_t link) { return panels_[link & 1].get(); }
    // The frames that panel received and the one it shows; null without a panel.
    FrameSink *frames(uint32_t link);

    // What the input DMA reads at a device address: a host view of len bytes there, or null.
    // Physical memory (trusty_sim::dma_memory) unless set; set it before the first frame.
    using MemoryReader = std::function<const uint8_t *(uint64_t device_address, size_t len)>;
    void set_memory_reader(MemoryReader reader) { read_memory_ = std::move(reader); }

    // Every frame the pipeline could not deliver, in order.
    std::vector<PipelineError> pipeline_errors();

private:
    void detach_panel(uint32_t link);
    DsiPanel &attach(uint32_t link, uint32_t id, const PanelFamily *family, ResetLine reset);
    // With the controllers' lock held:
    void on_frame(const FrameStart &frame);
    void on_reset(uint32_t decon, uint64_t at);
    bool te_on_source(uint32_t source);
    bool te_pin_set(uint32_t pin) const;
    void pipeline_error(const PipelineError &error);
    void pipeline_error(const FrameStart &frame, PipelineErrorKind kind, uint32_t window = 0, uint32_t channel = 0);
    void interrupt_unmasked(uint32_t decon, uint64_t time_ns);

    DeconModel decon_;
    DmaModel dma_;
    DppModel dpp_;
    Dphy dphy0_{0};
    Dphy dphy1_{1};
    RegBlock sysreg_;
    Dsim dsim0_{0, dphy0_, sysreg_};
    Dsim dsim1_{1, dphy1_, sysreg_};
    RegBlock dphy_extra_;
    RegBlock link_control_;
    Gpio gpio_3b_;
    Gpio gpio_3c_;
    Gpio gpio_3d_;
    Gpio gpio_3e_;
    std::unique_ptr<DsiPanel> panels_[2];
    std::mutex sinks_m_;  // the frame path runs on whichever thread starts a frame
    std::unique_ptr<FrameSink> sinks_[2];
    MemoryReader read_memory_;
    mutable std::mutex errors_m_;
    std::vector<PipelineError> errors_;
};

}  // namespace display_hw
