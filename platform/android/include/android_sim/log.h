#pragma once
// Test controls of the platform log: the loggable level per tag, and the lines printed.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace android_sim {

struct LogLine {
    int priority;
    std::optional<std::string> tag;  // empty for a line printed without a tag
    std::string text;
};

// Lines of this tag are loggable from this priority up (ANDROID_LOG_SILENT hides them all).
// Tags without a level use the default level the caller passes.
void setLogLevel(const std::string &tag, int min_priority);

// Every line printed since the last reset, in order.
std::vector<LogLine> logLines();
bool hasLogLine(int priority, const std::optional<std::string> &tag, const std::string &text);
// True once count lines with this text have been printed; false when the limit passes first.
bool waitForLogText(const std::string &text, std::chrono::milliseconds limit, size_t count = 1);
// Lines also go to stderr unless this is turned off.
void setLogEcho(bool on);

// Forgets lines and levels, and turns the echo back on.
void resetLog();

}  // namespace android_sim
