// The bridge (its chip in echo mode) against its yardsticks, each on a pseudo-terminal of its own
// and measured in the same run: a plain relay that copies the line's bytes back in blocks, as cat
// would, and a direct echo that reads and writes packets as the bridge's line does, without the
// HAL in between. Round trips go one packet at a time; bursts are written in one go and read back
// whole before the next one leaves.
//
//   uwb_uci_bridge_bench [--packets N] [--payload L] [--burst B] [--bridge PATH]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bridge_process.h"
#include "pty_pair.h"
#include "transport_serial.h"

namespace {

using Clock = std::chrono::steady_clock;
using uci_test::PtyPair;

struct Options {
  size_t packets = 4000;
  size_t payload = 12;
  size_t burst = 16;
  std::string bridge = UWB_UCI_BRIDGE_PROGRAM;
};

struct Result {
  bool ok = false;
  double rtt_mean_us = 0;
  double rtt_median_us = 0;
  double packets_per_second = 0;
};

bool parse(int argc, char** argv, Options* o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--packets") {
      o->packets = strtoul(value, nullptr, 10);
    } else if (key == "--payload") {
      o->payload = std::min<size_t>(strtoul(value, nullptr, 10), 255);
    } else if (key == "--burst") {
      o->burst = strtoul(value, nullptr, 10);
    } else if (key == "--bridge") {
      o->bridge = value;
    } else {
      return false;
    }
  }
  // A burst stays within what the line buffers, so that writing it never waits for the echo.
  o->burst = std::clamp<size_t>(o->burst, 1, 2048 / (o->payload + 4));
  return argc % 2 == 1 && o->packets > 0;
}

std::vector<uint8_t> packetNumber(size_t i, size_t payload) {
  return uci_test::packet(0x21, static_cast<uint8_t>(i % 64), static_cast<uint8_t>(i / 64),
                          uci_test::payloadOf(payload, static_cast<uint8_t>(i)));
}

constexpr std::chrono::seconds kPacketLimit{10};

bool writeAll(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// One packet at a time: the time from writing it to having all of its echo back.
bool measureRoundTrips(PtyPair& pty, const Options& o, Result* r) {
  std::vector<double> us;
  for (size_t i = 0; i < o.packets; ++i) {
    const auto p = packetNumber(i, o.payload);
    const auto start = Clock::now();
    if (!pty.write(p) || pty.readPacket(kPacketLimit) != p) return false;
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  double sum = 0;
  for (double u : us) sum += u;
  r->rtt_mean_us = sum / static_cast<double>(us.size());
  std::nth_element(us.begin(), us.begin() + us.size() / 2, us.end());
  r->rtt_median_us = us[us.size() / 2];
  return true;
}

// Bursts of packets back to back in one write; each comes back whole before the next is sent.
bool measureBursts(PtyPair& pty, const Options& o, Result* r) {
  std::vector<std::vector<uint8_t>> bursts;
  for (size_t first = 0; first < o.packets; first += o.burst) {
    std::vector<std::vector<uint8_t>> packets;
    for (size_t i = first; i < std::min(first + o.burst, o.packets); ++i) {
      packets.push_back(packetNumber(i, o.payload));
    }
    bursts.push_back(uci_test::concat(packets));
  }
  const auto start = Clock::now();
  for (const auto& bytes : bursts) {
    if (!pty.write(bytes) || pty.read(bytes.size(), kPacketLimit) != bytes) return false;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r->packets_per_second = static_cast<double>(o.packets) / seconds;
  return true;
}

Result measure(PtyPair& pty, const Options& o) {
  Result r;
  // The first echo also shows that the far end is up.
  const auto probe = uci_test::packet(0x20, 0x00, 0x00);
  if (!pty.write(probe) || pty.readPacket(std::chrono::seconds(60)) != probe) return r;
  r.ok = measureRoundTrips(pty, o, &r) && measureBursts(pty, o, &r);
  return r;
}

Result measureBridge(const Options& o) {
  PtyPair pty;
  if (!pty.ok()) return {};
  int held = open(pty.linePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (held < 0 || !uci_test::setRaw(held)) return {};
  Result r;
  {
    uci_test::BridgeProcess bridge(UWB_UCI_BRIDGE_RUNNER, o.bridge, pty.linePath(), "echo");
    if (bridge.started()) r = measure(pty, o);
  }
  close(held);
  return r;
}

// The same line reading and writing as the bridge, looped back without the HAL in between.
Result measureDirect(const Options& o) {
  PtyPair pty;
  if (!pty.ok()) return {};
  TransportSerial line(pty.linePath());
  if (!line.open()) return {};
  std::thread echo([&line] {
    for (std::vector<uint8_t> p; line.read(&p) && line.write(p); p.clear()) {
    }
  });
  Result r = measure(pty, o);
  pty.closeMaster();  // the echo's next read fails and it ends
  echo.join();
  line.close();
  return r;
}

// Whatever the line holds, copied back in one write: what the line itself allows.
Result measureRelay(const Options& o) {
  PtyPair pty;
  if (!pty.ok()) return {};
  const int line = open(pty.linePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (line < 0) return {};
  Result r;
  if (uci_test::setRaw(line)) {
    std::thread relay([line] {
      uint8_t block[4096];
      for (;;) {
        const ssize_t n = read(line, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || !writeAll(line, block, static_cast<size_t>(n))) return;
      }
    });
    r = measure(pty, o);
    pty.closeMaster();  // the relay's next read fails and it ends
    relay.join();
  }
  close(line);
  return r;
}

void print(const char* name, const Result& r) {
  printf("%-12s %12.1f %14.1f %16.0f\n", name, r.rtt_mean_us, r.rtt_median_us, r.packets_per_second);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, &o)) {
    fprintf(stderr, "usage: %s [--packets N] [--payload L] [--burst B] [--bridge PATH]\n", argv[0]);
    return 2;
  }
  const Result relay = measureRelay(o);
  const Result direct = measureDirect(o);
  const Result bridge = measureBridge(o);
  if (!relay.ok || !direct.ok || !bridge.ok) {
    fprintf(stderr, "measurement failed:%s%s%s\n", relay.ok ? "" : " plain relay",
            direct.ok ? "" : " direct echo", bridge.ok ? "" : " bridge");
    return 1;
  }
  printf("%zu packets of %zu bytes (payload %zu): one at a time, then in bursts of %zu\n", o.packets,
         o.payload + 4, o.payload, o.burst);
  printf("%-12s %12s %14s %16s\n", "", "rtt mean us", "rtt median us", "burst packets/s");
  print("plain relay", relay);
  print("direct echo", direct);
  print("bridge", bridge);
  printf("round trip, bridge over direct echo (median): ratio %.2f\n",
         bridge.rtt_median_us / direct.rtt_median_us);
  printf("burst, bridge over plain relay (packets/s): ratio %.2f\n",
         bridge.packets_per_second / relay.packets_per_second);
  return 0;
}
