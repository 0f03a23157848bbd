// The bridge (its chip in echo mode) against its yardsticks, each on a pseudo-terminal of its own
// and all measured in the same run: a plain relay that copies the line's bytes back in blocks, as
// cat would, and a direct echo that reads and writes packets as the bridge's line does, without
// the HAL in between. Round trips go one packet at a time; a burst is written in one go and read
// back whole before the next one leaves. The three take turns, round after round, so that a load
// on the machine that comes and goes weighs on all of them alike; the figures are the medians over
// the rounds.
//
//   uwb_uci_bridge_bench [--rounds R] [--packets N] [--bursts N] [--burst B] [--payload L] [--bridge PATH]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "bridge_process.h"
#include "pty_pair.h"
#include "transport_serial.h"

namespace {

using Clock = std::chrono::steady_clock;
using uci_test::PtyPair;

struct Options {
    size_t rounds = 5;
    size_t packets = 2000;  // round trips per round
    size_t bursts = 2000;   // bursts per round
    size_t burst = 16;      // packets per burst
    size_t payload = 12;
    std::string bridge = UWB_UCI_BRIDGE_PROGRAM;
};

bool parse(int argc, char **argv, Options *o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char *value = argv[i + 1];
        if (key == "--rounds") {
            o->rounds = strtoul(value, nullptr, 10);
        } else if (key == "--packets") {
            o->packets = strtoul(value, nullptr, 10);
        } else if (key == "--bursts") {
            o->bursts = strtoul(value, nullptr, 10);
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
    return argc % 2 == 1 && o->packets > 0 && o->bursts > 0 && o->rounds > 0;
}

std::vector<uint8_t> packetNumber(size_t i, size_t payload) {
    return uci_test::packet(0x21, static_cast<uint8_t>(i % 64), static_cast<uint8_t>(i / 64),
                            uci_test::payloadOf(payload, static_cast<uint8_t>(i)));
}

constexpr std::chrono::seconds kPacketLimit{10};

bool writeAll(int fd, const uint8_t *bytes, size_t count) {
    while (count > 0) {
        const ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// What sends the line's bytes back, up for the whole run; the host end is pty().
class FarEnd {
public:
    virtual ~FarEnd() = default;
    PtyPair &pty() { return pty_; }
    // True once the far end answers.
    bool up() {
        const auto probe = uci_test::packet(0x20, 0x00, 0x00);
        return pty_.ok() && pty_.write(probe) && pty_.readPacket(std::chrono::seconds(60)) == probe;
    }

protected:
    PtyPair pty_;
};

// Whatever the line holds, copied back in one write: what the line itself allows.
class PlainRelay : public FarEnd {
public:
    PlainRelay() {
        line_ = open(pty_.linePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (line_ < 0 || !uci_test::setRaw(line_))
            return;
        relay_ = std::thread([this] {
            uint8_t block[4096];
            for (;;) {
                const ssize_t n = read(line_, block, sizeof block);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0 || !writeAll(line_, block, static_cast<size_t>(n)))
                    return;
            }
        });
    }
    ~PlainRelay() override {
        pty_.closeMaster();  // the relay's next read fails and it ends
        if (relay_.joinable())
            relay_.join();
        if (line_ >= 0)
            close(line_);
    }

private:
    int line_ = -1;
    std::thread relay_;
};

// The same line reading and writing as the bridge, looped back without the HAL in between.
class DirectEcho : public FarEnd {
public:
    DirectEcho() : line_(pty_.linePath()) {
        if (!line_.open())
            return;
        echo_ = std::thread([this] {
            for (std::vector<uint8_t> p; line_.read(&p) && line_.write(p); p.clear()) {
            }
        });
    }
    ~DirectEcho() override {
        pty_.closeMaster();  // the echo's next read fails and it ends
        if (echo_.joinable())
            echo_.join();
        if (line_.fd() >= 0)
            line_.close();
    }

private:
    TransportSerial line_;
    std::thread echo_;
};

class Bridge : public FarEnd {
public:
    explicit Bridge(const std::string &program) {
        // Held open and raw, so that nothing written before the bridge is up gets echoed by the tty.
        held_ = open(pty_.linePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (held_ < 0 || !uci_test::setRaw(held_))
            return;
        process_ = std::make_unique<uci_test::BridgeProcess>(UWB_UCI_BRIDGE_RUNNER, program, pty_.linePath(), "echo");
    }
    ~Bridge() override {
        process_.reset();
        if (held_ >= 0)
            close(held_);
    }

private:
    int held_ = -1;
    std::unique_ptr<uci_test::BridgeProcess> process_;
};

struct Figures {
    const char *name;
    FarEnd *far;
    std::vector<double> rtt_mean_us, rtt_median_us, packets_per_second;
};

// One packet at a time: the time from writing it to having all of its echo back.
bool measureRoundTrips(PtyPair &pty, const Options &o, Figures *f) {
    std::vector<double> us;
    for (size_t i = 0; i < o.packets; ++i) {
        const auto p = packetNumber(i, o.payload);
        const auto start = Clock::now();
        if (!pty.write(p) || pty.readPacket(kPacketLimit) != p)
            return false;
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    double sum = 0;
    for (double u : us)
        sum += u;
    f->rtt_mean_us.push_back(sum / static_cast<double>(us.size()));
    f->rtt_median_us.push_back(median(us));
    return true;
}

// Bursts of packets back to back in one write; each comes back whole before the next is sent.
bool measureBursts(PtyPair &pty, const Options &o, Figures *f) {
    // 64 different bursts, sent in turn.
    std::vector<std::vector<uint8_t>> bursts;
    for (size_t b = 0; b < 64; ++b) {
        std::vector<std::vector<uint8_t>> packets;
        for (size_t i = 0; i < o.burst; ++i)
            packets.push_back(packetNumber(b * o.burst + i, o.payload));
        bursts.push_back(uci_test::concat(packets));
    }
    const auto start = Clock::now();
    for (size_t b = 0; b < o.bursts; ++b) {
        const auto &bytes = bursts[b % bursts.size()];
        if (!pty.write(bytes) || pty.read(bytes.size(), kPacketLimit) != bytes)
            return false;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f->packets_per_second.push_back(static_cast<double>(o.bursts * o.burst) / seconds);
    return true;
}

void print(const Figures &f) {
    printf("%-12s %12.1f %14.1f %16.0f\n", f.name, median(f.rtt_mean_us), median(f.rtt_median_us),
           median(f.packets_per_second));
}

// The median over the rounds of each round's ratio, and the spread of those ratios.
void printRatio(const char *what, const std::vector<double> &numerator, const std::vector<double> &denominator) {
    std::vector<double> ratios;
    for (size_t i = 0; i < numerator.size(); ++i)
        ratios.push_back(numerator[i] / denominator[i]);
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    printf("%s (rounds %.2f to %.2f): ratio %.2f\n", what, *low, *high, median(ratios));
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    if (!parse(argc, argv, &o)) {
        fprintf(stderr, "usage: %s [--rounds R] [--packets N] [--bursts N] [--burst B] [--payload L] [--bridge PATH]\n",
                argv[0]);
        return 2;
    }
    PlainRelay relay_end;
    DirectEcho direct_end;
    Bridge bridge_end(o.bridge);
    Figures relay{"plain relay", &relay_end, {}, {}, {}};
    Figures direct{"direct echo", &direct_end, {}, {}, {}};
    Figures bridge{"bridge", &bridge_end, {}, {}, {}};
    for (Figures *f : {&relay, &direct, &bridge}) {
        if (!f->far->up()) {
            fprintf(stderr, "no answer from the %s\n", f->name);
            return 1;
        }
    }
    for (size_t round = 0; round < o.rounds; ++round) {
        for (Figures *f : {&relay, &direct, &bridge}) {
            if (!measureRoundTrips(f->far->pty(), o, f) || !measureBursts(f->far->pty(), o, f)) {
                fprintf(stderr, "measurement failed: %s\n", f->name);
                return 1;
            }
        }
    }
    printf("%zu-byte packets (payload %zu), %zu rounds of %zu round trips and %zu bursts of %zu\n", o.payload + 4,
           o.payload, o.rounds, o.packets, o.bursts, o.burst);
    printf("%-12s %12s %14s %16s\n", "", "rtt mean us", "rtt median us", "burst packets/s");
    for (const Figures *f : {&relay, &direct, &bridge})
        print(*f);
    printRatio("round trip, bridge over direct echo (medians)", bridge.rtt_median_us, direct.rtt_median_us);
    printRatio("burst, bridge over plain relay (packets/s)", bridge.packets_per_second, relay.packets_per_second);
    return 0;
}
