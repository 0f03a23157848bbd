// A small trusted application for the kernel's tests and the host runner: it serves
// "com.android.trusty.test.echo" (trusted applications on its allow-list only) and
// "com.android.trusty.test.echo.any" (either world), one channel at a time, and echoes each
// message. A message whose first byte is 0xEE makes on_message fail; a peer whose uuid ends in
// 0xb2 is refused at on_connect.
#pragma once

#include "trusty_sim/kernel.h"

namespace trusty_echo_app {

extern const uuid_t kAllowedPeer;  // on the allow-list
extern const uuid_t kRefusedPeer;  // on the allow-list, but refused by on_connect

// Counters of the callbacks since the application started, written on its thread: read them
// when it is idle.
struct Seen {
    int connects = 0;
    int disconnects = 0;
    int cleanups = 0;
};
Seen seen();

trusty_sim::AppSpec spec();

}  // namespace trusty_echo_app
