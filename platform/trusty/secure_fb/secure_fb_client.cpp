// Requests of a client application and the checks of their replies.
#include <secure_fb_client/secure_fb_client.h>

#include <cstring>

#include <uapi/err.h>

namespace secure_fb_client {
namespace {

// Builds framebuffer requests as byte vectors, sends them as a given peer and checks the replies
// before handing out their fields. The three requests share request, call and header: call returns
// a failed send in the same form as a reply, and header turns a cut header or a wrong command into
// ERR_NOT_VALID, so rc has to be looked at before status. take copies records out with memcpy
// because their offset in the byte vector promises no alignment; it does not check bounds, so its
// callers test the size first.
template <class T>
T take(const std::vector<uint8_t> &data, size_t offset) {
    T v{};
    std::memcpy(&v, data.data() + offset, sizeof(v));
    return v;
}

// Without arg the request is the bare 4-byte command; display_fb passes its buffer id and gets 8
// bytes.
std::vector<uint8_t> request(uint32_t cmd, const uint32_t *arg = nullptr) {
    std::vector<uint8_t> req(sizeof(secure_fb_req) + (arg != nullptr ? sizeof(*arg) : 0));
    std::memcpy(req.data(), &cmd, sizeof(cmd));
    if (arg != nullptr) {
        std::memcpy(req.data() + sizeof(cmd), arg, sizeof(*arg));
    }
    return req;
}

// The reply's header; a reply to another command or without a whole header is ERR_NOT_VALID.
Reply header(const trusty_sim::Reply &r, uint32_t cmd) {
    Reply out{r.rc, 0};
    if (r.rc < 0) {
        return out;
    }
    if (r.data.size() < sizeof(secure_fb_resp) ||
        take<secure_fb_resp>(r.data, 0).cmd != (cmd | SECURE_FB_CMD_RESP_BIT)) {
        out.rc = ERR_NOT_VALID;
        return out;
    }
    out.status = take<secure_fb_resp>(r.data, 0).status;
    return out;
}

trusty_sim::Reply call(const trusty_sim::Peer &client, handle_t chan, const std::vector<uint8_t> &req,
                       const Wait &wait) {
    const int32_t sent = client.send(chan, req);
    if (sent < 0) {
        return {sent, {}, {}};
    }
    return wait ? wait(client, chan) : client.receive(chan);
}

Reply simple(const trusty_sim::Peer &client, handle_t chan, const Wait &wait, uint32_t cmd,
             const uint32_t *arg = nullptr) {
    trusty_sim::Reply r = call(client, chan, request(cmd, arg), wait);
    // The caller of a simple request never sees these handles, yet they are open in the client, so
    // they are closed before the reply is judged.
    for (handle_t h : r.handles) {
        client.close(h);
    }
    Reply out = header(r, cmd);
    if (out.rc >= 0 && r.data.size() != sizeof(secure_fb_resp)) {
        out.rc = ERR_NOT_VALID;
    }
    return out;
}

}  // namespace

std::string port_name(uint32_t display) { return std::string(SECURE_FB_PORT_NAME) + "." + std::to_string(display); }

Buffers get_fbs(const trusty_sim::Peer &client, handle_t chan, const Wait &wait) {
    trusty_sim::Reply r = call(client, chan, request(SECURE_FB_CMD_GET_FBS), wait);
    Buffers out;
    static_cast<Reply &>(out) = header(r, SECURE_FB_CMD_GET_FBS);
    // Handed over ahead of the checks, so the caller can close the handles even when the reply is
    // refused.
    out.handles = r.handles;
    if (out.rc < 0 || out.status != 0) {
        return out;
    }
    constexpr size_t kHead = sizeof(secure_fb_resp) + sizeof(secure_fb_get_fbs_resp);
    secure_fb_get_fbs_resp counts{};
    if (r.data.size() >= kHead) {
        counts = take<secure_fb_get_fbs_resp>(r.data, sizeof(secure_fb_resp));
    }
    // Two buffers need exactly 16 + 2 * 48 = 112 bytes. In a reply too short for the counts they
    // stay zero, and the first test refuses it.
    if (r.data.size() < kHead || counts.num_fbs > SECURE_FB_MAX_FBS || counts.num_handles != r.handles.size() ||
        r.data.size() != kHead + counts.num_fbs * sizeof(secure_fb_desc)) {
        out.rc = ERR_NOT_VALID;
        return out;
    }
    for (uint32_t i = 0; i < counts.num_fbs; ++i) {
        out.fbs.push_back(take<secure_fb_desc>(r.data, kHead + i * sizeof(secure_fb_desc)));
    }
    return out;
}

Reply display_fb(const trusty_sim::Peer &client, handle_t chan, uint32_t buffer_id, const Wait &wait) {
    return simple(client, chan, wait, SECURE_FB_CMD_DISPLAY_FB, &buffer_id);
}

Reply release(const trusty_sim::Peer &client, handle_t chan, const Wait &wait) {
    return simple(client, chan, wait, SECURE_FB_CMD_RELEASE);
}

bool hung_up(const trusty_sim::Peer &client, handle_t chan) {
    // A zero timeout makes this a poll. The mask is needed because a hang-up can be reported
    // together with other events.
    return client.run([&] {
        uevent ev{};
        return trusty::wait(chan, &ev, 0) == NO_ERROR && (ev.event & IPC_HANDLE_POLL_HUP) != 0;
    });
}

}  // namespace secure_fb_client
