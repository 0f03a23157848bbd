/*
 * Sets up the host end of a pseudo-terminal and moves bytes through it under deadlines, so that a
 * stuck line fails a test instead of hanging it. The constructor leaves the descriptor at -1 when
 * a setup step fails, so ok() has to hold before the other methods are used. Inside their loops,
 * write(), read() and waitForLineClosed() fix one deadline on entry and give poll() only what is
 * left of it. The free functions at the end build the byte vectors sent over the line.
 */
#include "pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

namespace uci_test {

namespace {
using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
    // Held at 0 once the deadline has passed, because poll() takes a negative timeout as no limit
    // at all.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}
}  // namespace

PtyPair::PtyPair() {
    int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    char name[128];
    // Non-blocking, so that a write to a line nobody reads gives up at its limit.
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        ::close(fd);
        return;
    }
    master_ = fd;
    line_path_ = name;
}

PtyPair::~PtyPair() { closeMaster(); }

void PtyPair::closeMaster() {
    if (master_ >= 0)
        ::close(master_);
    // Lets a test hang up early and the destructor still run, without closing the same descriptor
    // number twice.
    master_ = -1;
}

bool PtyPair::write(const std::vector<uint8_t> &bytes, size_t piece) {
    const auto deadline = Clock::now() + kWaitLimit;
    size_t done = 0;
    while (done < bytes.size()) {
        // Ten bytes with a piece of 4 go out as 4, 4 and 2, provided the line takes each piece
        // whole.
        size_t count = bytes.size() - done;
        if (piece != 0 && count > piece)
            count = piece;
        ssize_t n = ::write(master_, bytes.data() + done, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // The line is full: wait for room, then try again from the same offset.
            struct pollfd p = {master_, POLLOUT, 0};
            const int ready = poll(&p, 1, remainingMs(deadline));
            if (ready == 0 || (ready < 0 && errno != EINTR))
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::optional<std::vector<uint8_t>> PtyPair::read(size_t count, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::vector<uint8_t> bytes(count);
    size_t done = 0;
    while (done < count) {
        struct pollfd p = {master_, POLLIN, 0};
        int ready = poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        // A hang-up with nothing left to read reports POLLHUP without POLLIN and ends the wait
        // here.
        if (ready <= 0 || (p.revents & POLLIN) == 0)
            return std::nullopt;
        ssize_t n = ::read(master_, bytes.data() + done, count - done);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return std::nullopt;
        done += static_cast<size_t>(n);
    }
    return bytes;
}

std::optional<std::vector<uint8_t>> PtyPair::readPacket(std::chrono::milliseconds limit) {
    auto header = read(4, limit);
    if (!header)
        return std::nullopt;
    // The length octet allows 0 to 255; for 0 this read returns an empty vector without polling.
    // The limit starts afresh, so a packet may take up to twice the limit.
    auto payload = read((*header)[3], limit);
    if (!payload)
        return std::nullopt;
    header->insert(header->end(), payload->begin(), payload->end());
    return header;
}

bool PtyPair::quietFor(std::chrono::milliseconds limit) {
    struct pollfd p = {master_, POLLIN, 0};
    // A hang-up also makes poll() return at once, and so counts as not quiet.
    return poll(&p, 1, static_cast<int>(limit.count())) == 0;
}

bool PtyPair::waitForLineClosed(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        struct pollfd p = {master_, POLLIN, 0};
        int ready = poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        if ((p.revents & POLLHUP) != 0)
            return true;
        uint8_t drop[256];
        // Unread bytes are dropped, or poll() would return at once for them until the hang-up
        // came.
        if (::read(master_, drop, sizeof drop) < 0 && errno != EINTR && errno != EAGAIN)
            return true;
    }
}

std::vector<uint8_t> packet(uint8_t octet0, uint8_t octet1, uint8_t octet2, std::vector<uint8_t> payload) {
    // The length wraps above 255: a payload of 256 bytes would be announced as 0.
    std::vector<uint8_t> bytes = {octet0, octet1, octet2, static_cast<uint8_t>(payload.size())};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

std::vector<uint8_t> payloadOf(size_t length, uint8_t seed) {
    std::vector<uint8_t> bytes(length);
    // As 37 is odd, 256 bytes in a row are all different, so a lost or swapped byte shows. Seed 7
    // gives 7, 44, 81.
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 37);
    return bytes;
}

std::vector<uint8_t> concat(const std::vector<std::vector<uint8_t>> &packets) {
    std::vector<uint8_t> all;
    for (const auto &p : packets)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace uci_test
