// Driver bring-up for a secure display period: the displays from the configuration flags, the
// panel probe over DSI, the display power lock and the panel initialisation.
#include "secure_dpu_drv.h"

#include <string.h>

#include "cdt_service.h"
#include "secure_dpu_drv_log.h"
#include "secure_dpu_drv_state.h"
#include "sq410/dsim_packet.h"
#include "tui_kernel_services.h"

// Turns the configuration flags into working panels for the secure period. tui_dpu_init fills
// tui_dpu_global_config, then reads each panel's id over the one shared DSI context, locks the
// display power, and initialises the panels that passed both steps. Each stage leaves its findings
// in tui_panel_info, where the next stage and the frame code read them, so the order is fixed. A
// display whose id cannot be read or whose power is not confirmed is passed over as long as the
// stage succeeds for another one, while a bad flag or an unknown panel ends the bring-up.
uint32_t num_display;
struct tui_panel_info_t tui_panel_info[TUI_MAX_DISPLAY];
struct tui_dpu_config_t tui_dpu_global_config[TUI_MAX_DISPLAY];
uint32_t cur_display;
struct tui_decon_ctx_t decon_ctx;
struct tui_dpp_ctx_t dpp_ctx;
struct tui_dsim_ctx tui_dsim_ctx;

namespace {

// tui_dpu_init hands both codes on to its caller. Inside the probe, 3 also separates a failure
// that ends everything from the -1 that merely skips a display.
constexpr int kConfigFailed = 3;
constexpr int kPowerFailed = 4;
constexpr uint32_t kDsiDcsRead = 6;
constexpr uint32_t kDcsReadId = 0x04;
// The highest ids that pass, since the check uses a plain "greater than": DSI hosts 0 and 1 are
// accepted, 2 is refused.
constexpr uint32_t kMaxDsimId = 1;
constexpr uint32_t kMaxDeconId = MAX_DECON_CNT - 1;

// One request of a display's power walk: a lock (or unlock) or a read of the register.
struct power_step {
    bool read;
    uint32_t reg;
};

// A null steps pointer occurs in two opposite cases: with known true and count 0 the display
// succeeds without a request, with known false it fails. Test known before looking at the count.
struct power_walk {
    const power_step *steps;
    uint32_t count;
    bool known;  // false: the display fails
};

// The order of steps counts, because the walk stops at its first failure. Here 0x146 must be
// confirmed before 0x147 is requested, whereas kPower159_15F requests both registers before it
// reads either.
constexpr power_step kPower146_147[] = {{false, 0x146}, {true, 0x146}, {false, 0x147}, {true, 0x147}};
constexpr power_step kPower159_15F[] = {{false, 0x159}, {false, 0x15F}, {true, 0x159}, {true, 0x15F}};
constexpr power_step kPower159[] = {{false, 0x159}, {true, 0x159}};
constexpr power_step kPower146[] = {{false, 0x146}, {true, 0x146}};
constexpr power_step kPower15E[] = {{false, 0x15E}, {true, 0x15E}};

// Deducing N from the array keeps the count in step with the table. Only a pointer is kept, so the
// table must outlive the walk, as the namespace-scope arrays do.
template <uint32_t N>
constexpr power_walk walk(const power_step (&steps)[N]) {
    return {steps, N, true};
}

// A new panel type needs a case here even when it takes no request: through the default its
// display counts as unpowered and tui_panel_init skips it.
power_walk power_walk_of(uint32_t panel_type) {
    switch (panel_type) {
    case TUI_PANEL_VT2940:
    case TUI_PANEL_KL4HA3_B:
    case TUI_PANEL_KL4HA4:
        return walk(kPower146_147);
    case TUI_PANEL_KL4HA3:
        return walk(kPower159_15F);
    case TUI_PANEL_KL4FA3:
    case TUI_PANEL_KL4FA3_ZB7:
    case TUI_PANEL_TQ3310:
        return walk(kPower159);
    case TUI_PANEL_KL4FA3_QV5:
    case TUI_PANEL_KL4FA3_JX5:
    case TUI_PANEL_KL4FA5:
        return walk(kPower146);
    case TUI_PANEL_RM5120:
        return walk(kPower15E);
    case TUI_PANEL_KL4HA2:
    case TUI_PANEL_KL4HA2_B:
    case TUI_PANEL_KLFE01:
        return {nullptr, 0, true};  // powered without a request
    default:
        return {nullptr, 0, false};
    }
}

const struct panel_config *panel_of(uint32_t display) { return panel_config_table[tui_panel_info[display].panel_type]; }

int read_flag(const char *tag, const char *what, uint32_t flag, uint64_t *value) {
    int rc = cdt_service_get_flag(flag, value);
    if (rc != 0) {
        tui_log_error("%s get display %s failed: %d\n", tag, what, rc);
    }
    return rc;
}

// Flag 6: bytes 0 to 3 (display 0) or 4 to 7 (display 1) are the DECON id, the DSI host id,
// the TE GPIO and the TE source. Ids that no controller or host has fail the configuration.
int tui_get_dpu_config(uint32_t display) {
    uint64_t value = 0;
    if (read_flag(__func__, "type", CDT_FLAG_DPU_CONFIG, &value) != 0) {
        return kConfigFailed;
    }
    // Display 1 takes the upper half, so display must be 0 or 1 for the shift to stay below 64.
    // For display 0, 0x01170100 gives DECON id 0, DSI host 1, TE GPIO 0x17 and TE source 1, hence
    // out_type 2.
    const uint32_t bytes = static_cast<uint32_t>(value >> (32 * display));
    const uint32_t decon_id = bytes & 0xFF;
    const uint32_t dsim_id = (bytes >> 8) & 0xFF;
    // Checked before anything is stored, so a refused flag leaves the entry as it was. The DECON
    // id later indexes the register descriptors, which is why it must be in range.
    if (decon_id > kMaxDeconId || dsim_id > kMaxDsimId) {
        tui_log_error("%s display(%x), invalid decon id(%x) or dsim id(%x)\n", __func__, display, decon_id, dsim_id);
        return kConfigFailed;
    }
    struct tui_dpu_config_t &c = tui_dpu_global_config[display];
    c.decon_id = decon_id;
    c.dsim_id = dsim_id;
    c.te_gpio = (bytes >> 16) & 0xFF;
    c.channel = 0;
    c.window = 5;
    c.te_from = (bytes >> 24) != 0 ? 1 : 0;
    c.out_type = dsim_id == 0 ? 1 : 2;
    tui_log_info("%s display(%x), decon id(%x), dsim id(%x)\n", __func__, display, c.decon_id, c.dsim_id);
    tui_log_info("%s display(%x), gpio te(%x), te from(%x)\n", __func__, display, c.te_gpio, c.te_from);
    return 0;
}

// Flag 5: four 16-bit words. Display 1's panel is turned by 90 degrees against its framebuffer.
int tui_dpu_get_resolution(uint32_t display) {
    uint64_t value = 0;
    if (read_flag(__func__, "resolution", CDT_FLAG_RESOLUTION, &value) != 0) {
        return kConfigFailed;
    }
    auto word = [&](int k) { return static_cast<uint32_t>((value >> (16 * k)) & 0xFFFF); };
    struct tui_dpu_config_t &c = tui_dpu_global_config[display];
    if (display == 0) {
        c.width = word(0);
        c.height = word(1);
        tui_log_info("Get resolution = %d, len = %d\n", word(0), word(1));
    } else {
        // Words 2 and 3 are the framebuffer's width and height, stored crosswise to match the
        // panel's own orientation, which the probe compares with xres and yres. Words 2400 and
        // 1080 give width 1080 and height 2400; the log keeps the flag's order.
        c.width = word(3);
        c.height = word(2);
        tui_log_info("Get resolution = %d, len = %d\n", word(2), word(3));
    }
    return 0;
}

int tui_get_display_count(uint32_t *count) {
    uint64_t value = 0;
    if (read_flag("tui_get_dpu_config", "type", CDT_FLAG_NUM_DISPLAY, &value) != 0) {
        return kConfigFailed;
    }
    // This bounds the later loops over arrays of TUI_MAX_DISPLAY entries. The full 64 bits are
    // compared before narrowing, so 0x100000001 fails instead of turning into 1.
    if (value != 1 && value != 2) {
        return kConfigFailed;
    }
    *count = static_cast<uint32_t>(value);
    tui_log_info("%s num_display: %d\n", "tui_get_dpu_config", *count);
    return 0;
}

// Both displays share one context, so a display's host, TE GPIO and panel must be loaded again
// whenever the work moves on to it.
int tui_dsim_init_for(uint32_t display, uint32_t panel_id, const struct panel_config *config) {
    const struct tui_dpu_config_t &c = tui_dpu_global_config[display];
    return tui_dsim_init(&tui_dsim_ctx, c.dsim_id, c.te_gpio, panel_id, config);
}

// 0 with the display's panel type and id stored; -1 when the id could not be read (the display
// is skipped); 3 when the panel is unknown or not of the configured size.
int tui_probe_display(uint32_t i) {
    // Cleared first so that every failing exit leaves the display unprobed, even if an earlier
    // period found a panel there. It is set again only after type and id are stored.
    tui_panel_info[i].probed = 0;
    // A failed bring-up leaves the context uninitialised, so the read below fails.
    tui_dsim_init_for(i, 0, panel_config_table[TUI_PANEL_NONE]);
    uint8_t buf[3] = {0, 0, 0};
    if (tui_dsim_read_data(&tui_dsim_ctx, kDsiDcsRead, kDcsReadId, sizeof buf, buf) < 0) {
        tui_dsim_deinit(&tui_dsim_ctx);
        return -1;
    }
    // The first byte received is the lowest: 0x11, 0x22, 0x33 give 0x332211. The top byte stays 0,
    // and the lookup needs the complete value.
    uint32_t id = buf[0];
    tui_log_info("id : 0x%08x\n", id);
    id |= static_cast<uint32_t>(buf[1]) << 8;
    tui_log_info("id : 0x%08x\n", id);
    id |= static_cast<uint32_t>(buf[2]) << 16;
    tui_log_info("id : 0x%08x\n", id);
    tui_log_info("Suceeded to read panel id : 0x%08x\n", id);

    uint32_t type = 0;
    if (!panel_lookup_type(id, &type)) {
        tui_log_error("No panel ID matched\n");
        tui_dsim_deinit(&tui_dsim_ctx);
        return kConfigFailed;
    }
    const struct panel_config *panel = panel_config_table[type];
    // The framebuffer is sized from the flag but the channels fetch the panel table's xres by
    // yres, so a mismatch would make them read a buffer of another shape.
    if (tui_dpu_global_config[i].width != panel->xres || tui_dpu_global_config[i].height != panel->yres) {
        tui_log_error("Screen resolution not match\n");
        tui_dsim_deinit(&tui_dsim_ctx);
        return kConfigFailed;
    }
    tui_panel_info[i].panel_type = type;
    tui_panel_info[i].panel_id = id;
    tui_dsim_deinit(&tui_dsim_ctx);
    tui_panel_info[i].probed = 1;
    return 0;
}

int tui_dpu_probe_panel(void) {
    tui_log_info("%s probing dsim for panel ID\n", __func__);
    uint32_t count = 0;
    for (uint32_t i = 0; i < num_display; ++i) {
        int rc = tui_probe_display(i);
        // A panel that answers but is unknown or wrongly sized stops the probe at once, even if
        // display 0 was fine. An unreadable one is just left out of the count.
        if (rc == kConfigFailed) {
            return rc;
        }
        if (rc == 0) {
            ++count;
        }
    }
    tui_log_info("%s probing count = %d\n", __func__, count);
    if (count == 0) {
        tui_log_error("%s failed to probe\n", __func__);
        return kConfigFailed;
    }
    return 0;
}

// Undoes the panel initialisation of displays failed_at down to 0, as the normal world expects
// to find them; returns the failing operation's result.
int tui_panel_init_rollback(uint32_t failed_at, int rc) {
    // The test sees the value before the decrement, so an unsigned j can reach 0 and still end:
    // with failed_at 1 the body runs for 1 and then 0.
    for (uint32_t j = failed_at + 1; j-- > 0;) {
        const struct panel_config *panel = panel_of(j);
        tui_dsim_init_for(j, tui_panel_info[j].panel_id, panel);
        // Results are dropped from here on, because rc already holds the failure to report and the
        // remaining displays still need their turn. Half of a maximum of 255 is 127.
        panel->set_brightness(&tui_dsim_ctx, static_cast<int>(panel->max_brightness >> 1));
        panel->enable(&tui_dsim_ctx);
        tui_dsim_deinit(&tui_dsim_ctx);
    }
    tui_lock_power_by_display(false);
    return rc;
}

int tui_panel_init(void) {
    tui_log_info("%s init panel\n", __func__);
    for (uint32_t i = 0; i < num_display; ++i) {
        if (!tui_panel_info[i].probed || !tui_panel_info[i].power_on) {
            tui_log_warning("panel is not probed or power on, idx: %d\n", i);
            continue;
        }
        const struct panel_config *panel = panel_of(i);
        tui_dsim_init_for(i, tui_panel_info[i].panel_id, panel);
        int rc = panel->init(&tui_dsim_ctx);
        if (rc != 0) {
            tui_log_error("Failed to init display\n");
            return tui_panel_init_rollback(i, rc);
        }
        rc = panel->set_brightness(&tui_dsim_ctx, static_cast<int>(panel->max_brightness >> 1));
        if (rc != 0) {
            tui_log_error("Failed to set brightness\n");
            return tui_panel_init_rollback(i, rc);
        }
        tui_dsim_deinit(&tui_dsim_ctx);
    }
    tui_log_info("%s init panel done\n", __func__);
    return 0;
}

// True when every request of the display's walk succeeded.
bool tui_power_display(uint32_t display, bool lock) {
    const power_walk w = power_walk_of(tui_panel_info[display].panel_type);
    if (!w.known) {
        return false;
    }
    for (uint32_t k = 0; k < w.count; ++k) {
        const power_step &s = w.steps[k];
        if (s.read) {
            if (tui_check_power_reg(s.reg) != 0) {
                return false;
            }
        } else if (tui_lock_power(s.reg, lock) != 0) {
            tui_log_error("failed to lock power\n");
            return false;
        }
    }
    return true;
}

}  // namespace

