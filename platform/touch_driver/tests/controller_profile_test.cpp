// Profile files of the simulated controller: keys, values, the baseline block and refusals.
#include <gtest/gtest.h>

#include <string>

#include "zvk_sim/profile.h"

namespace {

using zvk_sim::parse_profile;
using zvk_sim::Profile;

// Feeds profile texts and files to the parser and checks the resulting Profile or the exact error.
// Inline texts go through parse_profile with "p" as the name that prefixes errors; the shipped
// examples go through load_profile_file, with example building their path under SOURCE_ROOT.
// Successful parses are asserted before the profile is dereferenced, and the error is printed if
// there is none. The shipped files are compared with healthy_profile, so a change to the built-in
// values has to be made in them too.
std::string example(const char *name) { return std::string(SOURCE_ROOT) + "/examples/touch/" + name; }

TEST(ControllerProfile, EmptyTextIsTheBuiltInHealthyController) {
    zvk_sim::ProfileResult r = parse_profile("# nothing but a comment\n\n", "p");
    ASSERT_TRUE(r.profile) << r.error;
    // Compares whole profiles, so a default that differs in a field not listed below still fails
    // the test.
    EXPECT_EQ(*r.profile, zvk_sim::healthy_profile());
    const Profile &p = *r.profile;
    EXPECT_EQ(p.framing, 2);
    EXPECT_EQ(p.mode, 0x01);
    EXPECT_EQ(p.sensor.rows, 16);
    EXPECT_EQ(p.sensor.cols, 36);
    EXPECT_EQ(p.sensor.baseline, zvk_sim::smooth_baseline(16, 36));
}

// One text sets the keys and mixes the accepted forms: spaces or none around '=', a leading tab, a
// trailing comment, decimal and hex in either case, and limits such as 0 and 65535. The baseline
// block runs over comment and blank lines, takes commas and spaces as separators, and ends at the
// next key.
TEST(ControllerProfile, EveryKeyIsRead) {
    zvk_sim::ProfileResult r = parse_profile("framing = 1   # old controller\n"
                                             "mode=0x0B\n"
                                             "part_number = ABCDEFGHIJKLMNOP\n"
                                             "config_id = CFG 7\n"
                                             "build_id = 0xFFFFFFFF\n"
                                             "app_status = 255\n"
                                             "rows = 2\n"
                                             "\tcols = 3\n"
                                             "max_write_size = 0\n"
                                             "max_read_size = 65535\n"
                                             "baseline = 1, 2\n"
                                             "  # a comment inside the block\n"
                                             "\n"
                                             "3 4,5 ,\n"
                                             "65535\n"
                                             "unanswered = 0x2a\n",
                                             "p");
    ASSERT_TRUE(r.profile) << r.error;
    const Profile &p = *r.profile;
    EXPECT_EQ(p.framing, 1);
    EXPECT_EQ(p.mode, 0x0B);
    EXPECT_EQ(p.part_number, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(p.config_id, "CFG 7");
    EXPECT_EQ(p.build_id, 0xFFFFFFFFu);
    EXPECT_EQ(p.app_status, 255);
    EXPECT_EQ(p.max_write_size, 0);
    EXPECT_EQ(p.max_read_size, 65535);
    // Six values, as rows = 2 and cols = 3 require; the trailing comma after 5 adds no empty
    // value.
    EXPECT_EQ(p.sensor.baseline, (std::vector<uint16_t>{1, 2, 3, 4, 5, 65535}));
    EXPECT_EQ(p.unanswered, 0x2A);
}

TEST(ControllerProfile, BadLinesAreRefusedNamingTheLine) {
    const struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"colour = red", "p:1: unknown key 'colour'"},
        {"\n# note\nrows 16", "p:3: expected 'key = value'"},
        {"rows = 16 = 17", "p:1: more than one '=' on the line"},
        {"= 5", "p:1: unknown key ''"},
        {"framing = 3", "p:1: framing must be 1 or 2, not '3'"},
        {"mode = 256", "p:1: 'mode' needs a whole number from 0 to 255, not '256'"},
        {"build_id = 12x", "p:1: 'build_id' needs a whole number from 0 to 4294967295, not '12x'"},
        {"max_read_size = -1", "p:1: 'max_read_size' needs a whole number from 0 to 65535, not '-1'"},
        {"unanswered = 0x", "p:1: 'unanswered' needs a whole number from 0 to 255, not '0x'"},
        {"app_status =", "p:1: 'app_status' needs a whole number from 0 to 65535, not ''"},
        {"rows = 0", "p:1: 'rows' needs a whole number from 1 to 255, not '0'"},
        {"cols = 256", "p:1: 'cols' needs a whole number from 1 to 255, not '256'"},
        {"config_id = 12345678901234567", "p:1: 'config_id' takes at most 16 characters"},
        {"part_number = a\x01", "p:1: 'part_number' takes printable characters only"},
        {"rows = 2\ncols = 2\nbaseline = 1 2\n3", "p:3: baseline holds 3 values, rows x cols is 4"},
        {"rows = 1\ncols = 2\nbaseline = 1,\n 70000",
         "p:4: baseline value '70000' is not a whole number from 0 to 65535"},
        {"rows = 1\ncols = 2\nbaseline = 1 -2", "p:3: baseline value '-2' is not a whole number from 0 to 65535"},
        {"rows = 255\ncols = 255", "p:2: rows x cols = 65025 is more than one frame can carry"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        zvk_sim::ProfileResult r = parse_profile(c.text, "p");
        // A refusal must leave no profile at all, not one filled up to the bad line.
        EXPECT_FALSE(r.profile);
        EXPECT_EQ(r.error, c.error);
    }
}

// Without a baseline key the block is made to fit rows x cols, so small dimensions aren't refused
// for a count mismatch.
TEST(ControllerProfile, BaselineWithoutValuesFollowsTheDimensions) {
    zvk_sim::ProfileResult r = parse_profile("rows = 1\ncols = 1\n", "p");
    ASSERT_TRUE(r.profile) << r.error;
    EXPECT_EQ(r.profile->sensor.baseline.size(), 1u);
}

TEST(ControllerProfile, MissingFileIsRefused) {
    zvk_sim::ProfileResult r = zvk_sim::load_profile_file("/nonexistent/x.profile");
    EXPECT_FALSE(r.profile);
    // rfind with position 0 tests for a prefix; the rest of the message is the system's reason,
    // whose wording may vary.
    EXPECT_EQ(r.error.rfind("/nonexistent/x.profile: cannot be read: ", 0), 0u) << r.error;
}

TEST(ControllerProfile, ShippedHealthyProfileIsTheBuiltInController) {
    zvk_sim::ProfileResult r = zvk_sim::load_profile_file(example("healthy.profile"));
    ASSERT_TRUE(r.profile) << r.error;
    EXPECT_EQ(*r.profile, zvk_sim::healthy_profile());
}

TEST(ControllerProfile, ShippedBrokenRegionProfileHasCellsFarBelowTheirNeighbours) {
    zvk_sim::ProfileResult r = zvk_sim::load_profile_file(example("broken_region.profile"));
    ASSERT_TRUE(r.profile) << r.error;
    const Profile healthy = zvk_sim::healthy_profile();
    EXPECT_EQ(r.profile->framing, 1);
    // Must be an assertion that stops the test, since the loop indexes both vectors by the healthy
    // one's size.
    ASSERT_EQ(r.profile->sensor.baseline.size(), healthy.sensor.baseline.size());
    int low = 0;
    for (size_t k = 0; k < healthy.sensor.baseline.size(); k++) {
        const int diff = healthy.sensor.baseline[k] - r.profile->sensor.baseline[k];
        const size_t line = k / 36, col = k % 36;
        const bool in_region = line >= 5 && line <= 7 && col >= 20 && col <= 23;
        // Checks the cells outside the region too: they must equal the healthy baseline exactly,
        // while those inside lie 900 below it.
        EXPECT_EQ(diff, in_region ? 900 : 0) << "cell " << k;
        low += in_region;
    }
    EXPECT_EQ(low, 12);
}

}  // namespace
