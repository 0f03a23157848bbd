/*
 * Joins the register models, reset lines and panels into one display pipeline. The constructor
 * links the controller, DMA and DSI models through hooks, so that frames, resets, torn frames and
 * unmasked interrupts all reach this object. Attaching a panel builds it with its frame sink, then
 * connects its reset line and its link; detaching undoes this in the order that keeps each user
 * ahead of what it uses. The destructor removes the hooks before anything else.
 */
#include "display_hw/display_hw.h"

namespace display_hw {
namespace {

constexpr uint32_t RESET_WORD_3B = 0x24;
constexpr uint32_t RESET_WORD_3D = 0x84;

}  // namespace

DisplayHw::DisplayHw()
    : sysreg_(0x1C221000, 0x10), dphy_extra_(0x1C2E0000, 0x100), link_control_(0x18063EB8, 0x10),
      gpio_3b_(0x180D0000, 0x1000), gpio_3c_(0x10840000, 0x4000), gpio_3d_(0x10C40000, 0x4000),
      gpio_3e_(0x11840000, 0x4000) {
    // Both panel reset words start with the reset bit set; no panel is connected yet to notice the
    // change.
    gpio_3b_.set_word(RESET_WORD_3B, Gpio::kResetBit);
    gpio_3d_.set_word(RESET_WORD_3D, Gpio::kResetBit);
    // This hook and those below capture this, so the object must stay at one address for as long
    // as they are installed.
    decon_.set_frame_hook([this](const FrameStart &frame) { on_frame(frame); });
    decon_.set_reset_hook([this](uint32_t decon, uint64_t at) { on_reset(decon, at); });
    decon_.set_torn_hook([this](uint32_t decon, uint64_t at) {
        pipeline_error({at, PipelineErrorKind::frame_torn, decon});
    });
    dma_.set_torn_hook([this](uint32_t ch, const DmaModel::Fetch &f, uint64_t at) {
        pipeline_error({at, PipelineErrorKind::frame_torn, f.decon, f.window, ch});
    });
    decon_.set_te_input([this](uint32_t source) { return te_on_source(source); });
    auto unmasked = [this](uint32_t decon, uint64_t time_ns) { interrupt_unmasked(decon, time_ns); };
    decon_.set_interrupt_hook(unmasked);
    dsim0_.set_interrupt_hook(unmasked);
    dsim1_.set_interrupt_hook(unmasked);
}

DisplayHw::~DisplayHw() {
    // The hooks go first because they call into this object, whose members are about to be
    // destroyed. The panels follow while the GPIO and link models still exist to be disconnected
    // from.
    decon_.set_frame_hook(nullptr);
    decon_.set_reset_hook(nullptr);
    decon_.set_torn_hook(nullptr);
    dma_.set_torn_hook(nullptr);
    decon_.set_te_input(nullptr);
    decon_.set_interrupt_hook(nullptr);
    dsim0_.set_interrupt_hook(nullptr);
    dsim1_.set_interrupt_hook(nullptr);
    detach_panel(0);
    detach_panel(1);
}

Gpio &DisplayHw::gpio(uint32_t region_id) {
    switch (region_id) {
    case 0x3B:
        return gpio_3b_;
    case 0x3C:
        return gpio_3c_;
    case 0x3D:
        return gpio_3d_;
    // Any identifier other than the three above gets this block, so an unknown one is not
    // reported.
    default:
        return gpio_3e_;
    }
}

FrameSink *DisplayHw::frames(uint32_t link) {
    std::lock_guard g(sinks_m_);
    // Only the lowest bit counts, so link 3 means link 1. The lock covers the lookup alone: the
    // pointer is good until the panel on that link is detached or replaced, and is null without
    // one.
    return sinks_[link & 1].get();
}

void DisplayHw::detach_panel(uint32_t link) {
    link &= 1;
    // The link and the reset lines let go of the panel first, then the sink that was built on it
    // goes, and the panel itself last. Another order would leave one of them pointing at a
    // destroyed panel. With no panel attached this does nothing harmful.
    dsim(link).connect(nullptr);
    if (panels_[link]) {
        gpio_3b_.disconnect_reset(panels_[link].get());
        gpio_3d_.disconnect_reset(panels_[link].get());
    }
    {
        std::lock_guard g(sinks_m_);
        sinks_[link].reset();
    }
    panels_[link].reset();
}

DsiPanel *DisplayHw::attach_panel(uint32_t link, uint32_t id, std::optional<ResetLine> reset) {
    const PanelFamily *family = panel_family(id);
    // An unknown identifier returns before attach runs, so a panel already on the link stays in
    // place.
    if (family == nullptr) {
        return nullptr;
    }
    // A reset line given by the caller takes precedence over the family's own.
    return &attach(link, id, family, reset.value_or(family->reset));
}

DsiPanel &DisplayHw::attach_unlisted_panel(uint32_t link, uint32_t id, ResetLine reset) {
    return attach(link, id, nullptr, reset);
}

DsiPanel &DisplayHw::attach(uint32_t link, uint32_t id, const PanelFamily *family, ResetLine reset) {
    link &= 1;
    // Replaces any earlier panel on the link, so pointers and references to that one end here.
    detach_panel(link);
    panels_[link] = std::make_unique<DsiPanel>(link, id, family);
    DsiPanel *p = panels_[link].get();
    {
        std::lock_guard g(sinks_m_);
        sinks_[link] = std::make_unique<FrameSink>(*p);
    }
    // Any other value leaves the panel without a reset line.
    if (reset == ResetLine::gpio_3b) {
        gpio_3b_.connect_reset(RESET_WORD_3B, p);
    } else if (reset == ResetLine::gpio_3d) {
        gpio_3d_.connect_reset(RESET_WORD_3D, p);
    }
    // The link is connected last, when the sink and the reset line are already in place.
    dsim(link).connect(p);
    return *p;
}

}  // namespace display_hw
