#pragma once
// The serial line: UCI packets (4-byte header, octet 3 the payload length) back to back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TransportSerial {
public:
    explicit TransportSerial(std::string path);

    bool open();
    int close();
    int fd() const { return fd_; }

    // Reads one whole packet, however the line splits it; false when the line ends or fails first
    // (the bytes of a packet begun are then dropped). Bytes after the packet stay buffered.
    bool read(std::vector<uint8_t> *packet);
    // True when the next read() can take a whole packet without touching the line.
    bool hasPacket() const { return bufferedPacketSize() != 0; }
    bool write(const std::vector<uint8_t> &packet);

private:
    // Size of the whole packet at the front of the buffer; 0 while it is incomplete.
    size_t bufferedPacketSize() const;
    bool fillBuffer();
    void configureLine();

    const std::string path_;
    const int32_t baud_;
    int32_t fd_;
    // One read takes whatever the line holds; whole packets are cut from the front. Far larger
    // than the longest packet (259 bytes), so a packet begun always fits.
    std::array<uint8_t, 4096> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
};
