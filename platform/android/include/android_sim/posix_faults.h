#pragma once
// Failures of the POSIX calls a daemon makes, for tests. Linking android_posix_faults binds the
// program's open, read, write, epoll_create1, epoll_ctl, epoll_wait and nanosleep to wrappers
// that pass every call through to the system unless a control below says otherwise.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace posix_faults {

// Every control off, every record cleared.
void reset();

// Paths given to open, in order.
std::vector<std::string> openedPaths();
// Descriptors epoll_create1 handed out, in order.
std::vector<int> epollDescriptors();

// The next count reads of fd fail with err (EINTR for an interruption), or return 0 (end of
// file) without consuming anything.
void failReads(int fd, int err, int count);
void endReads(int fd, int count);
// Every read of fd delivers at most max_bytes, as a line that hands over bytes as they arrive.
void limitReads(int fd, size_t max_bytes);
// Calls of read on fd, failed ones included.
size_t readCalls(int fd);

// The next count writes of fd fail with err.
void failWrites(int fd, int err, int count);
// Every write of fd takes at most max_bytes.
void limitWrites(int fd, size_t max_bytes);
// Calls of write on fd, failed ones included.
size_t writeCalls(int fd);
// Writes of fd, once counted, wait until released; a reset releases them too.
void holdWrites(int fd);
void releaseWrites(int fd);
// True once at least count writes of fd were called; false when the limit passes first.
bool waitForWriteCalls(int fd, size_t count, std::chrono::milliseconds limit);
// From now on the bytes that writes of fd take are kept; written() hands them over in order.
void recordWrites(int fd);
std::vector<uint8_t> written(int fd);

// The next epoll_create1 or epoll_ctl fails with err.
void failEpollCreate(int err);
void failEpollCtl(int err);
// The next count waits fail with EINTR; a wait in progress is interrupted too.
void interruptEpollWaits(int count);
// Every wait fails with err from now on, a wait in progress too.
void failEpollWaits(int err);

// Durations asked of nanosleep, in order; each one still sleeps unless sleeps are skipped.
std::vector<std::chrono::nanoseconds> sleeps();
// Each nanosleep from now on returns at once, as if its time had passed.
void skipSleeps();
// True once at least count sleeps were asked; false when the limit passes first.
bool waitForSleeps(size_t count, std::chrono::milliseconds limit);

}  // namespace posix_faults
