// Link-time wrappers (--wrap) of the POSIX calls, with the faults tests arm.
#include <android_sim/posix_faults.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <map>
#include <mutex>
#include <utility>

extern "C" {
// Stands between a program's POSIX calls and the system, so that tests can make chosen calls fail,
// fall short, wait or be recorded. The linker sends calls of open, read and the others to the
// __wrap_ functions, which consult one shared State and then go on to the __real_ ones. The
// posix_faults functions arm and query that State under its mutex. Blocking system calls are made
// with the mutex released, so a test can still change controls while the program is inside one. An
// eventfd, the gate, wakes epoll waits already in progress.
int __real_open(const char *path, int flags, ...);
ssize_t __real_read(int fd, void *buf, size_t count);
ssize_t __real_write(int fd, const void *buf, size_t count);
int __real_epoll_create1(int flags);
int __real_epoll_ctl(int epfd, int op, int fd, struct epoll_event *event);
int __real_epoll_wait(int epfd, struct epoll_event *events, int maxevents, int timeout);
int __real_nanosleep(const struct timespec *req, struct timespec *rem);
}

namespace {

// Settings and counts belong to the descriptor number. Closing is not wrapped, so a number that is
// reused keeps them until reset().
struct FdFaults {
    int fail_err = 0;
    int fail_count = 0;
    int end_count = 0;
    size_t limit = 0;  // 0: no limit
    size_t calls = 0;
    bool record = false;
    bool held = false;           // calls wait, once counted, until released
    std::vector<uint8_t> taken;  // by writes, when recorded
};

struct State {
    std::mutex mutex;
    // Signals counted writes, released writes and recorded sleeps alike. Its waiters look for
    // different conditions, hence notify_all everywhere.
    std::condition_variable changed;
    std::vector<std::string> opened;
    std::vector<int> epolls;
    std::map<int, FdFaults> reads;
    std::map<int, FdFaults> writes;
    int epoll_create_err = 0;
    int epoll_ctl_err = 0;
    // Counts down with each interrupted wait, whereas wait_err stays in force until it is changed
    // or reset.
    int wait_interrupts = 0;
    int wait_err = 0;
    std::vector<std::chrono::nanoseconds> sleeps;
    bool skip_sleeps = false;
    // Readable while a wait is to be cut short, so that a wait in progress sees the fault too.
    int gate = -1;
};

State &state() {
    static State s;
    return s;
}

// Creates the gate on first use; reset() lowers it but keeps it open. It is nonblocking because
// lowering a gate that is not raised would otherwise block in read with the mutex held.
int gateLocked(State &s) {
    if (s.gate < 0)
        s.gate = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return s.gate;
}

// Raising adds 1 to the eventfd's counter and one read sets it back to 0, so a single lowering
// undoes several raises.
void raiseGateLocked(State &s) {
    uint64_t one = 1;
    (void)__real_write(gateLocked(s), &one, sizeof one);
}

void lowerGateLocked(State &s) {
    uint64_t value;
    (void)__real_read(gateLocked(s), &value, sizeof value);
}

// Counts the call and applies an armed fault: true with the call's result in *result when it is
// not to go through.
bool takeFault(std::map<int, FdFaults> &table, int fd, ssize_t *result, size_t *count) {
    // Creates the entry when missing, so calls are counted even on descriptors that no control has
    // named.
    FdFaults &f = table[fd];
    ++f.calls;
    // Failures are used up before ends of file, and only then does the size limit apply. With
    // failReads(fd, EINTR, 2) and endReads(fd, 1), the first two reads return -1, the third
    // returns 0 and the fourth reaches the system.
    if (f.fail_count > 0) {
        --f.fail_count;
        errno = f.fail_err;
        *result = -1;
        return true;
    }
    if (f.end_count > 0) {
        --f.end_count;
        *result = 0;
        return true;
    }
    if (f.limit != 0)
        *count = std::min(*count, f.limit);
    return false;
}

size_t callsOn(const std::map<int, FdFaults> &table, int fd) {
    auto it = table.find(fd);
    return it == table.end() ? size_t{0} : it->second.calls;
}

// Runs f on the state under its lock and hands back what f returns.
template <class F>
auto locked(F f) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return f(s);
}

}  // namespace

