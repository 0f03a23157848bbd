#pragma once
// The serial line: UCI packets (4-byte header, octet 3 the payload length) back to back.

#include <cstdint>
#include <string>
#include <vector>

class TransportSerial {
 public:
  explicit TransportSerial(std::string path);

  bool open();
  int close();
  int fd() const { return fd_; }

  // Reads one whole packet, however the line splits it; false when the line ends or fails first.
  bool read(std::vector<uint8_t>* packet);
  bool write(const std::vector<uint8_t>& packet);

 private:
  bool readFully(uint8_t* data, size_t count);
  void configureLine();

  const std::string path_;
  const int32_t baud_;
  int32_t fd_;
};
