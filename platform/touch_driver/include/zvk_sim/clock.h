// The touch driver stand-in's virtual clock.
//
// Linking touch_driver_sim puts every CLOCK_MONOTONIC read, usleep and pthread_cond_timedwait of
// the executable on this clock (linker --wrap), so the library's command budget, its polls and its
// pauses between packets take no real time. A sleep advances the clock by its length. A timed wait
// releases and retakes its mutex at once; when no other thread signalled meanwhile (the tool's
// polling mode has no other thread) the clock jumps to the wait's deadline and the wait times out.
// Nothing else moves the clock, and it never goes back.
#pragma once

#include <cstdint>

namespace zvk_sim {

// Virtual CLOCK_MONOTONIC time in nanoseconds; 0 when the program starts.
uint64_t now_ns();

}  // namespace zvk_sim
