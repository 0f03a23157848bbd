// The UCI serial stream into the bridge: any bytes arrive on the line, in pieces of any size and
// through reads of any size, while the bridge relays to a simulated UWB HAL whose chip echoes each
// packet or answers it. The chip must receive exactly the stream's whole packets, unchanged and in
// order; the line must receive exactly what the HAL handed back, and nothing else.
//
// Input: a mode byte (bit 0 an echoing chip; bits 1-7 the most a read of the line delivers, 0 no
// limit), the size of the host's writes (0 one write), then the stream.
#include <android_sim/binder.h>
#include <android_sim/log.h>
#include <android_sim/posix_faults.h>
#include <android_sim/uwb_hal.h>
#include <errno.h>

#include <chrono>
#include <thread>

#include "fuzz_support.h"
#include "hal_client.h"
#include "pty_pair.h"
#include "transport_serial.h"

namespace {

using Packets = std::vector<std::vector<uint8_t>>;

constexpr size_t kMaxStream = 4096;
constexpr std::chrono::milliseconds kLimit{5000};

// The stream's whole packets: a 4-byte header whose last octet is the payload length.
Packets whole_packets(const std::vector<uint8_t> &stream) {
    Packets packets;
    for (size_t at = 0; at + 4 <= stream.size() && at + 4 + stream[at + 3] <= stream.size(); at += 4 + stream[at + 3])
        packets.emplace_back(stream.begin() + at, stream.begin() + at + 4 + stream[at + 3]);
    return packets;
}

std::vector<uint8_t> handed_back(const Packets &packets, bool echo) {
    std::vector<uint8_t> bytes;
    for (const auto &p : packets) {
        const auto back = echo ? std::optional<std::vector<uint8_t>>(p) : uwb_sim::responseTo(p);
        if (back)
            bytes.insert(bytes.end(), back->begin(), back->end());
    }
    return bytes;
}

// True once the bridge has written at least count bytes to the line.
bool wait_for_line(int fd, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (posix_faults::written(fd).size() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Stream in(data, size);
    const uint8_t mode = in.byte();
    const bool echo = mode & 1;
    const size_t read_limit = mode >> 1;
    const size_t piece = in.byte();
    std::vector<uint8_t> stream = in.bytes(kMaxStream);

    android_sim::setLogEcho(false);
    android_sim::resetLog();
    posix_faults::reset();
    posix_faults::skipSleeps();  // the pause after a failed read, once the host has gone
    {
        uci_test::PtyPair pty;
        FUZZ_CHECK(pty.ok());
        TransportSerial line(pty.linePath());
        FUZZ_CHECK(line.open());
        posix_faults::recordWrites(line.fd());
        if (read_limit != 0)
            posix_faults::limitReads(line.fd(), read_limit);
        auto hal = uwb_sim::install({"uwb0"}, echo ? uwb_sim::ChipMode::Echo : uwb_sim::ChipMode::Respond);
        auto chip = hal->chip(0);
        HalClient client(&line);
        FUZZ_CHECK(client.open());
        std::thread loop([&] { client.loop(); });

        const Packets packets = whole_packets(stream);
        const std::vector<uint8_t> back = handed_back(packets, echo);
        FUZZ_CHECK(pty.write(stream, piece));
        FUZZ_CHECK(chip->waitForReceived(packets.size(), kLimit));
        // The chip counts a packet as received before it hands back its answer.
        FUZZ_CHECK(wait_for_line(line.fd(), back.size()));
        FUZZ_CHECK(binder_sim::waitForIdle(kLimit));

        // The loop ends once its wait fails; a read waiting for the rest of a packet ends with the
        // host's end of the line.
        posix_faults::failEpollWaits(EBADF);
        pty.closeMaster();
        loop.join();
        FUZZ_CHECK(client.close());
        FUZZ_CHECK(chip->received() == packets);
        FUZZ_CHECK(posix_faults::written(line.fd()) == back);
        line.close();
    }
    binder_sim::resetProcess();
    binder_sim::removeAllServices();
    posix_faults::reset();
    android_sim::resetLog();
    return 0;
}
