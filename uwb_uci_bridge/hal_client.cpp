/*
 * Connects the serial line to the first UWB chip that the HAL reports. Opening looks up the binder
 * service, fetches the chip and registers a callback built on the same transport as the loop. From
 * then on loop() carries packets from the line to the chip on the calling thread, while the
 * callback serves the opposite direction. A successful open() has to come before loop(),
 * sendUciMessage() and close(), because they use the chip pointer without checking it.
 */
#include "hal_client.h"

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "uci_log.h"

using aidl::android::hardware::uwb::IUwb;

#define HAL_LOG(prio, ...) UCI_LOG(uci_log::kHalTag, prio, __VA_ARGS__)

namespace {

constexpr int kMaxEvents = 10;
// A line that stays ready after a hang-up or end of file would otherwise be read at full speed.
constexpr long kFailedReadPauseNs = 100 * 1000 * 1000;

// The description is allocated by the binder library and has to be given back to it, so the text
// is copied into a string first. A null description becomes an empty string.
std::string describe(const ndk::ScopedAStatus &status) {
    const char *text = AStatus_getDescription(status.get());
    std::string out = text != nullptr ? text : "";
    AStatus_deleteDescription(text);
    return out;
}

void pauseAfterFailedRead() {
    // nanosleep stores the time still to go in its second argument, so a signal after 30 ms of the
    // 100 ms leads to a sleep of the remaining 70 ms, not to a fresh start.
    struct timespec pause = {0, kFailedReadPauseNs};
    while (nanosleep(&pause, &pause) < 0 && errno == EINTR) {
    }
}

}  // namespace

// The chip is only asked for once the service is there, since openChip() dereferences uwb_.
bool HalClient::open() { return connectToHal() && openChip(); }

bool HalClient::close() { return closeChip(); }

bool HalClient::connectToHal() {
    const std::string name = std::string(IUwb::descriptor) + "/default";
    ndk::SpAIBinder binder(AServiceManager_getService(name.c_str()));
    if (binder.get() == nullptr) {
        HAL_LOG(ANDROID_LOG_WARN, "no service");
        return false;
    }
    // fromBinder gives null when the binder belongs to a different interface, hence a separate
    // message from the one for a missing service.
    uwb_ = IUwb::fromBinder(binder);
    if (!uwb_) {
        HAL_LOG(ANDROID_LOG_ERROR, "wrong service");
        return false;
    }
    // The thread that opens the client later stays in loop(), so incoming callbacks need a pool
    // thread. It is started before the chip gets a callback to call.
    ABinderProcess_setThreadPoolMaxThreadCount(1);
    ABinderProcess_startThreadPool();
    return true;
}

bool HalClient::openChip() {
    std::vector<std::string> names;
    ndk::ScopedAStatus status = uwb_->getChips(&names);
    if (!status.isOk()) {
        HAL_LOG(ANDROID_LOG_ERROR, "getChips %s", describe(status).c_str());
        return false;
    }
    if (names.empty()) {
        HAL_LOG(ANDROID_LOG_ERROR, "no chips");
        return false;
    }
    HAL_LOG(ANDROID_LOG_DEBUG, "chips nr %zu, chip name #1 %s", names.size(), names[0].c_str());

    status = uwb_->getChip(names[0], &chip_);
    if (!status.isOk()) {
        HAL_LOG(ANDROID_LOG_ERROR, "getChip %s", describe(status).c_str());
        return false;
    }
    // Kept as a member as well as handed to the chip, because closeChip() needs it to finish the
    // pending writes.
    callback_ = ndk::SharedRefBase::make<UwbCallback>(transport_);
    status = chip_->open(callback_);
    if (!status.isOk()) {
        HAL_LOG(ANDROID_LOG_ERROR, "open %s", describe(status).c_str());
        return false;
    }
    return true;
}

// Needs an opened chip. The status is examined only after the writes are finished, so they go out
// even if closing fails; in that case callback_ also stays alive.
bool HalClient::closeChip() {
    ndk::ScopedAStatus status = chip_->close();
    // What the chip sent before is written now, before the line can close; should the chip still
    // call back after a failed close, those messages are written as they come.
    if (callback_ != nullptr)
        callback_->finishWrites();
    if (!status.isOk()) {
        HAL_LOG(ANDROID_LOG_ERROR, "close %s", describe(status).c_str());
        return false;
    }
    callback_.reset();
    return true;
}

void HalClient::loop() {
    int epfd = epoll_create1(0);
    if (epfd < 0)
        return;
    const int line = transport_->fd();
    struct epoll_event event = {};
    // Error and hang-up need not be requested, epoll reports them anyway.
    event.events = EPOLLIN;
    event.data.fd = line;
    if (epoll_ctl(epfd, EPOLL_CTL_ADD, line, &event) < 0) {
        ::close(epfd);
        return;
    }
    struct epoll_event events[kMaxEvents];
    std::vector<uint8_t> packet;
    for (;;) {
        int n = epoll_wait(epfd, events, kMaxEvents, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            HAL_LOG(ANDROID_LOG_ERROR, "%s: epoll_wait returned %d", "loop", n);
            break;
        }
        // Readiness, error and hang-up alike lead to a read. One read may bring several packets,
        // and the line will not report those again: every whole one goes to the chip now.
        for (int i = 0; i < n; ++i) {
            if (events[i].data.fd != line)
                continue;
            if (!relayFromLine(&packet)) {
                HAL_LOG(ANDROID_LOG_ERROR, "%s: transport read failed", "loop");
                pauseAfterFailedRead();
                // Leaves only the walk over the events; the outer loop then waits on the line
                // again, so a failed read does not end the relay.
                break;
            }
        }
    }
    ::close(epfd);
}

// If one read brings three packets, the first pass sends the first and hasPacket() leads to two
// more passes. The result of sending is ignored, so false means a failed read, not a packet the
// chip refused.
bool HalClient::relayFromLine(std::vector<uint8_t> *packet) {
    do {
        if (!transport_->read(packet))
            return false;
        sendUciMessage(*packet);
    } while (transport_->hasPacket());
    return true;
}

// Returns the count reported by the HAL, or -1 when the call itself failed.
int32_t HalClient::sendUciMessage(const std::vector<uint8_t> &packet) {
    int32_t written = 0;
    ndk::ScopedAStatus status = chip_->sendUciMessage(packet, &written);
    if (!status.isOk()) {
        HAL_LOG(ANDROID_LOG_ERROR, "send %s", describe(status).c_str());
        return -1;
    }
    return written;
}
