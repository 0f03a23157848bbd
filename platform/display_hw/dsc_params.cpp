/*
 * Works out the rate-control fields a DSC picture should carry, and reads the same fields out of a
 * PPS or a settings register, so that a caller can compare two DscDerived values as a whole. The
 * functions keep no state and return nothing where the input gives no usable result.
 */
#include "display_hw/dsc_params.h"

namespace display_hw {
namespace {

constexpr uint32_t kPixelsPerGroup = 3;
constexpr uint32_t kOffsetFractionalBits = 11;
// The rate-control model the standard recommends at 8 bits per pixel.
constexpr uint32_t kRcModelSize = 8192;
constexpr uint32_t kInitialOffset = 6144;

// The end of the last field read, rc_model_size at bytes 38 and 39.
constexpr size_t kPpsDerivedEnd = 40;

uint32_t ceil_div(uint64_t a, uint64_t b) { return static_cast<uint32_t>((a + b - 1) / b); }

uint32_t u16(std::span<const uint8_t> b, size_t at) { return static_cast<uint32_t>(b[at] << 8 | b[at + 1]); }

}  // namespace

std::optional<DscDerived> dsc_derived(const PictureGeometry &p, uint32_t bits_per_component,
                                      uint32_t first_line_bpg_offset) {
    const uint32_t bpp = p.bits_per_pixel_x16;
    // The slice height less one is a divisor below, so a slice of one line gives no result.
    if (p.slice_width == 0 || p.slice_height < 2 || bpp == 0) {
        return std::nullopt;
    }
    DscDerived d;
    d.rc_model_size = kRcModelSize;
    d.initial_offset = kInitialOffset;
    d.first_line_bpg_offset = first_line_bpg_offset;
    // A slice 720 wide at 8 bits per pixel, bpp 128, gives chunks of 720 bytes and a transmit
    // delay of 512.
    d.chunk_size = ceil_div(uint64_t{p.slice_width} * bpp, 8 * 16);
    d.initial_xmit_delay = (kRcModelSize / 2) * 16 / bpp;
    d.initial_scale_value = 8 * kRcModelSize / (kRcModelSize - kInitialOffset);

    const uint32_t groups_per_line = ceil_div(p.slice_width, kPixelsPerGroup);
    const uint64_t groups_total = uint64_t{groups_per_line} * p.slice_height;
    // The substream multiplexer's extra bits, fewer until the slice's bits minus them fill whole
    // mux words.
    const uint32_t mux_word_size = bits_per_component <= 10 ? 48 : 64;
    uint32_t extra_mux_bits = 3 * (mux_word_size + (4 * bits_per_component + 4) - 2);
    const uint64_t slice_bits = uint64_t{8} * d.chunk_size * p.slice_height;
    // At 8 bits per component the start is 3 * (48 + 36 - 2) = 246. A 720 by 40 slice at 8 bits
    // per pixel has 230400 bits, already whole words, so the count drops to 240.
    while (extra_mux_bits > 0 && (slice_bits - extra_mux_bits) % mux_word_size != 0) {
        --extra_mux_bits;
    }

    d.nfl_bpg_offset = ceil_div(uint64_t{first_line_bpg_offset} << kOffsetFractionalBits, p.slice_height - 1);
    d.slice_bpg_offset =
        ceil_div(uint64_t{kRcModelSize - kInitialOffset + extra_mux_bits} << kOffsetFractionalBits, groups_total);
    const uint64_t xmit_bits = (uint64_t{d.initial_xmit_delay} * bpp + 8) >> 4;
    // Checked first because the subtraction below is unsigned; the check after it keeps the
    // divisor of final_scale above zero.
    if (xmit_bits >= kRcModelSize + extra_mux_bits) {
        return std::nullopt;
    }
    d.final_offset = static_cast<uint32_t>(kRcModelSize - xmit_bits + extra_mux_bits);
    if (d.final_offset >= kRcModelSize) {
        return std::nullopt;
    }
    const uint32_t final_scale = 8 * kRcModelSize / (kRcModelSize - d.final_offset);
    // For that slice and a first-line offset of 12, final_offset is 4336 and final_scale 16, so
    // the interval is 4336 * 2048 / (7 * (631 + 489)) = 1132. At 9 or less the divisor would be
    // zero or wrap.
    if (final_scale > 9) {
        d.scale_increment_interval =
            static_cast<uint32_t>((uint64_t{d.final_offset} << kOffsetFractionalBits) /
                                  (uint64_t{final_scale - 9} * (d.nfl_bpg_offset + d.slice_bpg_offset)));
    }
    if (d.initial_scale_value > 8) {
        d.scale_decrement_interval = groups_per_line / (d.initial_scale_value - 8);
    }
    return d;
}

uint32_t pps_bits_per_component(std::span<const uint8_t> pps) { return pps.size() > 3 ? pps[3] >> 4 : 0; }

std::optional<DscDerived> pps_derived_fields(std::span<const uint8_t> b) {
    if (b.size() < kPpsDerivedEnd) {
        return std::nullopt;
    }
    DscDerived d;
    d.chunk_size = u16(b, 14);
    d.initial_xmit_delay = u16(b, 16) & 0x3FF;
    d.initial_scale_value = b[21] & 0x3F;
    d.scale_increment_interval = u16(b, 22);
    d.scale_decrement_interval = u16(b, 24) & 0xFFF;
    d.first_line_bpg_offset = b[27] & 0x1F;
    d.nfl_bpg_offset = u16(b, 28);
    d.slice_bpg_offset = u16(b, 30);
    d.initial_offset = u16(b, 32);
    d.final_offset = u16(b, 34);
    d.rc_model_size = u16(b, 38);
    return d;
}

// Fields the register does not carry are copied from `derived`, so they cannot cause a mismatch.
// It reads up to byte 17 without checking the size, so the caller must.
DscDerived settings_derived_fields(std::span<const uint8_t> params, const DscDerived &derived) {
    DscDerived d = derived;
    d.first_line_bpg_offset = params[4] >> 4;
    d.initial_xmit_delay = u16(params, 4) & 0xFFF;
    d.scale_increment_interval = u16(params, 8);
    d.scale_decrement_interval = u16(params, 10);
    d.nfl_bpg_offset = u16(params, 12);
    d.slice_bpg_offset = u16(params, 14);
    d.final_offset = u16(params, 16);
    return d;
}

}  // namespace display_hw