extern "C" {

int __wrap_open(const char *path, int flags, ...) {
    mode_t mode = 0;
    // The mode argument exists only when a file may be created, and reading it otherwise would be
    // undefined. O_TMPFILE shares bits with O_DIRECTORY, so the whole mask is compared, not just
    // tested for nonzero.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    {
        State &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.opened.emplace_back(path);
    }
    return __real_open(path, flags, mode);
}

ssize_t __wrap_read(int fd, void *buf, size_t count) {
    {
        State &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        ssize_t result;
        if (takeFault(s.reads, fd, &result, &count))
            return result;
    }
    return __real_read(fd, buf, count);
}

ssize_t __wrap_write(int fd, const void *buf, size_t count) {
    {
        State &s = state();
        std::unique_lock<std::mutex> lock(s.mutex);
        ssize_t result;
        const bool faulted = takeFault(s.writes, fd, &result, &count);
        // Wakes waitForWriteCalls() before the hold below, so a test can learn that a write has
        // arrived while it is still held.
        s.changed.notify_all();  // the call is counted
        if (faulted)
            return result;
        // Looks the entry up again at each wake because reset() may have cleared the map. The
        // fresh entry then has held false, which lets the write go on.
        s.changed.wait(lock, [&] { return !s.writes[fd].held; });
    }
    const ssize_t n = __real_write(fd, buf, count);
    // Only the n bytes the system took are recorded: a write of 10 limited to 4 adds 4. The entry
    // is searched for anew, as a reset may have come during the write.
    if (n > 0) {
        locked([&](State &s) {
            auto it = s.writes.find(fd);
            if (it == s.writes.end() || !it->second.record)
                return;
            const auto *bytes = static_cast<const uint8_t *>(buf);
            it->second.taken.insert(it->second.taken.end(), bytes, bytes + n);
        });
    }
    return n;
}

int __wrap_epoll_create1(int flags) {
    {
        State &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.epoll_create_err != 0) {
            // The exchange disarms the fault as it is reported, so the next call goes through.
            errno = std::exchange(s.epoll_create_err, 0);
            return -1;
        }
    }
    const int fd = __real_epoll_create1(flags);
    if (fd >= 0)
        locked([fd](State &s) { s.epolls.push_back(fd); });
    return fd;
}

int __wrap_epoll_ctl(int epfd, int op, int fd, struct epoll_event *event) {
    {
        State &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.epoll_ctl_err != 0) {
            errno = std::exchange(s.epoll_ctl_err, 0);
            return -1;
        }
    }
    return __real_epoll_ctl(epfd, op, fd, event);
}

// Polls the epoll set together with the gate, since a thread blocked in the real epoll_wait would
// not notice a fault armed later. Each turn of the loop checks the faults first and then waits.
int __wrap_epoll_wait(int epfd, struct epoll_event *events, int maxevents, int timeout) {
    State &s = state();
    int gate;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        gate = gateLocked(s);
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.wait_err != 0) {
                errno = s.wait_err;
                return -1;
            }
            if (s.wait_interrupts > 0) {
                // The gate stays up until the last interruption is used. With a count of 2, the
                // first wait leaves it raised and the second lowers it.
                if (--s.wait_interrupts == 0)
                    lowerGateLocked(s);
                errno = EINTR;
                return -1;
            }
        }
        // Wait on the set itself (readable while it has events to report) and on the gate.
        struct pollfd fds[2] = {{epfd, POLLIN, 0}, {gate, POLLIN, 0}};
        int ready = poll(fds, 2, timeout);
        if (ready <= 0)
            return ready;
        // When the gate is up, the loop goes round to report the fault and leaves pending events
        // in the set for a later wait.
        if ((fds[0].revents & POLLIN) != 0 && (fds[1].revents & POLLIN) == 0) {
            // The timeout is 0 because poll has already done the waiting. A result of 0 means the
            // events are gone again, so the loop waits once more.
            int n = __real_epoll_wait(epfd, events, maxevents, 0);
            if (n != 0)
                return n;
        }
    }
}

