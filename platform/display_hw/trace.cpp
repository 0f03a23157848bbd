/*
 * Writes register writes, DSI packets and pipeline errors as text lines to the file named by
 * DISPLAY_HW_TRACE. The entry points share one lazily created state and return at once when it has
 * no file, so tracing costs little when it is off.
 */
#include "display_hw/trace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "trusty_sim/hw_model.h"

namespace display_hw {
namespace {

// The mutex keeps lines whole between threads. The file pointer is set before the object is
// published and never changes, so it is tested without the lock.
struct Trace {
    std::mutex m;
    FILE *file = nullptr;
};

// Opened once, on first use, and never closed: lines written until the process ends.
Trace &trace() {
    static Trace *t = [] {
        auto *tr = new Trace;
        const char *path = std::getenv("DISPLAY_HW_TRACE");
        if (path != nullptr && *path != '\0') {
            tr->file = std::fopen(path, "w");
            if (tr->file == nullptr) {
                std::fprintf(stderr, "warning: cannot write trace file %s (DISPLAY_HW_TRACE): %s\n", path,
                             std::strerror(errno));
            } else {
                // Line buffering hands each line over at its newline, so the file can be read
                // while still open. It must be set before the first output on the stream.
                std::setvbuf(tr->file, nullptr, _IOLBF, 0);
            }
        }
        return tr;
    }();
    return *t;
}

unsigned long long now_us() { return trusty_sim::now_ns() / 1000; }

}  // namespace

bool trace_enabled() { return trace().file != nullptr; }

void trace_write(uint64_t phys, uint32_t value) {
    Trace &t = trace();
    if (t.file == nullptr) {
        return;
    }
    std::lock_guard g(t.m);
    std::fprintf(t.file, "%llu W %08llx %08x\n", now_us(), static_cast<unsigned long long>(phys), value);
}

void trace_dsi(uint32_t link, uint8_t data_type, std::span<const uint8_t> bytes) {
    Trace &t = trace();
    if (t.file == nullptr) {
        return;
    }
    // Held to the newline, since the line is built by several calls that another thread's output
    // could otherwise split.
    std::lock_guard g(t.m);
    std::fprintf(t.file, "%llu DSI%u %02x ", now_us(), link, data_type);
    for (uint8_t b : bytes) {
        std::fprintf(t.file, "%02x", b);
    }
    std::fputc('\n', t.file);
}

void trace_pipeline_error(const PipelineError &error) {
    Trace &t = trace();
    if (t.file == nullptr) {
        return;
    }
    std::lock_guard g(t.m);
    // The stamp is the error's own time, not the current one, so it can be earlier than the line
    // above it.
    std::fprintf(t.file, "%llu PIPE %s DECON%u W%u CH%u\n", static_cast<unsigned long long>(error.time_ns / 1000),
                 pipeline_error_name(error.kind), error.decon, error.window, error.channel);
}

}  // namespace display_hw
