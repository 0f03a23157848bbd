// Round-trip time and packets per second through the bridge (its chip in echo mode) over a
// pseudo-terminal, beside a direct echo over another pseudo-terminal, measured in the same run.
//
//   uwb_uci_bridge_bench [--packets N] [--payload L] [--window W] [--bridge PATH]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>

#include "bridge_process.h"
#include "pty_pair.h"
#include "transport_serial.h"

namespace {

using Clock = std::chrono::steady_clock;
using uci_test::PtyPair;

struct Options {
  size_t packets = 2000;
  size_t payload = 32;
  size_t window = 16;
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
    } else if (key == "--window") {
      o->window = std::max<size_t>(strtoul(value, nullptr, 10), 1);
    } else if (key == "--bridge") {
      o->bridge = value;
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && o->packets > 0;
}

std::vector<uint8_t> packetNumber(size_t i, size_t payload) {
  return uci_test::packet(0x21, static_cast<uint8_t>(i % 64), static_cast<uint8_t>(i / 64),
                          uci_test::payloadOf(payload, static_cast<uint8_t>(i)));
}

constexpr std::chrono::seconds kPacketLimit{10};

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

// Up to window packets in flight at once.
bool measureThroughput(PtyPair& pty, const Options& o, Result* r) {
  std::deque<std::vector<uint8_t>> in_flight;
  size_t sent = 0;
  const auto start = Clock::now();
  for (size_t done = 0; done < o.packets;) {
    while (sent < o.packets && in_flight.size() < o.window) {
      in_flight.push_back(packetNumber(sent++, o.payload));
      if (!pty.write(in_flight.back())) return false;
    }
    if (pty.readPacket(kPacketLimit) != in_flight.front()) return false;
    in_flight.pop_front();
    ++done;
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
  r.ok = measureRoundTrips(pty, o, &r) && measureThroughput(pty, o, &r);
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

void print(const char* name, const Result& r) {
  printf("%-14s %12.1f %12.1f %14.0f\n", name, r.rtt_mean_us, r.rtt_median_us, r.packets_per_second);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, &o)) {
    fprintf(stderr, "usage: %s [--packets N] [--payload L] [--window W] [--bridge PATH]\n", argv[0]);
    return 2;
  }
  const Result direct = measureDirect(o);
  const Result bridge = measureBridge(o);
  if (!direct.ok || !bridge.ok) {
    fprintf(stderr, "measurement failed:%s%s\n", direct.ok ? "" : " direct echo", bridge.ok ? "" : " bridge");
    return 1;
  }
  printf("%zu packets of %zu bytes (payload %zu), window %zu\n", o.packets, o.payload + 4, o.payload, o.window);
  printf("%-14s %12s %12s %14s\n", "", "rtt mean us", "rtt median us", "packets/s");
  print("direct echo", direct);
  print("bridge", bridge);
  printf("%-14s %12.2f %12.2f %14.2f\n", "bridge/direct", bridge.rtt_mean_us / direct.rtt_mean_us,
         bridge.rtt_median_us / direct.rtt_median_us, bridge.packets_per_second / direct.packets_per_second);
  return 0;
}
