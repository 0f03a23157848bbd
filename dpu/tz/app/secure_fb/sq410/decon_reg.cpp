/*
 * Drives the display controller (DECON) blocks through memory-mapped registers.
 * tui_decon_regs_desc_init first records the mapped regions in one shared table, and the helpers
 * that follow take their addresses from it, so it must run before anything else here. From there
 * the usual path is init for the routing, sizes and optional DSC compression, then the window
 * setup, then start, and finally stop. Changes are requested through an update word that the
 * hardware clears once it has taken them, and waits are bounded polls that return an error when
 * they run out.
 */
#include "decon_reg.h"

#include "reg_io.h"

// Indexed by region type, then by controller id. There is no lock, and an entry that was never
// registered holds null, because static storage starts zeroed.
struct cal_regs_desc decon_regs_desc[REGS_DECON_TYPE_MAX][MAX_DECON_CNT];

namespace {

// Calls that can fail return 0 or a negative code. The one exception to these two codes is the DSC
// count check in init, which returns -1.
constexpr int kInvalid = -22;
constexpr int kTimedOut = -110;
constexpr uint32_t kBlockStride = 0x1000;
constexpr uint32_t kCommonWord = 0x5000;  // from the "decon" region base
// Poll counts, not times. The stop path reckons 10 us to a poll, which makes 200 polls about 2 ms.
constexpr uint32_t kPollsRunStatus = 200;
constexpr uint32_t kPollsReset = 200;
constexpr uint32_t kUpdateRequest = 0x80100000;

// DECON block words.
constexpr uint32_t kCtrl = 0x20;  // bits 1:0 enable, 4 run status, 8 command mode, 28 reset
// Two separate bit pairs live here: trig_mode 1 uses bits 8 and 1, other modes use bit 0 as enable
// and bit 4 as mask. Code that switches one pair on or off has to know the mode.
constexpr uint32_t kTrigger = 0x30;
constexpr uint32_t kUpdate = 0x50;
constexpr uint32_t kIrqEnable = 0x60;
constexpr uint32_t kIrqPending = 0x70;
constexpr uint32_t kIrqPendingExtra = 0x74;
constexpr uint32_t kDataPath = 0x200;
constexpr uint32_t kOutSize = 0x290;
constexpr uint32_t kRunStatus = 1u << 4;
constexpr uint32_t kReset = 1u << 28;

// SRAM allocation by DECON id; an entry set gives its SRAM to that controller.
constexpr uint8_t kSramA[MAX_DECON_CNT][13] = {
    {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};
// The last row is empty, and init writes only the first SRAM word for id 2, so entries added to
// that row would have no effect without a change there.
constexpr uint8_t kSramB[MAX_DECON_CNT][13] = {
    {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0},
};

// Rate-control ranges 9 to 14: minimum QP 15:11, maximum QP 10:6, BPG offset 5:0.
constexpr uint32_t kRangeDefaults[6] = {0x1AB6, 0x2AF6, 0x2B34, 0x2B74, 0x3B74, 0x6BF4};

// Guards the table index: an id past the end would read a wild base address. Public calls check
// here first, and the internal helpers rely on that and do not check again. The tag is the
// caller's name for the log.
bool valid_id(const char *tag, uint32_t id) {
    if (id < MAX_DECON_CNT) {
        return true;
    }
    tui_log_error("%s(#%d) invalid decon id(%d)\n", tag, id, id);
    return false;
}

bool valid_win(const char *tag, uint32_t id, uint32_t win) {
    if (win < MAX_DECON_WIN) {
        return true;
    }
    tui_log_error("%s(#%d) invalid window(%d)\n", tag, id, win);
    return false;
}

void *decon(uint32_t id) { return decon_regs_desc[REGS_DECON][id].regs; }

// Steps back from the controller's own block to the region base, then to the common word, so every
// id reaches the same address. With id 2 registered at base + 0x2000, the result is base + 0x5000.
// This holds only while blocks are registered 0x1000 apart in id order.
void *common(uint32_t id) { return static_cast<uint8_t *>(decon(id)) - kBlockStride * id + kCommonWord; }

void *sub(uint32_t id) { return decon_regs_desc[REGS_DECON_SUB][id].regs; }

void *window(uint32_t id, uint32_t win) {
    return static_cast<uint8_t *>(decon_regs_desc[REGS_DECON_WIN][id].regs) + kBlockStride * win;
}

void *window_control(uint32_t id, uint32_t win) {
    return static_cast<uint8_t *>(decon_regs_desc[REGS_DECON_WINCON][id].regs) + kBlockStride * win;
}

bool dsc_on(const struct decon_config *config) { return (config->dsc_en & 0xFF) != 0; }

// Rounds up without the overflow that a + b - 1 could cause; a zero divisor gives 0 instead of a
// fault.
uint32_t ceil_div(uint32_t a, uint32_t b) { return b == 0 ? 0 : a / b + (a % b != 0); }

// Entries first to last of a table row as bits 4k of one word.
uint32_t sram_word(const uint8_t *row, int first, int last) {
    uint32_t word = 0;
    for (int k = first; k <= last; ++k) {
        if (row[k] != 0) {
            // Bit positions count from first, not from entry 0. Entries 0 to 3 of a row give
            // 0x1111 in the first word, while entry 8 lands on bit 0 of the second.
            word |= 1u << (4 * (k - first));
        }
    }
    return word;
}

// Must run before dsc_reg_set_encoder, which reads bit 7 of the word written at the end to learn
// whether the line is split between two encoders.
void decon_reg_set_data_path(uint32_t id, const struct decon_config *config) {
    void *s = sub(id);
    uint32_t path;
    switch (config->out_type) {
    case 1:
    case 2: {
        // Selector of the link this controller drives, and of the other link.
        uint32_t own = config->out_type == 1 ? 0x8000 : 0x9000;
        uint32_t other = config->out_type == 1 ? 0x9000 : 0x8000;
        uint32_t sel = reg_read(s, other) & 7;
        // If the other link still selects this controller (below 2 for id 0, exactly 2 for id 1),
        // it is moved to 3 first, so that one controller does not feed both links in a single-link
        // setup.
        if ((id == 0 && sel < 2) || (id == 1 && sel == 2)) {
            reg_write(s, other, 3);
        }
        reg_write(s, own, id == 1 ? 2 : 0);
        path = 1;
        break;
    }
    case 3:
        reg_write(s, 0x8000, 0);
        reg_write(s, 0x9000, 1);
        path = 3;
        break;
    case 16:
        reg_write(s, 0xA000, id);
        path = 8;
        break;
    case 32:
        reg_write(s, 0xB000, id);
        path = 8;
        break;
    case 0x100:
        path = 4;
        break;
    default:
        tui_log_info("%s(#%d) default outif is set(DSI0)\n", __func__, id);
        path = 1;
        break;
    }
    if (config->dsc_cnt == 1) {
        path |= 1u << (id + 4);  // id checked by the caller: the shift stays within bits 6:4
    } else if (config->dsc_cnt == 2) {
        if (id != 0) {
            tui_log_error("%s(#%d) unsupported dsc path\n", __func__, id);
            return;
        }
        // Bits 4 and 5 match the single-encoder bits of ids 0 and 1; bit 7 is the one that later
        // halves the encoder width.
        path |= 0xB0;
    }
    reg_write_mask(decon(id), kDataPath, path, 0xFF);
}

// Here w is in pixels without DSC, but with DSC it is the count of three-pixel groups the encoder
// setup worked out. With DSC on and a count other than 1 or 2, no size word is touched.
void decon_reg_set_out_size(uint32_t id, uint32_t w, uint32_t h, bool dsc, const struct decon_config *config) {
    void *d = decon(id);
    if (dsc && config->dsc_cnt != 1 && config->dsc_cnt != 2) {
        return;
    }
    reg_write(d, kOutSize, w | h << 16);
    reg_write_mask(d, 0x29C, 5, 7);
    if (!dsc) {
        return;
    }
    if (config->dsc_cnt == 2 && id == 0) {
        reg_write(d, 0x294, w);
    }
    // Slice width in three-pixel groups, rounded up to a multiple of four: 544 pixels make 182
    // groups, written as 184. It uses the configured slice width, not the one derived in
    // dsc_reg_set_encoder.
    reg_write(d, 0x298, (((config->dsc_slice_w + 2) / 3 + 3) & ~3u) | config->dsc_slice_h << 16);
}

void dsc_reg_set_encoder(uint32_t id, const struct decon_config *config) {
    const uint32_t cnt = config->dsc_cnt;
    const uint32_t slices = config->dsc_slice_num;
    // Set when each encoder carries two slices: one encoder with two, or two encoders with four.
    // It doubles as a shift count below, so it has to stay 0 or 1.
    const uint32_t dual = (cnt == 1 && slices == 2) || (cnt == 2 && slices == 4);
    tui_log_debug("%s(#%d) dual slice(%d)\n", __func__, id, dual);
    const uint32_t mode_change = cnt == 2 && slices == 2;
    tui_log_debug("%s(#%d) slice mode change(%d)\n", __func__, id, mode_change);

    // Example: xres 1080 with two encoders and four slices gives enc_w 540 and slice_w 270. With
    // slice_h 40 that is 90 groups and 86400 slice bits.
    const uint32_t enc_w = config->xres >> ((reg_read(decon(id), kDataPath) >> 7) & 1);
    const uint32_t slice_w = enc_w >> dual;
    const uint32_t slice_h = config->dsc_slice_h;
    const uint32_t groups = (slice_w + 2) / 3;
    const uint32_t slice_bits = slice_w * slice_h * 8;

    // Extra mux bits: the largest count up to 246 that leaves whole 48-bit mux words.
    uint32_t mux_bits = 246;
    while (mux_bits > 0 && (slice_bits - mux_bits) % 48 != 0) {
        --mux_bits;
    }
    // Continuing the example, 86400 is a multiple of 48, so mux_bits settles at 240 and
    // final_offset is 4336. With first_bpg at 12, nfl_bpg is 631 and slice_bpg 1302. Both carry 11
    // fractional bits, hence the shifts, and both round up.
    const uint32_t final_offset = 4096 + mux_bits;
    const uint32_t first_bpg = config->dsc_ext[1] != 0 ? static_cast<uint32_t>(config->dsc_ext[1]) : 12;
    const uint32_t nfl_bpg = slice_h == 1 ? 1 : ceil_div(first_bpg << 11, slice_h - 1);
    const uint32_t slice_bpg = ceil_div((2048 + mux_bits) << 11, groups * slice_h);
    // mux_bits never exceeds 246, so the divisor cannot be zero and the result is 16 or 17;
    // subtracting 9 on the next line therefore cannot wrap. The example gives 16, then inc_div
    // 13531 and scale_inc 656.
    const uint32_t final_scale = 65536 / (4096 - mux_bits);
    const uint32_t inc_div = (final_scale - 9) * (nfl_bpg + slice_bpg);
    const uint32_t scale_inc = inc_div == 0 ? 0 : (final_offset << 11) / inc_div;
    const uint32_t scale_dec = (slice_w + 2) / 72;
    // In dsc_ext a zero means "use the default": entry 0 is this delay, entry 1 first_bpg, and
    // from entry 2 on come six minimum QPs, six maximum QPs and six BPG offsets.
    const uint32_t dec_delay = config->dsc_ext[0] != 0 ? static_cast<uint32_t>(config->dsc_ext[0]) : 436;

    uint32_t range[6];
    for (int j = 0; j < 6; ++j) {
        const int32_t min_qp = config->dsc_ext[2 + j];
        const int32_t max_qp = config->dsc_ext[8 + j];
        const int32_t bpg = config->dsc_ext[14 + j];
        range[j] = kRangeDefaults[j];
        // The default stays only if all three values are zero; a single nonzero value replaces the
        // whole word. The masks keep a negative offset in six-bit two's complement: -10 becomes
        // 54, as in the first default, 0x1AB6, which packs 3, 10 and -10.
        if (min_qp != 0 || max_qp != 0 || bpg != 0) {
            range[j] = (static_cast<uint32_t>(min_qp) & 0x1F) << 11 | (static_cast<uint32_t>(max_qp) & 0x1F) << 6 |
                       (static_cast<uint32_t>(bpg) & 0x3F);
        }
    }
    // Groups per slice rounded up to an even number, then doubled when the encoder carries two
    // slices: 270 pixels give 90, then 180.
    uint32_t even_groups = (ceil_div(slice_w, 3) + 1) & ~1u;
    even_groups <<= dual;

    // Controller 0 programs encoders 0 up to its configured count, all with the same values; any
    // other controller programs just the encoder with its own number.
    uint32_t first = id;
    uint32_t count = 1;
    if (id == 0) {
        first = 0;
        count = cnt < MAX_DSC_ENC ? cnt : MAX_DSC_ENC;  // never past the last encoder
    }
    for (uint32_t k = first; k < first + count; ++k) {
        void *e = static_cast<uint8_t *>(sub(id)) + kBlockStride * k;
        reg_write(e, 0x04, 0x220 | mode_change << 1 | dual);
        // The upper field is the number of pixels in the last group of a line, 1 to 3: a width of
        // 270 gives 3, and 271 gives 1.
        reg_write(e, 0x0C, (slice_w % 3 != 0 ? slice_w % 3 : 3) << 12 | groups);
        reg_write(e, 0x24, config->yres | 0x80 << 16 | 0x30 << 24);
        reg_write(e, 0x28, slice_h | enc_w << 16);
        reg_write(e, 0x2C, slice_w | slice_w << 16);
        reg_write(e, 0x30, dec_delay | 512 << 16);
        reg_write(e, 0x34, scale_inc | 32 << 16);
        reg_write(e, 0x38, first_bpg | scale_dec << 16);
        reg_write(e, 0x3C, slice_bpg | nfl_bpg << 16);
        reg_write(e, 0x40, final_offset | 6144 << 16);
        reg_write_mask(e, 0x58, 0x0102, 0xFFFF);
        reg_write(e, 0x6C, range[1] | range[0] << 16);
        reg_write(e, 0x70, range[3] | range[2] << 16);
        reg_write(e, 0x74, range[5] | range[4] << 16);
    }
    decon_reg_set_out_size(id, even_groups, config->yres, true, config);
    reg_set(decon(id), kUpdate, 1u << 20);
}

void clear_interrupts(uint32_t id) {
    reg_set(decon(id), kIrqPending, 0x3000);
    reg_set(decon(id), kIrqPendingExtra, 0x11);
}

void decon_reg_set_win_bnd_function(uint32_t id, const struct win_config *wc, uint32_t *a, uint32_t *b) {
    // An alpha above 255 stands for "no plane alpha", and the coefficient pair is chosen to match.
    // tui_decon_reg_set_window_control applies the same limit, so the two must change together.
    const bool opaque = wc->plane_alpha > 255;
    switch (wc->blend) {
    case 0:
        *a = opaque ? 3 : 0xB;
        *b = opaque ? 1 : 6;
        break;
    case 1:
        *a = opaque ? 3 : 0xB;
        *b = opaque ? 2 : 0xA;
        break;
    case 2:
        *a = 0;
        *b = 1;
        tui_log_debug("%s(#%d) none blending mode\n", __func__, id);
        break;
    // Unknown modes get the same pair as mode 2, but the caller skips the coefficient word only
    // for mode 2, so here the pair really is written.
    default:
        *a = 0;
        *b = 1;
        tui_log_info("%s(#%d) undefined blending mode\n", __func__, id);
        break;
    }
}

// Any nonzero winmap sets bit 1. The same word also holds the window enable in bit 0 and the
// channel in bits 6:4, hence the masked write.
void decon_reg_set_winmap(uint32_t id, uint32_t win, uint32_t winmap) {
    void *c = window_control(id, win);
    reg_write_mask(c, 0, winmap != 0 ? 2 : 0, 2);
    tui_log_debug("%s(#%d) %s: 0x%x\n", __func__, id, __func__, reg_read(c, 0));
}

// The trigger masked again as the stops want it, before the controller is switched off.
void mask_trigger_for_stop(uint32_t id, const struct decon_config *config) {
    if (config->mode.op_mode == 1 && config->mode.trig_mode == 0) {
        reg_write_mask(decon(id), kTrigger, 1u << 4, 1u << 4 | 1);
    }
}

int decon_reg_wait_run_status_timeout(uint32_t id) {
    if (reg_poll(decon(id), kCtrl, kRunStatus, kRunStatus, kPollsRunStatus)) {
        return 0;
    }
    tui_log_error("%s(#%d) failed to change running status of DECON%d\n", __func__, id, id);
    return kTimedOut;
}

int decon_reg_wait_run_is_off_timeout(uint32_t id, uint32_t polls) {
    if (reg_poll(decon(id), kCtrl, kRunStatus, 0, polls)) {
        return 0;
    }
    tui_log_error("%s(#%d) failed to change off status of DECON%d\n", __func__, id, id);
    return kTimedOut;
}

// Switches the enable bits off, asks for the update and waits for the run status to drop.
int stop_dsi(const char *tag, uint32_t id, const struct decon_config *config, uint32_t enable_bits, uint32_t polls) {
    tui_log_debug("%s(#%d) %s +\n", tag, id, tag);
    mask_trigger_for_stop(id, config);
    reg_clear(decon(id), kCtrl, enable_bits);
    // Clearing the enable bits is followed by an update request before the wait, as in start, so
    // that the controller takes the change over.
    reg_set(decon(id), kUpdate, kUpdateRequest);
    int ret = decon_reg_wait_run_is_off_timeout(id, polls);
    tui_log_debug("%s(#%d) %s -\n", tag, id, tag);
    return ret;
}

// Ends at the end of the frame being sent.
int decon_reg_stop_perframe_dsi(uint32_t id, const struct decon_config *config, uint32_t polls) {
    return stop_dsi(__func__, id, config, 1, polls);
}

// Clears bit 1 as well as bit 0, undoing both bits that start sets. It is the fallback after a
// per-frame stop has timed out.
int decon_reg_stop_inst_dsi(uint32_t id, const struct decon_config *config, uint32_t polls) {
    return stop_dsi(__func__, id, config, 3, polls);
}

// The hardware drops the reset bit when it is done. A timeout is only logged and does not alter
// what tui_decon_reg_stop returns.
void decon_reg_reset(uint32_t id) {
    reg_set(decon(id), kCtrl, kReset);
    if (!reg_poll(decon(id), kCtrl, kReset, 0, kPollsReset)) {
        tui_log_error("%s(#%d) failed to reset decon%d\n", __func__, id, id);
    }
}

}  // namespace

void tui_decon_regs_desc_init(void *regs, const char *name, uint32_t type, uint32_t id) {
    if (type >= REGS_DECON_TYPE_MAX || id >= MAX_DECON_CNT) {
        tui_log_error("%s(#%d) type(%d): id(%d)\n", __func__, id, type, id);
        return;
    }
    // Only the pointers are kept, so the name and the mapping must outlive every later register
    // access. Registering the same type and id again replaces the entry.
    decon_regs_desc[type][id].name = name;
    decon_regs_desc[type][id].regs = regs;
    tui_log_debug("%s(#%d) name(%s) type(%d) regs(%p)\n", __func__, id, name, type, regs);
}

int tui_decon_reg_init(uint32_t id, const struct decon_config *config) {
    if (!valid_id(__func__, id)) {
        return kInvalid;
    }
    const bool dsc = dsc_on(config);
    // Only controller 0 can run two encoders. The check comes before the first register write, so
    // a refused configuration leaves the hardware as it was.
    if (id != 0 && dsc && config->dsc_cnt >= 2) {
        tui_log_info("%s(#%d) Wrong configuration. dsc enabled with dsc_count: %u\n", __func__, id, config->dsc_cnt);
        return -1;
    }
    void *d = decon(id);

    // Clears bit 0 of every nibble except the one at bits 23:20, then sets bit 28 again for output
    // types 16 and 32. The word is common to the controllers, so this also affects the others;
    // stop clears bit 28 again.
    uint32_t word = reg_read(common(id), 0) & 0xEEFEEEEE;
    if (config->out_type & 0x30) {
        word |= 1u << 28;
    }
    reg_write(common(id), 0, word);

    reg_write(d, 0x210, sram_word(kSramA[id], 0, 7));
    if (id != 2) {
        reg_write(d, 0x218, sram_word(kSramB[id], 0, 7));
        reg_write(d, 0x214, sram_word(kSramA[id], 8, 12));
        reg_write(d, 0x21C, sram_word(kSramB[id], 8, 12));
    }

    reg_write_mask(d, kCtrl, config->mode.op_mode == 1 ? 1u << 8 : 0, 1u << 8);
    // In dsi_mode 1 the line is twice xres, so 1080 is written as 2160. Width and height share one
    // word and must each fit in 16 bits.
    const uint32_t line = config->mode.dsi_mode == 1 ? config->xres << 1 : config->xres;
    reg_write(d, 0x220, line | config->yres << 16);

    uint32_t te = config->te_from == 1 ? 1 : config->te_from == 2 ? 2 : 0;
    // The mask bit is set whatever the mode, so no trigger gets through until tui_decon_reg_start
    // opens it.
    reg_write_mask(d, kTrigger, (config->mode.trig_mode != 1 ? 1 : 0) | 1u << 4 | te << 24, 1 | 1u << 4 | 3u << 24);
    reg_write_mask(d, 0x2A0, (config->out_type & 3) != 0 && !dsc ? 4u << 4 : 0, 7u << 4);

    decon_reg_set_data_path(id, config);

    if (!dsc) {
        decon_reg_set_out_size(id, config->xres, config->yres, false, config);
        if (id == 2) {
            reg_clear(d, kCtrl, 1u << 20);
        }
    } else {
        dsc_reg_set_encoder(id, config);
    }

    // Leaves the controller disabled with old interrupts acknowledged; tui_decon_reg_start does
    // the enabling.
    reg_clear(d, kCtrl, 1);
    clear_interrupts(id);
    return 0;
}

void tui_decon_reg_set_interrupts(uint32_t id, uint32_t en) {
    if (!valid_id(__func__, id)) {
        return;
    }
    void *d = decon(id);
    // Acknowledged before enabling, so that an event left from earlier does not raise an interrupt
    // at once.
    clear_interrupts(id);
    if (en != 0) {
        reg_set(d, kIrqEnable, 0x3011);
        tui_log_debug("%s(#%d) interrupt val = %x\n", __func__, id, 0x3011);
        reg_write(d, 0x64, 0x11);
    } else {
        reg_clear(d, kIrqEnable, 0x11);
    }
}

// Writes the window's words but requests no update, unlike start and stop. An invalid id or window
// is logged and nothing is written.
void tui_decon_reg_set_window_control(uint32_t id, uint32_t win, const struct win_config *wc, uint32_t winmap) {
    if (!valid_id(__func__, id) || !valid_win(__func__, id, win)) {
        return;
    }
    tui_log_debug("%s(#%d) win id = %d\n", __func__, id, win);
    uint32_t a = 0;
    uint32_t b = 0;
    decon_reg_set_win_bnd_function(id, wc, &a, &b);

    void *w = window(id, win);
    const uint32_t alpha = wc->plane_alpha > 255 ? 0xFFFF : wc->plane_alpha;
    reg_write_mask(w, 0x04, alpha << 16 | 2 | (wc->blend == 2 ? 1u : 0xDu) << 8, 0xFFFF0000 | 3 | 0xF00);
    if (wc->blend != 2) {
        // Each coefficient goes in twice, and the upper half of every byte is kept. Blend mode 0
        // with an opaque window has a = 3 and b = 1, which adds 0x01030103.
        reg_write(w, 0x08, (reg_read(w, 0x08) & 0xF0F0F0F0) | b << 24 | a << 16 | b << 8 | a);
    }
    reg_write(w, 0x0C, wc->start);
    reg_write(w, 0x10, wc->end);
    reg_write(w, 0x1C, wc->word_1c);

    decon_reg_set_winmap(id, win, winmap);

    const uint32_t c0 = wc->colour & 0xFF;
    const uint32_t c1 = (wc->colour >> 8) & 0xFF;
    const uint32_t c2 = (wc->colour >> 16) & 0xFF;
    const uint32_t c3 = wc->colour >> 24;
    // The colour is spread over two words, one byte per 16-bit half: 0x11223344 puts 0x00110022
    // here and 0x00330044 in the next word.
    reg_write_mask(w, 0x14, c2 | c3 << 16, 0x3FF | 0xFFu << 16);
    reg_write_mask(w, 0x18, c0 | c1 << 16, 0x3FF | 0x3FFu << 16);

    reg_write_mask(window_control(id, win), 0, (wc->ch & 7) << 4, 7u << 4);
    // Enabled last, once position, blending and channel are in place.
    tui_decon_reg_set_win_enable(id, win, true);
    tui_log_debug("%s(#%d) regs->ch(%d)\n", __func__, id, wc->ch);
}

void tui_decon_reg_set_win_enable(uint32_t id, uint32_t win, bool en) {
    if (!valid_id(__func__, id) || !valid_win(__func__, id, win)) {
        return;
    }
    void *c = window_control(id, win);
    reg_write_mask(c, 0, en ? 1 : 0, 1);
    tui_log_debug("%s(#%d) %s: 0x%x\n", __func__, id, __func__, reg_read(c, 0));
}

int tui_decon_reg_start(uint32_t id, const struct decon_config *config) {
    if (!valid_id(__func__, id)) {
        return kInvalid;
    }
    void *d = decon(id);
    reg_set(d, kCtrl, 3);
    reg_set(d, kUpdate, kUpdateRequest);
    int ret = decon_reg_wait_run_status_timeout(id);
    // The trigger is opened only after the wait for the run status, and also when that wait timed
    // out; the caller learns of the timeout from the return value.
    if (config->mode.op_mode == 1) {
        if (config->mode.trig_mode == 1) {
            reg_write_mask(d, kTrigger, 1u << 8 | 2, 1u << 8 | 2 | 1);
        } else {
            reg_write_mask(d, kTrigger, 1, 1u << 4 | 1);
        }
    }
    return ret;
}

int tui_decon_reg_wait_update_done_timeout(uint32_t id, uint64_t timeout_us) {
    if (!valid_id(__func__, id)) {
        return kInvalid;
    }
    // Done means the whole update word reads zero, not just the bits of one request. The timeout
    // is cut down to whole 10 us polls, so 25 us gives 2.
    if (reg_poll(decon(id), kUpdate, ~0u, 0, timeout_us / 10)) {
        return 0;
    }
    tui_log_error("%s(#%d) timeout of updating decon registers\n", __func__, id);
    return kTimedOut;
}

// Opens or closes the trigger while the controller runs; op_mode 0 uses none and returns at once.
// Only en equal to 1 opens it, any other value closes it.
void decon_reg_set_trigger(uint32_t id, const struct decon_mode *mode, uint32_t en) {
    if (!valid_id(__func__, id) || mode->op_mode == 0) {
        return;
    }
    void *d = decon(id);
    if (mode->trig_mode == 1) {
        reg_write_mask(d, kTrigger, en == 1 ? 1u << 8 | 2 : 0, 1u << 8 | 2 | 1);
    } else {
        reg_write_mask(d, kTrigger, en == 1 ? 1 : 1u << 4, 1u << 4 | 1);
    }
}

int tui_decon_reg_stop(uint32_t id, const struct decon_config *config, uint32_t reset, uint32_t fps) {
    if (!valid_id(__func__, id)) {
        return kInvalid;
    }
    if (config->out_type & 0x30) {
        reg_clear(common(id), 0, 1u << 28);
    }
    int ret = 0;
    if (config->out_type & 3) {
        // 1.5 frame times in microseconds, polled every 10 us.
        const uint64_t per_10s = 10ull * fps;
        // This is 1500000 / fps rounded up: 60 fps gives 25000 us, or 2500 polls. An fps of 0
        // would divide by zero, so it gets a budget of 0.
        const uint64_t budget_us = fps == 0 ? 0 : (per_10s + 14999999) / per_10s;
        const uint32_t polls = static_cast<uint32_t>(budget_us / 10);
        // Each attempt gets the full budget, so a stop that fails both ways takes about three
        // frame times.
        if (decon_reg_stop_perframe_dsi(id, config, polls) != 0) {
            tui_log_error("%s(#%d) failed to perframe_stop(DSI)\n", __func__, id);
            if (decon_reg_stop_inst_dsi(id, config, polls) != 0) {
                tui_log_error("%s(#%d) failed to inst_stop(DSI)\n", __func__, id);
                ret = kTimedOut;
            }
        }
    }
    // Reset is skipped when both stops failed, since the controller may still be running. Outputs
    // without a DSI link skip the stop and its wait, and so reach this with ret still 0.
    if (ret == 0 && (reset & 1) != 0) {
        decon_reg_reset(id);
    }
    clear_interrupts(id);
    return ret;
}
