// A client application of the secure framebuffer ports, as host code (tests, host programs)
// acts one: each call is one request and its reply, made as the given identity.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <lib/secure_fb/secure_fb.h>
#include <trusty_sim/kernel.h>

namespace secure_fb_client {

struct Reply {
    int32_t rc = 0;      // the reply's length, or the failing call's code
    int32_t status = 0;  // the server's status, when rc is a whole reply
};

struct Buffers : Reply {
    std::vector<secure_fb_desc> fbs;
    std::vector<handle_t> handles;  // now the client's
};

// How a call waits for its reply; by default for as long as it takes (Peer::receive). One that
// gives up returns its code in rc, which the call passes on.
using Wait = std::function<trusty_sim::Reply(const trusty_sim::Peer &client, handle_t chan)>;

// "com.android.trusty.secure_fb.<display>"
std::string port_name(uint32_t display);

Buffers get_fbs(const trusty_sim::Peer &client, handle_t chan, const Wait &wait = nullptr);
Reply display_fb(const trusty_sim::Peer &client, handle_t chan, uint32_t buffer_id, const Wait &wait = nullptr);
Reply release(const trusty_sim::Peer &client, handle_t chan, const Wait &wait = nullptr);
// Whether the server has closed the channel (a refused connection), without waiting.
bool hung_up(const trusty_sim::Peer &client, handle_t chan);

}  // namespace secure_fb_client
