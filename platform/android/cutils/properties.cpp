// System properties held in memory.
#include <android_sim/properties.h>
#include <cutils/properties.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace {

struct PropertyState {
    std::mutex mutex;
    std::map<std::string, std::string> values;
    std::vector<std::string> reads;
};

PropertyState &state() {
    static PropertyState s;
    return s;
}

}  // namespace

// The caller's buffer must have room for PROPERTY_VALUE_MAX bytes, terminator included.
int property_get(const char *key, char *value, const char *default_value) {
    PropertyState &s = state();
    std::string found;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Recorded before the lookup, so keys that are not set are listed too, and repeated reads
        // appear repeatedly.
        s.reads.emplace_back(key);
        auto it = s.values.find(key);
        if (it != s.values.end())
            found = it->second;
    }
    // A property set to an empty string is treated like an unset one and gets the default. Without
    // a default the result is "" and length 0.
    if (found.empty() && default_value != nullptr)
        found = default_value;
    // One byte is kept for the terminator: a value of PROPERTY_VALUE_MAX characters loses its last
    // one, and the length returned is the shortened one.
    const size_t len = std::min(found.size(), size_t{PROPERTY_VALUE_MAX - 1});
    memcpy(value, found.data(), len);
    value[len] = '\0';
    return static_cast<int>(len);
}

namespace android_sim {

void setProperty(const std::string &key, const std::string &value) {
    PropertyState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.values[key] = value;
}

void clearProperties() {
    PropertyState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.values.clear();
    s.reads.clear();
}

std::vector<std::string> propertyReads() {
    PropertyState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.reads;
}

}  // namespace android_sim
