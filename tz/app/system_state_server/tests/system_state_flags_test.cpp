// Lifecycle flags as a trusted application reads them, for the window contents that decide them.
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "app_fixture.h"

namespace {

// A default-constructed Inputs is a non-secure part with both status words, the ready fuse and the
// listed rom bytes at zero. rom maps an offset to its byte, and the test writes 0 for a listed
// offset that is absent here.
struct Inputs {
    bool secure_boot = false;
    uint32_t ps_008 = 0, ps_048 = 0;
    uint64_t ready_for_provision = 0;
    std::map<uint32_t, uint8_t> rom;
};

// The three expected values stand in flag order, so flag 1 is provisioning_allowed, flag 2
// app_loading_unlocked and flag 3 version_check.
struct FlagCase {
    const char *what;
    Inputs in;
    uint64_t provisioning_allowed, app_loading_unlocked, version_check;
};

// Neighbouring rows differ in few inputs, so a failure points at one rule. The 0x29E rows tell a
// flip of bit 0 from a logical not: 0 gives 1, 1 gives 0, and 0x10 gives 0x11 where a logical not
// would give 0.
const FlagCase kFlagCases[] = {
    {"blank insecure part", {}, 1, 1, 2},
    {"ready fuse without ps bit 6 refuses provisioning", {false, 0, 0, 1, {{0x733, 1}}}, 0, 1, 2},
    {"ready fuse with ps bit 6 in the second word", {false, 0, 0x40, 1, {}}, 1, 1, 2},
    {"secure, provisioned", {true, 0x08, 0, 0, {}}, 0, 0, 1},
    {"secure, not provisioned", {true, 0, 0, 0, {}}, 1, 0, 1},
    {"secure, provisioned, rom 0x733 allows", {true, 0x08, 0, 0, {{0x733, 1}}}, 1, 0, 1},
    {"secure, rom 0x72B set", {true, 0, 0x08, 0, {{0x72B, 1}}}, 1, 1, 2},
    {"secure, app loading byte passes through", {true, 0, 0, 0, {{0x732, 7}}}, 1, 7, 2},
    {"secure, rom 0x738 set", {true, 0, 0, 0, {{0x738, 1}}}, 1, 0, 2},
    {"secure, rom 0x739 set", {true, 0, 0, 0, {{0x739, 1}}}, 1, 0, 1},
    {"secure, rom 0x29E = 1", {true, 0, 0, 0, {{0x29E, 1}}}, 1, 0, 0},
    {"secure, rom 0x29E = 0x10", {true, 0, 0, 0, {{0x29E, 0x10}}}, 1, 0, 0x11},
    {"secure, ready with ps bit 6, provisioned", {true, 0x48, 0, 1, {}}, 0, 0, 1},
};

// The application starts once and the windows change under it, so values cached at the first
// request would already fail at the second row, where flag 1 drops from 1 to 0.
TEST_F(SystemStateAppTest, EachFlagFollowsTheWindowsReadAnewAtEveryRequest) {
    start();
    for (const FlagCase &c : kFlagCases) {
        SCOPED_TRACE(c.what);
        set_secure_boot(c.in.secure_boot);
        set_provisioning_status(c.in.ps_008, c.in.ps_048);
        set_ready_for_provision(c.in.ready_for_provision);
        // Writing all six offsets on each pass clears bytes left by an earlier row, such as 0x733
        // from the second. A case that uses another offset needs it added here, or its byte is
        // silently ignored.
        for (uint32_t offset : {0x29Eu, 0x72Bu, 0x732u, 0x733u, 0x738u, 0x739u}) {
            auto it = c.in.rom.find(offset);
            set_rom_byte(offset, it == c.in.rom.end() ? 0 : it->second);
        }
        const uint64_t expected[] = {c.provisioning_allowed, c.app_loading_unlocked, c.version_check};
        for (uint32_t flag = 1; flag <= 3; ++flag) {
            FlagReply reply = get_flag(flag);
            // An answered flag takes 24 bytes, a refusal 8. Command 3 is the request's 2 with the
            // low bit set.
            EXPECT_EQ(reply.size, 24u);
            EXPECT_EQ(reply.cmd, 3u);
            EXPECT_EQ(reply.result, 0);
            EXPECT_EQ(reply.flag, flag);
            EXPECT_EQ(reply.value, expected[flag - 1]) << "flag " << flag;
        }
    }
}

TEST_F(SystemStateAppTest, StateLineIsLoggedOnceBeforeTheFirstAnswerEvenForAnUnknownFlag) {
    set_secure_boot(true);
    set_provisioning_status(0x48, 0);
    set_ready_for_provision(1);
    set_rom_byte(0x733, 1);
    set_rom_byte(0x732, 5);
    set_rom_byte(0x29E, 1);
    start();

    // Flag 4 lies just past the known 1 to 3, so this request is refused, yet it must still
    // trigger the state line.
    FlagReply reply = get_flag(4);
    EXPECT_EQ(reply.size, 8u);
    EXPECT_EQ(reply.cmd, 3u);
    EXPECT_EQ(reply.result, -8);
    const std::regex state_line(R"(system_state_server: \d+: trusty=0/0/0 prov=1/1/1/0/0 app=5/5 roll=2/0/0/0)");
    std::vector<std::string> lines = log_lines();
    ASSERT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string &l) { return std::regex_search(l, state_line); }),
              1);

    // The last table row has the same secure boot, status words and fuse but expects 0; here rom
    // 0x733 is set as well and the answer is 1.
    EXPECT_EQ(get_flag(1).value, 1u);
    EXPECT_EQ(log_count("trusty="), 1u);
}

struct StateLineCase {
    const char *name;
    Inputs in;
    const char *line;  // after "trusty="
};

