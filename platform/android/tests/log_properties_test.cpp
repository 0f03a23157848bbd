// The log's loggable check and the property reads.
#include <android/log.h>
#include <android_sim/log.h>
#include <android_sim/properties.h>
#include <cutils/properties.h>
#include <gtest/gtest.h>

namespace {

TEST(LogStandIn, LoggableLevelPerTagComparesTheGivenLength) {
    // The log is cleared on both sides of the checks, so a level left by another test cannot sway
    // them and the one set here does not outlast them.
    android_sim::resetLog();
    android_sim::setLogLevel("tag.one", ANDROID_LOG_ERROR);
    // "tag.one" has seven characters, so a length of 7 names the whole tag and its ERROR level
    // decides, not the DEBUG default.
    EXPECT_FALSE(__android_log_is_loggable_len(ANDROID_LOG_WARN, "tag.one", 7, ANDROID_LOG_DEBUG));
    EXPECT_TRUE(__android_log_is_loggable_len(ANDROID_LOG_ERROR, "tag.one", 7, ANDROID_LOG_DEBUG));
    // A shorter length names another tag, which falls back to the default level.
    EXPECT_TRUE(__android_log_is_loggable_len(ANDROID_LOG_WARN, "tag.one", 6, ANDROID_LOG_DEBUG));
    EXPECT_FALSE(__android_log_is_loggable_len(ANDROID_LOG_VERBOSE, "other", 5, ANDROID_LOG_DEBUG));
    android_sim::resetLog();
}

TEST(PropertyStandIn, DefaultForUnsetOrEmptyAndValuesCutToTheMaximum) {
    android_sim::clearProperties();
    char value[PROPERTY_VALUE_MAX];
    // The result is the length of the text copied, default included: "0" gives 1.
    EXPECT_EQ(property_get("a.b", value, "0"), 1);
    EXPECT_STREQ(value, "0");
    android_sim::setProperty("a.b", "");
    property_get("a.b", value, "dflt");
    EXPECT_STREQ(value, "dflt");
    android_sim::setProperty("a.b", std::string(200, 'x'));
    // The terminator takes the last place in the buffer, so the result counts one character fewer
    // than its size.
    EXPECT_EQ(property_get("a.b", value, "0"), PROPERTY_VALUE_MAX - 1);
    EXPECT_EQ(std::string(value), std::string(PROPERTY_VALUE_MAX - 1, 'x'));
    // Reads that fell back to the default are recorded too, while setting a property adds no
    // entry.
    EXPECT_EQ(android_sim::propertyReads(), (std::vector<std::string>{"a.b", "a.b", "a.b"}));
    android_sim::clearProperties();
}

}  // namespace
