#include "transport_serial.h"

#include <android/log.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char **environ;

namespace {
constexpr size_t kHeaderSize = 4;
constexpr size_t kLengthOctet = 3;
}  // namespace

TransportSerial::TransportSerial(std::string path) : path_(std::move(path)), baud_(9600), fd_(-1) {}

bool TransportSerial::open() {
    int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        __android_log_print(ANDROID_LOG_ERROR, nullptr, "%s: Failed to open, error %d", "open", fd);
        return false;
    }
    configureLine();
    fd_ = fd;
    return true;
}

// The system's stty sets the line up; the path is an argument of its own, no shell sees it.
// Its exit status is of no consequence: a line it cannot set up still carries bytes.
void TransportSerial::configureLine() {
    const std::string speed = std::to_string(baud_);
    const char *argv[] = {"stty", "-F", path_.c_str(), speed.c_str(), "raw", "-echo", "-echoe", nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "stty", nullptr, nullptr, const_cast<char *const *>(argv), environ) != 0)
        return;
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

int TransportSerial::close() {
    int result = ::close(fd_);
    fd_ = -1;
    begin_ = end_ = 0;
    return result;
}

size_t TransportSerial::bufferedPacketSize() const {
    const size_t held = end_ - begin_;
    if (held < kHeaderSize)
        return 0;
    const size_t size = kHeaderSize + buffer_[begin_ + kLengthOctet];
    return held >= size ? size : 0;
}

// The line hands over bytes as they arrive: one read takes what is there, which may end inside
// a packet or hold several.
bool TransportSerial::fillBuffer() {
    if (begin_ > 0) {
        memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    ssize_t n;
    do {
        n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    end_ += static_cast<size_t>(n);
    return true;
}

bool TransportSerial::read(std::vector<uint8_t> *packet) {
    size_t size;
    while ((size = bufferedPacketSize()) == 0) {
        if (!fillBuffer()) {
            begin_ = end_ = 0;
            return false;
        }
    }
    packet->assign(buffer_.begin() + begin_, buffer_.begin() + begin_ + size);
    begin_ += size;
    if (begin_ == end_)
        begin_ = end_ = 0;
    return true;
}

bool TransportSerial::write(const std::vector<uint8_t> &packet) {
    const uint8_t *next = packet.data();
    size_t remaining = packet.size();
    while (remaining > 0) {
        ssize_t n = ::write(fd_, next, remaining);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        next += n;
        remaining -= static_cast<size_t>(n);
    }
    return true;
}
