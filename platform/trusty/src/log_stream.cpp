// Each identity's line-buffered log stream.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "kernel_impl.h"
#include "trusty_log.h"

namespace trusty_sim {
namespace {
// Atomic because loggers read it holding only their own identity's log_m.
std::atomic<bool> g_echo{false};
}

void set_log_echo(bool on) { g_echo = on; }

// Complete lines only; text still waiting for its newline is left out.
std::vector<std::string> lines_of(Process &p) {
    std::lock_guard lock(p.log_m);
    return p.log_lines;
}

void clear_lines_of(Process &p) {
    std::lock_guard lock(p.log_m);
    p.log_lines.clear();
    // Dropped as well, so old text cannot lead the next line.
    p.log_partial.clear();
}

}  // namespace trusty_sim

int trusty_log_vprintf(const char *fmt, va_list ap) {
    va_list copy;
    // The measuring pass uses up its argument list, and ap is needed for the real one.
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) {
        return n;
    }
    // One extra byte for the terminator, cut off again below.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), fmt, ap);
    text.resize(static_cast<size_t>(n));

    trusty_sim::Process *p = trusty_sim::current();
    if (p == nullptr) {
        std::fputs(text.c_str(), stderr);
        return n;
    }
    std::lock_guard lock(p->log_m);
    p->log_partial += text;
    size_t nl;
    // With "a" pending, "b\nc" stores the line "ab" and leaves "c" for a later call.
    while ((nl = p->log_partial.find('\n')) != std::string::npos) {
        std::string line = p->log_partial.substr(0, nl);
        p->log_partial.erase(0, nl + 1);
        if (trusty_sim::g_echo) {
            std::fprintf(stderr, "[%s] %s\n", p->name.c_str(), line.c_str());
        }
        p->log_lines.push_back(std::move(line));
    }
    return n;
}

int trusty_log_printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = trusty_log_vprintf(fmt, ap);
    va_end(ap);
    return n;
}
