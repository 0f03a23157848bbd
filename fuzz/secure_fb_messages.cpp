// Secure framebuffer and secure_dpu messages with the secure display application running: the
// input plays a permitted client on the framebuffer ports and the normal-world display driver
// on the secure_dpu channel, each either well-formed or with any bytes. The display driver
// underneath is the scripted one of the unit tests. The application never ends on a message;
// once the client's channel is closed the display is not protected, and the application holds
// no more handles and mappings than before the client came.
//
// Input: flag 5 (8 bytes, the two displays' sizes), then steps, each a byte whose bits 0-2 are:
//   0 connect to display (bit 3)   1 get_fbs   2 display_fb (a buffer id byte)   3 release
//   4 a request of any bytes (a length byte and the bytes)   5 close the client's channel
//   6 the driver hangs up and connects again   7 the driver's way of answering (a byte):
//     bits 0-1: well-formed, refused (a status byte), any bytes (a length byte, the bytes and
//     with bit 2 a buffer handle whose attributes are the next 6 bytes), no answer but a hang-up.
// An answer the channel refuses (longer than its messages) leaves the request open: the
// application still waits in it, so the driver answers it again, in its way of the moment.
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include <display_hw/smc_display_model.h>
#include <lib/secure_dpu/secure_dpu.h>
#include <lib/secure_fb/secure_fb.h>
#include <secure_fb_client/secure_fb_client.h>
#include <trusty_sim/kernel.h>
#include <trusty_sim/kernel_services.h>
#include <uapi/err.h>

#include "fake_secure_dpu_drv.h"
#include "fuzz_support.h"

int secure_display_app_main();

namespace {

constexpr uuid_t kAppUuid = {0x6f2c1a84, 0x9b3d, 0x4e57, {0xa1, 0xc0, 0xd2, 0xe3, 0xf4, 0xa5, 0xb6, 0xc7}};
constexpr uint32_t kAttrProtId = 0;
constexpr uint32_t kAttrSecure = 2;
constexpr uint32_t kAttrDeviceAddress = 4;
constexpr uint64_t kMaxBuffer = 64u << 20;
constexpr int kMaxSteps = 48;

std::vector<uint8_t> le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

template <class T>
void put(std::vector<uint8_t> &out, const T &v) {
    const auto *p = reinterpret_cast<const uint8_t *>(&v);
    out.insert(out.end(), p, p + sizeof(v));
}

class Session {
public:
    explicit Session(fuzz::Stream &in)
        : in_(in), client_(trusty_sim::Peer::trusted_app(secure_fb_allowed_clients[0], {}, "client")),
          driver_(trusty_sim::Peer::normal_world("nw-display-driver")) {
        app_ = std::make_unique<trusty_sim::App>(
            trusty_sim::AppSpec{"secure_display_app", kAppUuid, {}, secure_display_app_main});
        FUZZ_CHECK(app_->wait_idle());
        connect_driver();
        settle();
        handles_ = trusty_sim::handle_count(app_->process());
        mappings_ = trusty_sim::mapping_count(app_->process());
    }
    ~Session() {
        app_->stop();
        app_.reset();
    }

    void step() {
        const uint8_t op = in_.byte();
        switch (op & 7) {
        case 0:
            close_client();
            chan_ = client_.connect(secure_fb_client::port_name((op >> 3) & 1));
            break;
        case 1:
            request(SECURE_FB_CMD_GET_FBS);
            break;
        case 2: {
            const uint32_t id = in_.byte();
            request(SECURE_FB_CMD_DISPLAY_FB, &id);
            break;
        }
        case 3:
            request(SECURE_FB_CMD_RELEASE);
            break;
        case 4:
            send(in_.bytes(in_.byte()));
            break;
        case 5:
            close_client();
            break;
        case 6:
            hang_up();
            settle();
            connect_driver();
            break;
        default:
            answer_mode_ = in_.byte();
            break;
        }
        settle();
    }

    // The client goes away; the application gives the display back whatever the driver says.
    void finish() {
        answer_mode_ = 0;
        close_client();
        settle();
        FUZZ_CHECK(!smc_.display_protected());
        if (dchan_ < 0) {
            connect_driver();
            settle();
        }
        FUZZ_CHECK(trusty_sim::handle_count(app_->process()) == handles_);
        FUZZ_CHECK(trusty_sim::mapping_count(app_->process()) == mappings_);
    }

private:
    static bool pending(const trusty_sim::Peer &peer, handle_t chan) {
        return peer.run([&] {
            uevent ev{};
            return trusty::wait(chan, &ev, 0) == NO_ERROR && (ev.event & IPC_HANDLE_POLL_MSG) != 0;
        });
    }

    void connect_driver() { dchan_ = driver_.connect(SECURE_DPU_PORT_NAME); }

    // A request left open dies with the channel it came on.
    void hang_up() {
        if (dchan_ >= 0)
            driver_.close(dchan_);
        dchan_ = INVALID_IPC_HANDLE;
        open_request_.reset();
    }

    void close_client() {
        if (chan_ >= 0)
            client_.close(chan_);
        chan_ = INVALID_IPC_HANDLE;
        settle();
    }

    void request(uint32_t cmd, const uint32_t *arg = nullptr) {
        std::vector<uint8_t> req;
        put(req, cmd);
        if (arg != nullptr)
            put(req, *arg);
        send(req);
    }