int tui_lock_power_by_display(bool lock) {
    // Until tui_dpu_init has accepted a configuration the count is 0, and a call then gets 4
    // without touching a register.
    if (num_display == 0) {
        return kPowerFailed;
    }
    // Every display is tried before the count is judged, so a failure on display 0 does not keep
    // display 1 from its requests.
    uint32_t count = 0;
    for (uint32_t i = 0; i < num_display; ++i) {
        const bool on = tui_power_display(i, lock);
        tui_panel_info[i].power_on = on ? 1 : 0;
        count += on ? 1 : 0;
    }
    if (count == 0) {
        return kPowerFailed;
    }
    tui_log_info("%s power on count: %d\n", __func__, count);
    return 0;
}

int tui_dpu_init(void) {
    uint32_t count = 0;
    int rc = tui_get_display_count(&count);
    if (rc != 0) {
        return rc;
    }
    for (uint32_t i = 0; i < count; ++i) {
        rc = tui_get_dpu_config(i);
        if (rc == 0) {
            rc = tui_dpu_get_resolution(i);
        }
        if (rc != 0) {
            return rc;
        }
    }
    // Published only once the flags of all displays were accepted, because the probe, power and
    // frame code rely on it. A failed configuration leaves the former count.
    num_display = count;
    // Clearing the initialized flags makes the next frame map its blocks anew. It also forgets the
    // mapped addresses, so an earlier period must have been torn down before this point.
    memset(&decon_ctx, 0, sizeof decon_ctx);
    memset(&tui_dsim_ctx, 0, sizeof tui_dsim_ctx);
    memset(&dpp_ctx, 0, sizeof dpp_ctx);
    tui_log_info("%s +\n", __func__);

    rc = tui_dpu_probe_panel();
    if (rc != 0) {
        return rc;
    }
    rc = tui_lock_power_by_display(true);
    if (rc != 0) {
        // A walk may have locked one register before failing on the next, so the unlock requests
        // go out here too. The caller still gets the first failure.
        tui_lock_power_by_display(false);
        return rc;
    }
    // No unlock is needed after this call: on failure tui_panel_init rolls back and unlocks the
    // power itself.
    return tui_panel_init();
}
