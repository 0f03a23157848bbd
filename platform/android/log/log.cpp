// The platform log: lines to stderr, kept for tests; the loggable level per tag.
#include <android/log.h>
#include <android_sim/log.h>

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>

namespace {

// Keeps printed log lines in one process-wide record that tests can search or wait on, next to a
// table of minimum levels per tag. Printing appends a line and wakes waiters, while the loggable
// query only reads the levels, so a print is recorded whatever level its tag has. One mutex guards
// all of this state.
struct LogState {
    std::mutex mutex;
    std::condition_variable printed;
    std::map<std::string, int> levels;
    std::vector<android_sim::LogLine> lines;
    bool echo = true;
};

LogState &state() {
    static LogState s;
    return s;
}

// The table is indexed by the enum value: 4 (INFO) gives 'I' and 8 (SILENT) gives 'S', so a new
// priority needs a letter at its own position.
char priorityLetter(int prio) {
    static const char kLetters[] = "??VDIWEFS";
    return prio >= 0 && prio <= ANDROID_LOG_SILENT ? kLetters[prio] : '?';
}

}  // namespace

int __android_log_is_loggable_len(int prio, const char *tag, size_t len, int default_prio) {
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    int level = default_prio;
    if (tag != nullptr) {
        // The tag is built from len characters because it need not end in a null there.
        auto it = s.levels.find(std::string(tag, len));
        if (it != s.levels.end())
            level = it->second;
    }
    return prio >= level ? 1 : 0;
}

int __android_log_print(int prio, const char *tag, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    char buffer[1024];
    // Text beyond 1023 characters is cut in the buffer, yet n stays the full formatted length and
    // is what the caller gets back.
    int n = vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    if (n < 0)
        return n;

    android_sim::LogLine line{prio, std::nullopt, buffer};
    if (tag != nullptr)
        line.tag = tag;
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.echo)
        fprintf(stderr, "%c %s: %s\n", priorityLetter(prio), tag != nullptr ? tag : "", buffer);
    s.lines.push_back(std::move(line));
    s.printed.notify_all();
    return n;
}

namespace android_sim {

void setLogLevel(const std::string &tag, int min_priority) {
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.levels[tag] = min_priority;
}

std::vector<LogLine> logLines() {
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.lines;
}

bool hasLogLine(int priority, const std::optional<std::string> &tag, const std::string &text) {
    // Searches a copy, so the lock is not held during the comparison. An empty optional matches
    // untagged lines only, not a line whose tag is "".
    for (const LogLine &l : logLines()) {
        if (l.priority == priority && l.tag == tag && l.text == text)
            return true;
    }
    return false;
}

bool waitForLogText(const std::string &text, std::chrono::milliseconds limit, size_t count) {
    LogState &s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    // Lines printed before the call count too, so a print that comes first is not missed.
    return s.printed.wait_for(lock, limit, [&] {
        size_t seen = 0;
        for (const LogLine &l : s.lines) {
            if (l.text == text)
                ++seen;
        }
        return seen >= count;
    });
}

void setLogEcho(bool on) {
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.echo = on;
}

void resetLog() {
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.levels.clear();
    s.lines.clear();
    s.echo = true;
}

}  // namespace android_sim