    void send(const std::vector<uint8_t> &bytes) {
        if (chan_ >= 0)
            client_.send(chan_, bytes);
    }

    // Until the application waits with nothing to do: every request it made of the driver is
    // answered, every reply to the client taken.
    void settle() {
        for (int rounds = 0; rounds < 16; ++rounds) {
            FUZZ_CHECK(app_->wait_idle());
            bool more = false;
            if (dchan_ >= 0 && (open_request_ || pending(driver_, dchan_))) {
                trusty_sim::Reply r = open_request_ ? *std::exchange(open_request_, std::nullopt) : take_request();
                if (!answer(r))
                    open_request_ = r;
                more = true;
            }
            if (chan_ >= 0 && pending(client_, chan_)) {
                for (handle_t h : client_.receive(chan_).handles)
                    client_.close(h);
            }
            if (!more)
                return;
        }
    }

    trusty_sim::Reply take_request() {
        trusty_sim::Reply r = driver_.receive(dchan_);
        for (handle_t h : r.handles)
            driver_.close(h);
        r.handles.clear();
        return r;
    }

    // Whether the request is done with: answered, hung up on, or no request at all.
    bool answer(const trusty_sim::Reply &r) {
        secure_dpu_req req{};
        if (r.rc < 0 || r.data.size() < sizeof(req))
            return true;
        std::memcpy(&req, r.data.data(), sizeof(req));
        switch (answer_mode_ & 3) {
        case 0:
            return well_formed(req.cmd, r.data);
        case 1:
            return reply(req.cmd, static_cast<int8_t>(in_.byte()));
        case 2: {
            std::vector<uint8_t> bytes = in_.bytes(in_.byte());
            handle_t buffer = INVALID_IPC_HANDLE;
            if (answer_mode_ & 4) {
                buffer = driver_.create_memory(4096);
                driver_.run([&] {
                    trusty_sim::set_handle_attr(buffer, kAttrSecure, in_.bytes(1));
                    trusty_sim::set_handle_attr(buffer, kAttrProtId, in_.bytes(4));
                    trusty_sim::set_handle_attr(buffer, kAttrDeviceAddress, in_.bytes(1));
                    return 0;
                });
            }
            return transmit(bytes, buffer);
        }
        default:
            hang_up();
            return true;
        }
    }

    bool well_formed(uint32_t cmd, const std::vector<uint8_t> &data) {
        if (cmd != SECURE_DPU_CMD_ALLOCATE_BUFFER)
            return reply(cmd, 0);
        secure_dpu_allocate_buffer_req alloc{};
        if (data.size() != sizeof(secure_dpu_req) + sizeof(alloc))
            return reply(cmd, ERR_INVALID_ARGS);
        std::memcpy(&alloc, data.data() + sizeof(secure_dpu_req), sizeof(alloc));
        if (alloc.buffer_len == 0 || alloc.buffer_len > kMaxBuffer)
            return reply(cmd, ERR_NO_MEMORY);
        const handle_t buffer = driver_.create_memory(alloc.buffer_len);
        driver_.run([&] {
            const uint8_t secure = 1;
            trusty_sim::set_handle_attr(buffer, kAttrSecure, {&secure, 1});
            trusty_sim::set_handle_attr(buffer, kAttrProtId, le32(0x14));
            trusty_sim::set_handle_attr(buffer, kAttrDeviceAddress, le32(0x40000000));
            return 0;
        });
        std::vector<uint8_t> msg;
        put(msg, secure_dpu_resp{cmd | SECURE_DPU_CMD_RESP_BIT, 0});
        put(msg, secure_dpu_allocate_buffer_resp{alloc.buffer_len});
        return transmit(msg, buffer);
    }

    bool reply(uint32_t cmd, int32_t status) {
        std::vector<uint8_t> msg;
        put(msg, secure_dpu_resp{cmd | SECURE_DPU_CMD_RESP_BIT, status});
        return transmit(msg, INVALID_IPC_HANDLE);
    }

    // False when the answer was too long for the channel: it never reached the application.
    bool transmit(const std::vector<uint8_t> &msg, handle_t buffer) {
        if (buffer < 0)
            return driver_.send(dchan_, msg) != ERR_TOO_BIG;
        const int32_t rc = driver_.send(dchan_, msg, {&buffer, 1});
        driver_.close(buffer);  // the application's handle keeps the memory
        return rc != ERR_TOO_BIG;
    }

    fuzz::Stream &in_;
    display_hw::SmcDisplayModel smc_;
    trusty_sim::Peer client_;
    trusty_sim::Peer driver_;
    std::unique_ptr<trusty_sim::App> app_;
    handle_t chan_ = INVALID_IPC_HANDLE;
    handle_t dchan_ = INVALID_IPC_HANDLE;
    uint8_t answer_mode_ = 0;
    std::optional<trusty_sim::Reply> open_request_;
    size_t handles_ = 0;
    size_t mappings_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Stream in(data, size);
    trusty_sim::reset();
    fake_drv::reset();
    trusty_sim::kservices::set_flag(5, in.u64());
    {
        Session s(in);
        for (int steps = 0; !in.empty() && steps < kMaxSteps; ++steps)
            s.step();
        s.finish();
    }
    trusty_sim::reset();
    return 0;
}