void PrintTo(const StateLineCase &c, std::ostream *os) { *os << c.name; }

class StateLineTest : public SystemStateAppTest, public ::testing::WithParamInterface<StateLineCase> {};

// Every byte the line reads holds a value of its own, so a field taken from the wrong byte shows.
TEST_P(StateLineTest, EachFieldComesFromItsOwnByte) {
    const StateLineCase &c = GetParam();
    set_secure_boot(c.in.secure_boot);
    set_provisioning_status(c.in.ps_008, c.in.ps_048);
    set_ready_for_provision(c.in.ready_for_provision);
    for (const auto &[offset, value] : c.in.rom)
        set_rom_byte(offset, value);
    start();
    EXPECT_EQ(get_flag(1).result, 0);
    const std::regex state_line(std::string(R"(system_state_server: \d+: trusty=)") + c.line + "\n?");
    std::vector<std::string> lines = log_lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string &l) { return std::regex_match(l, state_line); }),
              1)
        << ::testing::PrintToString(lines);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, StateLineTest,
    ::testing::Values(
        StateLineCase{"SecureBoot",
                      {true, 0x48, 0, 1, {{0x29E, 0x20}, {0x72B, 3}, {0x732, 5}, {0x733, 4}, {0x738, 6}, {0x739, 199}}},
                      "3/0/3 prov=1/4/1/0/0 app=1/5 roll=2/33/6/199"},
        StateLineCase{"Insecure",
                      {false, 0, 0, 0, {{0x29E, 0x41}, {0x72B, 9}, {0x732, 8}, {0x733, 7}, {0x738, 128}, {0x739, 2}}},
                      "1/1/9 prov=1/7/1/1/0 app=1/8 roll=2/64/128/2"}),
    [](const auto &info) { return std::string(info.param.name); });

struct MalformedCase {
    const char *what;
    std::vector<uint8_t> msg;
    bool closes;      // no reply, the channel closes
    int32_t result;   // else the 8-byte reply's result
    const char *log;  // a line the library logs, if any
};

TEST_F(SystemStateAppTest, MalformedRequestsAreRefusedAsTheLibraryDefines) {
    // Builds two little-endian words followed by payload bytes of value 1; a payload of 0 leaves
    // the bare 8-byte header.
    auto msg = [](uint32_t cmd, uint32_t reserved, size_t payload) {
        std::vector<uint8_t> m = le32(cmd);
        std::vector<uint8_t> r = le32(reserved);
        m.insert(m.end(), r.begin(), r.end());
        m.resize(8 + payload, 1);
        return m;
    };
    // Lengths 7 and 13 fall just outside the 8-byte header and the 12-byte full request, and both
    // close the channel. Lengths 8 and 10 get a reply that refuses the payload size.
    const MalformedCase cases[] = {
        {"7 bytes", {2, 0, 0, 0, 0, 0, 0}, true, 0, nullptr},
        {"13 bytes", msg(2, 0, 5), true, 0, nullptr},
        {"reserved word set", msg(2, 9, 4), true, 0, "bad request, reserved not 0, (9)"},
        {"other command", msg(4, 0, 4), false, -30, nullptr},
        {"get flag without payload", msg(2, 0, 0), false, -8, "bad get_flags payload size (0)"},
        {"get flag with a short payload", msg(2, 0, 2), false, -8, "bad get_flags payload size (2)"},
    };
    start();
    for (const MalformedCase &c : cases) {
        SCOPED_TRACE(c.what);
        FlagReply reply = system_state_call(c.msg);
        if (c.closes) {
            EXPECT_EQ(reply.rc, ERR_CHANNEL_CLOSED);
        } else {
            EXPECT_EQ(reply.size, 8u);
            // The low byte is enough to rebuild the reply command because the commands used here
            // are small: 4 becomes 5.
            EXPECT_EQ(reply.cmd, c.msg[0] | 1u);
            EXPECT_EQ(reply.result, c.result);
        }
        if (c.log) {
            EXPECT_EQ(log_count(c.log), 1u);
        }
    }
}

TEST_F(SystemStateAppTest, UnreadableReadyForProvisionFlagStopsTheApplicationWithStatusOne) {
    auto request = [](uint32_t flag) {
        std::vector<uint8_t> msg = le32(2);
        for (uint32_t word : {0u, flag}) {
            std::vector<uint8_t> w = le32(word);
            msg.insert(msg.end(), w.begin(), w.end());
        }
        return msg;
    };
    // The first request reads the flag for the state line; a later one only for flag 1.
    for (bool state_line_logged : {false, true}) {
        SCOPED_TRACE(state_line_logged ? "flag 1 after the state line" : "first request");
        // EXPECT_EXIT runs the block in a child process, so each pass has its own application and
        // the exit spares the test run. It matches the child's stderr, hence the log echo.
        EXPECT_EXIT(
            {
                trusty_sim::set_log_echo(true);
                start();
                handle_t chan = ta_->connect(kSystemStatePort);
                if (state_line_logged) {
                    // Status 2 keeps a failed setup apart from the expected status 1.
                    if (ta_->call(chan, request(2)).data.size() != 24)
                        std::exit(2);
                    set_ready_for_provision(std::nullopt);
                    ta_->send(chan, request(1));
                } else {
                    // Flag 2 is requested so that the failure comes from the state line's read and
                    // not from the flag itself.
                    set_ready_for_provision(std::nullopt);
                    ta_->send(chan, request(2));
                }
                // Not waiting inside the kernel: the exit must not find this thread blocked there.
                for (;;)
                    pause();
            },
            ::testing::ExitedWithCode(1),
            "system_state_server: [0-9]+: Failed to get whether device has ready-for-provision fuse!\n");
    }
}

}  // namespace
