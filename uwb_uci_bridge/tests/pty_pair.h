#pragma once
// The host end of a pseudo-terminal whose other end plays the serial line. Every wait is bounded.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace uci_test {

constexpr std::chrono::milliseconds kWaitLimit{10000};

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool ok() const { return master_ >= 0; }
    int master() const { return master_; }
    const std::string &linePath() const { return line_path_; }

    // Writes the bytes in separate writes of at most piece bytes (0: one write); false when the
    // line takes no more within the wait limit.
    bool write(const std::vector<uint8_t> &bytes, size_t piece = 0);
    // Exactly count bytes, or nothing when the limit passes or the line closes first.
    std::optional<std::vector<uint8_t>> read(size_t count, std::chrono::milliseconds limit = kWaitLimit);
    // One UCI packet: the 4-byte header and the payload length it names.
    std::optional<std::vector<uint8_t>> readPacket(std::chrono::milliseconds limit = kWaitLimit);
    // True when nothing arrives within the limit.
    bool quietFor(std::chrono::milliseconds limit);
    // True once no one holds the line end open any more.
    bool waitForLineClosed(std::chrono::milliseconds limit = kWaitLimit);
    void closeMaster();

private:
    int master_ = -1;
    std::string line_path_;
};

// A UCI packet with this header and payload (octet 3 is set to the payload's length).
std::vector<uint8_t> packet(uint8_t octet0, uint8_t octet1, uint8_t octet2, std::vector<uint8_t> payload = {});
std::vector<uint8_t> payloadOf(size_t length, uint8_t seed);
std::vector<uint8_t> concat(const std::vector<std::vector<uint8_t>> &packets);

}  // namespace uci_test