int __wrap_nanosleep(const struct timespec *req, struct timespec *rem) {
    {
        State &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Recorded before sleeping, so waitForSleeps() can return while the sleep is still in
        // progress.
        s.sleeps.push_back(std::chrono::seconds(req->tv_sec) + std::chrono::nanoseconds(req->tv_nsec));
        s.changed.notify_all();
        if (s.skip_sleeps)
            return 0;
    }
    return __real_nanosleep(req, rem);
}

}  // extern "C"

namespace posix_faults {

void reset() {
    locked([](State &s) {
        s.opened.clear();
        s.epolls.clear();
        s.reads.clear();
        s.writes.clear();
        // Woken writers need the mutex, so they run only after this whole reset is done.
        s.changed.notify_all();  // held writes go on
        s.epoll_create_err = 0;
        s.epoll_ctl_err = 0;
        s.wait_interrupts = 0;
        s.wait_err = 0;
        s.sleeps.clear();
        s.skip_sleeps = false;
        lowerGateLocked(s);
    });
}

std::vector<std::string> openedPaths() {
    return locked([](State &s) { return s.opened; });
}

std::vector<int> epollDescriptors() {
    return locked([](State &s) { return s.epolls; });
}

void failReads(int fd, int err, int count) {
    // Sets the remaining count rather than adding to it, so a second call replaces what is left of
    // the first.
    locked([=](State &s) {
        s.reads[fd].fail_err = err;
        s.reads[fd].fail_count = count;
    });
}

void endReads(int fd, int count) {
    locked([=](State &s) { s.reads[fd].end_count = count; });
}

void limitReads(int fd, size_t max_bytes) {
    // Passing 0 removes the limit.
    locked([=](State &s) { s.reads[fd].limit = max_bytes; });
}

void failWrites(int fd, int err, int count) {
    locked([=](State &s) {
        s.writes[fd].fail_err = err;
        s.writes[fd].fail_count = count;
    });
}

void limitWrites(int fd, size_t max_bytes) {
    locked([=](State &s) { s.writes[fd].limit = max_bytes; });
}

size_t readCalls(int fd) {
    return locked([=](State &s) { return callsOn(s.reads, fd); });
}

size_t writeCalls(int fd) {
    return locked([=](State &s) { return callsOn(s.writes, fd); });
}

void holdWrites(int fd) {
    locked([=](State &s) { s.writes[fd].held = true; });
}

void releaseWrites(int fd) {
    locked([=](State &s) {
        s.writes[fd].held = false;
        s.changed.notify_all();
    });
}

bool waitForWriteCalls(int fd, size_t count, std::chrono::milliseconds limit) {
    State &s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    // callsOn() does not create entries, so waiting on a descriptor that is never written leaves
    // the table unchanged.
    return s.changed.wait_for(lock, limit, [&] { return callsOn(s.writes, fd) >= count; });
}

void recordWrites(int fd) {
    locked([=](State &s) { s.writes[fd].record = true; });
}

std::vector<uint8_t> written(int fd) {
    // Returns a copy and keeps the record, so a later call gives the same bytes again plus newer
    // ones.
    return locked([=](State &s) {
        auto it = s.writes.find(fd);
        return it == s.writes.end() ? std::vector<uint8_t>{} : it->second.taken;
    });
}

void failEpollCreate(int err) {
    locked([=](State &s) { s.epoll_create_err = err; });
}

void failEpollCtl(int err) {
    locked([=](State &s) { s.epoll_ctl_err = err; });
}

void interruptEpollWaits(int count) {
    locked([=](State &s) {
        s.wait_interrupts = count;
        if (count > 0)
            raiseGateLocked(s);
    });
}

void failEpollWaits(int err) {
    // The error is set before the gate is raised, and both under one lock, so a woken wait finds
    // the error. The gate then stays up, as every later wait is to fail too.
    locked([=](State &s) {
        s.wait_err = err;
        raiseGateLocked(s);
    });
}

std::vector<std::chrono::nanoseconds> sleeps() {
    return locked([](State &s) { return s.sleeps; });
}

void skipSleeps() {
    locked([](State &s) { s.skip_sleeps = true; });
}

bool waitForSleeps(size_t count, std::chrono::milliseconds limit) {
    State &s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    return s.changed.wait_for(lock, limit, [&] { return s.sleeps.size() >= count; });
}

}  // namespace posix_faults
