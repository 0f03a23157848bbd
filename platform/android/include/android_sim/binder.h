#pragma once
// Test controls of the host binder runtime.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace binder_sim {

// Queues an incoming call; the process's thread pool runs it (queued calls wait for the pool).
void postIncomingCall(std::function<void()> call);

// Threads the pool runs now, and the cap set for it.
size_t threadPoolThreads();
uint32_t threadPoolMaxThreads();

// True once no incoming call is queued or running; false when the limit passes first.
bool waitForIdle(std::chrono::milliseconds limit);

// Stops and joins the pool, drops queued calls and restores the default cap.
void resetProcess();

// Unpublishes one name, or every name.
void removeService(const std::string &instance);
void removeAllServices();

}  // namespace binder_sim
