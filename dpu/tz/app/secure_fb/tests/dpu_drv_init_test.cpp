/*
 * Tests the driver's start-up, tui_dpu_init, and its power step, tui_lock_power_by_display,
 * against simulated flags, panels and power rails. Start-up reads the flags, probes the panel of
 * each display, locks and confirms the power, then initialises the panels. The return value tells
 * where it stopped: 3 for a bad configuration or no usable panel, -1 for a failed panel
 * initialisation, while the power step gives 4 when it counts no powered display. Results are read
 * from the driver's globals, its log and the recorded requests and packets. No register mapping
 * may outlive tui_dpu_init, whether it succeeds or fails.
 */
#include "dpu_drv_fixture.h"

namespace {

using trusty_sim::Fault;
using trusty_sim::Op;

const DisplayFlags kMain;  // DECON 0, DSI host 0
const DisplayFlags kCover{.decon_id = 1, .dsim_id = 1, .te_gpio = 4, .te_from = 0, .width = 1080, .height = 2340};
constexpr uint32_t kKl4fa3Id = 0x40041A;  // 1080 x 2400, power 0x159

// Lists the flag numbers the driver requested, in order. The number is read from bytes 8 and 9,
// low byte first; a request too short to hold one becomes ~0u, so it shows up as a mismatch
// instead of being dropped.
std::vector<uint32_t> flags_asked() {
    std::vector<uint32_t> flags;
    for (const ks::Request &r : ks::requests(ks::Service::cdt)) {
        flags.push_back(r.data.size() >= 12 ? r.data[8] | r.data[9] << 8 : ~0u);
    }
    return flags;
}

class DpuInitTest : public DpuDrvTest {};

// One configuration that must be refused. The simulator is reset before arm runs, so arm has to
// set every flag its case depends on, and log must match in full and in order.
struct ConfigCase {
    const char *what;
    std::function<void()> arm;
    std::vector<std::string> log;  // the driver's lines (the flag client's own are not listed)
};

const ConfigCase kConfigCases[] = {
    {"three displays",
     [] {
         set_flags({kMain});
         // Overrides only the count and leaves the settings of one valid display in place, so the
         // count alone causes the refusal. The driver logs no line of its own for it.
         ks::set_flag(4, 3);
     },
     {}},
    {"no display count",
     [] {
         set_flags({kMain});
         ks::set_flag_status(4, -2);
     },
     {"tui_get_dpu_config get display type failed: -2"}},
    {"no controller settings",
     [] {
         set_flags({kMain});
         // The count has been read and logged by now, yet num_display must still be 0 after the
         // failure.
         ks::set_flag_status(6, -2);
     },
     {"tui_get_dpu_config num_display: 1", "tui_get_dpu_config get display type failed: -2"}},
    {"no resolution of display 1",
     [] {
         set_flags({kMain, kCover});
         // Flag 5 is read after flag 6 in each display's turn, so the walk already stops at
         // display 0, whose controller and TE lines are in the log.
         ks::set_flag_status(5, -2);
     },
     {"tui_get_dpu_config num_display: 2", "tui_get_dpu_config display(0), decon id(0), dsim id(0)",
      "tui_get_dpu_config display(0), gpio te(3), te from(1)",
      "tui_dpu_get_resolution get display resolution failed: -2"}},
    {"DECON 3",
     [] { set_flags({{.decon_id = 3}}); },
     {"tui_get_dpu_config num_display: 1", "tui_get_dpu_config display(0), invalid decon id(3) or dsim id(0)"}},
    {"DSI host 2 of display 1",
     [] {
         // Display 0 is valid and logged completely, resolution included, before display 1 is
         // refused: settings are checked display by display, not all up front.
         set_flags({kMain, {.decon_id = 1, .dsim_id = 2}});
     },
     {"tui_get_dpu_config num_display: 2", "tui_get_dpu_config display(0), decon id(0), dsim id(0)",
      "tui_get_dpu_config display(0), gpio te(3), te from(1)", "Get resolution = 1080, len = 2340",
      "tui_get_dpu_config display(1), invalid decon id(1) or dsim id(2)"}},
    {"DECON 255",
     [] { set_flags({{.decon_id = 0xFF, .dsim_id = 0xFF}}); },
     {"tui_get_dpu_config num_display: 1", "tui_get_dpu_config display(0), invalid decon id(ff) or dsim id(ff)"}},
};

// A configuration that cannot be read or names hardware that does not exist fails with 3
// before any register is mapped.
TEST_F(DpuInitTest, UnreadableOrImpossibleConfigurationFailsWithThree) {
    for (const ConfigCase &c : kConfigCases) {
        SCOPED_TRACE(c.what);
        // Drops what the previous case armed; the hardware model is then rebuilt on the fresh
        // simulator.
        trusty_sim::reset();
        hw.emplace();
        clear_log();
        c.arm();
        EXPECT_EQ(tui_dpu_init(), 3);
        std::vector<std::string> lines;
        for (const std::string &l : log()) {
            // Searching backwards from position 0 can match only at the start of the line, which
            // makes this a prefix test.
            if (l.rfind("lib_cdt", 0) != 0) {
                lines.push_back(l);
            }
        }
        EXPECT_EQ(lines, c.log);
        EXPECT_EQ(mappings(), 0u);
        EXPECT_EQ(num_display, 0u);
    }
}

// Two displays read flags 6 and 5 once for each display; display 1's driver size is its
// framebuffer's turned by 90 degrees.
TEST_F(DpuInitTest, TwoDisplaysReadTheirSettingsAndTurnedSize) {
    set_flags({kMain, {.decon_id = 1, .dsim_id = 1, .te_gpio = 4, .te_from = 2, .width = 1080, .height = 2400}});
    EXPECT_EQ(tui_dpu_init(), 3);  // no panel on either link
    // The count is asked for once, then flags 6 and 5 for display 0 and again for display 1.
    EXPECT_THAT(flags_asked(), ElementsAre(4, 6, 5, 6, 5));
    EXPECT_EQ(num_display, 2u);
    const tui_dpu_config_t &d1 = tui_dpu_global_config[1];
    EXPECT_EQ(d1.decon_id, 1u);
    EXPECT_EQ(d1.dsim_id, 1u);
    EXPECT_EQ(d1.te_gpio, 4u);
    // The flag said 2; the driver keeps only whether the source is nonzero.
    EXPECT_EQ(d1.te_from, 1u);
    EXPECT_EQ(d1.out_type, 2u);
    EXPECT_EQ(d1.channel, 0u);
    EXPECT_EQ(d1.window, 5u);
    EXPECT_EQ(d1.width, 1080u);
    EXPECT_EQ(d1.height, 2400u);
    EXPECT_EQ(tui_dpu_global_config[0].out_type, 1u);
    // The log shows the framebuffer's size, 2400 wide and 1080 high, while the stored
    // configuration above has it turned to 1080 x 2400.
    EXPECT_THAT(log(), Contains("Get resolution = 2400, len = 1080"));
    EXPECT_THAT(log(), Contains("tui_dpu_probe_panel probing count = 0"));
    EXPECT_THAT(log(), Contains("tui_dpu_probe_panel failed to probe"));
    EXPECT_EQ(mappings(), 0u);
}

// A display whose id cannot be read is skipped; the next one is still probed and brought up.
TEST_F(DpuInitTest, DisplayWithoutAnswerIsSkippedAndTheNextOneProbed) {
    set_flags({kMain, kCover});
    display_hw::DsiPanel &cover = *hw->attach_panel(1, kKlfe01Id);
    // One usable display is enough for success, although display 0 has no panel attached.
    EXPECT_EQ(tui_dpu_init(), 0);
    EXPECT_EQ(tui_panel_info[0].probed, 0);
    EXPECT_EQ(tui_panel_info[1].probed, 1);
    EXPECT_EQ(tui_panel_info[1].panel_type, TUI_PANEL_KLFE01);
    EXPECT_EQ(tui_panel_info[1].panel_id, kKlfe01Id);
    EXPECT_THAT(log(), Contains("Suceeded to read panel id : 0x0000402a"));
    EXPECT_THAT(log(), Contains("tui_dpu_probe_panel probing count = 1"));
    // Display 0 has no panel type: its power cannot be confirmed.
    EXPECT_EQ(tui_panel_info[0].power_on, 0);
    EXPECT_THAT(log(), Contains("panel is not probed or power on, idx: 0"));
    EXPECT_TRUE(cover.state().awake);
    // Half of 1023, rounded down to 511.
    EXPECT_EQ(cover.state().brightness, 1023 >> 1);
    EXPECT_THAT(log(), Contains("tui_panel_init init panel done"));
    EXPECT_EQ(mappings(), 0u);
}

TEST_F(DpuInitTest, PanelOfTheWrongSizeFailsTheBringUp) {
    set_flags({{.width = 1440, .height = 3040}});
    hw->attach_panel(0, kKl4ha2Id);  // 1080 x 2340
    EXPECT_EQ(tui_dpu_init(), 3);
    // The panel's id is known, but its 1080 x 2340 differs from the flags' 1440 x 3040. The return
    // value is the same 3 as for a missing panel, so this line is what tells the two apart.
    EXPECT_THAT(log(), Contains("Screen resolution not match"));
    EXPECT_EQ(tui_panel_info[0].probed, 0);
    EXPECT_EQ(mappings(), 0u);
}

// A panel whose initialisation fails rolls every display back from it down to display 0 and
// gives the power back.
TEST_F(DpuInitTest, FailedPanelInitRollsBackEveryDisplayAndUnlocksThePower) {
    // The height of 2400 matches the kl4fa3, so display 1 passes the size check and the failure
    // comes later, in its initialisation.
    set_flags({kMain, {.decon_id = 1, .dsim_id = 1, .width = 1080, .height = 2400}});
    display_hw::DsiPanel &main = *hw->attach_panel(0, kKl4ha2Id);
    display_hw::DsiPanel &cover = *hw->attach_panel(1, kKl4fa3Id);
    hw->dsim(1).hold_packet_sent(true);  // no command to the cover panel completes
    // A result of -1 instead of 3 shows that probing had succeeded.
    EXPECT_EQ(tui_dpu_init(), -1);
    EXPECT_THAT(log(), Contains("Failed to init display"));
    // Display 1, then display 0 (initialised already) got their brightness and display on.
    const std::vector<display_hw::DsiPacket> cover_packets = cover.packets();
    ASSERT_FALSE(cover_packets.empty());
    // The model records a packet even though its completion is held, so the rollback's last
    // command to the cover panel can be checked.
    EXPECT_EQ(cover_packets.back().bytes, (std::vector<uint8_t>{0x29, 0x00}));
    const std::vector<display_hw::DsiPacket> packets = main.packets();
    ASSERT_GE(packets.size(), 2u);
    EXPECT_EQ(packets[packets.size() - 2].data_type, 0x39);
    // The level is sent high byte first: 0x01FF is 511, the same brightness as after a normal
    // start-up.
    EXPECT_EQ(packets[packets.size() - 2].bytes, (std::vector<uint8_t>{0x51, 0x01, 0xFF}));
    EXPECT_EQ(packets.back().data_type, 0x05);
    EXPECT_EQ(packets.back().bytes, (std::vector<uint8_t>{0x29, 0x00}));
    // The time stamps prove the order of the rollback: the cover panel's last packet precedes the
    // main panel's brightness command.
    EXPECT_LT(cover_packets.back().time_ns, packets[packets.size() - 2].time_ns);
    EXPECT_TRUE(main.state().display_on);
    // Only the cover's rail is checked, because the main panel's type, kl4ha2, is confirmed
    // without any request to the monitor, as the power cases below show.
    EXPECT_FALSE(smc->power_on(0x159));
    EXPECT_EQ(tui_panel_info[1].power_on, 0);
    EXPECT_EQ(mappings(), 0u);
}

TEST_F(DpuInitTest, UnknownPanelFailsTheBringUp) {
    set_flags({kMain});
    hw->attach_unlisted_panel(0, 0x123456);
    EXPECT_EQ(tui_dpu_init(), 3);
    // The three lines show the id being put together from its lowest byte upwards: 0x56, then
    // 0x3456, then 0x123456.
    EXPECT_THAT(log(), Contains("id : 0x00000056"));
    EXPECT_THAT(log(), Contains("id : 0x00003456"));
    EXPECT_THAT(log(), Contains("id : 0x00123456"));
    EXPECT_THAT(log(), Contains("No panel ID matched"));
    EXPECT_EQ(tui_panel_info[0].probed, 0);
    EXPECT_EQ(mappings(), 0u);
}

// A DSI host that cannot be brought up reads no id: the display is skipped without a register
// access, also after an earlier bring-up left its descriptors behind.
TEST_F(DpuInitTest, FailedDsiBringUpSkipsTheDisplay) {
    set_flags({kMain});
    display_hw::DsiPanel &panel = hw->attach_unlisted_panel(0, 0x123456);
    EXPECT_EQ(tui_dpu_init(), 3);  // the link came up once: unknown panel
    // Without this the first run's packets would still be there and the check for an empty list
    // below would fail.
    panel.clear_packets();
    clear_log();
    fail({.op = Op::mmap, .map_id = 0x35});  // D-PHY 0, after DSIM 0 and the system registers
    EXPECT_EQ(tui_dpu_init(), 3);
    EXPECT_THAT(panel.packets(), IsEmpty());
    EXPECT_THAT(log(), Not(Contains(HasSubstr("id :"))));
    EXPECT_THAT(log(), Contains("tui_dpu_probe_panel failed to probe"));
    EXPECT_EQ(tui_dsim_ctx.initialized, 0);
    // The regions mapped before the failing one must be unmapped again.
    EXPECT_EQ(mappings(), 0u);
}

// One run of the power lock. types and power_on hold one entry per display, while requests lists
// the monitor calls of all displays in the order sent; an empty list means that none may be
// recorded.
struct PowerCase {
    const char *what;
    std::vector<uint32_t> types;
    std::function<void(display_hw::SmcDisplayModel &)> arm;
    int rc;
    std::vector<uint8_t> power_on;
    std::vector<std::pair<uint32_t, uint32_t>> requests;  // register, sub-command
    std::vector<std::string> log;
};

// Sub-command 0x106 locks a rail and 0x100 reads it back. The result is 0 as soon as one display
// counts as powered, so a refused display 0 beside a good display 1 still succeeds; with none it
// is 4. Types klfe01 and kl4ha2 count as powered without a request. The log prints the register in
// decimal: 345 is 0x159.
const PowerCase kPowerCases[] = {
    {"kl4ha3 locks both rails, then reads them",
     {TUI_PANEL_KL4HA3},
     [](auto &) {},
     0,
     {1},
     {{0x159, 0x106}, {0x15F, 0x106}, {0x159, 0x100}, {0x15F, 0x100}},
     {"tui_lock_power_by_display power on count: 1"}},
    {"vt2940 locks and reads each rail in turn",
     {TUI_PANEL_VT2940},
     [](auto &) {},
     0,
     {1},
     {{0x146, 0x106}, {0x146, 0x100}, {0x147, 0x106}, {0x147, 0x100}},
     {"tui_lock_power_by_display power on count: 1"}},
    {"rm5120 has one rail",
     {TUI_PANEL_RM5120},
     [](auto &) {},
     0,
     {1},
     {{0x15E, 0x106}, {0x15E, 0x100}},
     {"tui_lock_power_by_display power on count: 1"}},
    {"types 4 and 12, display 0's lock refused",
     {TUI_PANEL_KL4HA3, TUI_PANEL_KLFE01},
     [](auto &) { trusty_sim::inject({.op = Op::connect, .port = "com.android.trusty.kernel.smc"}); },
     0,
     {0, 1},
     {},
     {"tui_lock_power, failed to send smc req", "failed to lock power", "tui_lock_power_by_display power on count: 1"}},
    {"a rail that reads off ends that display's walk",
     {TUI_PANEL_KL4HA3},
     [](auto &smc) { smc.hold_power_off(0x159, true); },
     4,
     {0},
     {{0x159, 0x106}, {0x15F, 0x106}, {0x159, 0x100}},
     {"tui_check_power_reg, power is turned off, id: 0, addr: 345"}},
    {"no type fails without a request",
     {TUI_PANEL_NONE, TUI_PANEL_KL4HA2},
     [](auto &) {},
     0,
     {0, 1},
     {},
     {"tui_lock_power_by_display power on count: 1"}},
};

TEST_F(DpuInitTest, PowerLockWalksEachDisplaysRails) {
    for (const PowerCase &c : kPowerCases) {
        SCOPED_TRACE(c.what);
        // The model goes before the simulator is reset and is built anew after it, the same order
        // as in the fixture. arm runs last because it needs the new model.
        smc.reset();
        trusty_sim::reset();
        smc.emplace();
        clear_log();
        c.arm(*smc);
        num_display = static_cast<uint32_t>(c.types.size());
        for (size_t i = 0; i < c.types.size(); ++i) {
            // The entry starts as probed but not powered, so a 1 found afterwards was set by the
            // walk.
            tui_panel_info[i] = {c.types[i], 0, 1, 0};
        }
        EXPECT_EQ(tui_lock_power_by_display(true), c.rc);
        for (size_t i = 0; i < c.types.size(); ++i) {
            EXPECT_EQ(tui_panel_info[i].power_on, c.power_on[i]) << "display " << i;
        }
        std::vector<std::pair<uint32_t, uint32_t>> sent;
        for (const ks::Request &r : ks::requests(ks::Service::smc)) {
            // Both fields are read low byte first: register 0x159 arrives as 0x59, 0x01.
            sent.emplace_back(r.data[8] | r.data[9] << 8, r.data[16] | r.data[17] << 8);
        }
        EXPECT_EQ(sent, c.requests);
        EXPECT_EQ(log(), c.log);
    }
}

// The unlock walk counts a display only while its power still reads on.
TEST_F(DpuInitTest, UnlockLeavesTheDisplaysUnpowered) {
    num_display = 1;
    tui_panel_info[0] = {TUI_PANEL_KL4FA3, 0, 1, 0};
    EXPECT_EQ(tui_lock_power_by_display(true), 0);
    EXPECT_TRUE(smc->power_on(0x159));
    // Here 4 is the normal outcome of an unlock: the rail now reads off, so no display is counted.
    // A caller cannot take it as a sign that the unlock failed.
    EXPECT_EQ(tui_lock_power_by_display(false), 4);
    EXPECT_FALSE(smc->power_on(0x159));
    EXPECT_EQ(tui_panel_info[0].power_on, 0);
    num_display = 0;
    // With no displays there is nothing to count, so even a lock returns 4.
    EXPECT_EQ(tui_lock_power_by_display(true), 4);
}

}  // namespace
