// rotation_bench: display 1's quarter turn against memcpy of the same bytes between the same two
// buffers, for two frame sizes. One line per size ending in "ratio R": the turn's bandwidth over
// memcpy's (1.0 means the turn runs at memory speed).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "secure_fb_rotate.h"

namespace {

constexpr int kRounds = 30;
constexpr size_t kPage = 4096;

template <class F>
double seconds(F &&f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void bench(uint32_t w, uint32_t h) {
    size_t pixels = size_t{w} * h;
    size_t bytes = pixels * sizeof(uint32_t);
    // Page-aligned, as the framebuffer and the temporary buffer are mappings.
    size_t rounded = (bytes + kPage - 1) / kPage * kPage;
    std::unique_ptr<uint32_t, decltype(&std::free)> src(static_cast<uint32_t *>(std::aligned_alloc(kPage, rounded)),
                                                        std::free);
    std::unique_ptr<uint32_t, decltype(&std::free)> dst(static_cast<uint32_t *>(std::aligned_alloc(kPage, rounded)),
                                                        std::free);
    if (!src || !dst) {
        std::fprintf(stderr, "rotation_bench: no memory for %u x %u\n", w, h);
        std::exit(1);
    }
    for (size_t i = 0; i < pixels; ++i) {
        src.get()[i] = static_cast<uint32_t>(i);
    }
    std::memset(dst.get(), 0, bytes);  // both touched before any timing
    // The two alternate, so that both see the same machine; the best round of each counts.
    double turn = 1e30;
    double copy = 1e30;
    for (int i = 0; i < kRounds; ++i) {
        turn = std::min(turn, seconds([&] { secure_fb_rotate_90(src.get(), dst.get(), w, h); }));
        copy = std::min(copy, seconds([&] { std::memcpy(dst.get(), src.get(), bytes); }));
    }
    double gb = static_cast<double>(bytes) / 1e9;
    std::printf("%u x %u: turn %.2f GB/s, memcpy %.2f GB/s, ratio %.2f\n", w, h, gb / turn, gb / copy, copy / turn);
}

}  // namespace

int main() {
    bench(1080, 2400);
    bench(1440, 3120);
    return 0;
}
