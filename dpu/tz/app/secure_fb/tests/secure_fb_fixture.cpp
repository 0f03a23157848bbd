/*
 * Drives a secure display application on a simulated device from both sides, as a permitted client
 * and as the normal-world display driver. Setup resets the simulator, boots the application and
 * then connects the driver. The request helpers settle both processes before returning, so tests
 * see finished effects. Open channels are tracked in one list that teardown closes while the
 * application still runs.
 */
#include "secure_fb_fixture.h"

#include <cstring>

#include <lib/secure_fb/secure_fb.h>

const uuid_t SecureFbTest::kAppUuid = trusty_sim::parse_uuid("6f2c1a84-9b3d-4e57-a1c0-d2e3f4a5b6c7");

uint64_t resolution(uint16_t w0, uint16_t h0, uint16_t w1, uint16_t h1) {
    // Each value is widened before its shift: 1080, 2340, 2400, 1080 pack to 0x0438096009240438.
    return uint64_t{w0} | uint64_t{h0} << 16 | uint64_t{w1} << 32 | uint64_t{h1} << 48;
}

std::vector<uint8_t> le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

void SecureFbTest::prepare() {
    // The old monitor model goes before the simulator reset and the new one comes after it, so no
    // model spans a reset.
    smc.reset();
    trusty_sim::reset();
    smc.emplace();
    fake_drv::reset();
    ks::set_flag(5, resolution(1080, 2340, 2400, 1080));
    client.emplace(trusty_sim::Peer::trusted_app(secure_fb_allowed_clients[0], {}, "client"));
}

void SecureFbTest::SetUp() {
    prepare();
    start();
}

void SecureFbStartTest::SetUp() { prepare(); }

void SecureFbTest::TearDown() {
    for (handle_t chan : chans) {
        client->close(chan);
    }
    chans.clear();
    // Null when a test never called start().
    if (app) {
        settle();
        nwd.disconnect();
        app->stop();
    }
    app.reset();
    client.reset();
    trusty_sim::reset();
}

trusty_sim::AppSpec SecureFbTest::spec(std::function<int()> entry) const {
    return trusty_sim::AppSpec{"secure_display_app", kAppUuid, {}, std::move(entry)};
}

void SecureFbTest::start(std::function<int()> entry) {
    app = std::make_unique<trusty_sim::App>(spec(std::move(entry)));
    // A failed ASSERT leaves only this function; the calling test carries on.
    ASSERT_TRUE(app->wait_idle());
    ASSERT_EQ(nwd.connect(), 0);
    settle();
}

void SecureFbTest::settle() {
    if (nwd.process() != nullptr) {
        // Both are waited on together, because either can hand the other new work.
        trusty_sim::wait_idle({app->process(), nwd.process()});
    } else {
        app->wait_idle();
    }
}

handle_t SecureFbTest::open(uint32_t display) {
    handle_t chan = client->connect(sfc::port_name(display));
    if (chan < 0) {
        return chan;
    }
    settle();
    // A refusal shows as a hang-up after a successful connect, hence the settle first. This
    // channel never enters chans, so teardown won't close it again.
    if (sfc::hung_up(*client, chan)) {
        client->close(chan);
        return ERR_CHANNEL_CLOSED;
    }
    chans.push_back(chan);
    return chan;
}

void SecureFbTest::close(handle_t chan) {
    // Forgotten first, so that teardown does not close it twice.
    std::erase(chans, chan);
    client->close(chan);
    settle();
}

sfc::Buffers SecureFbTest::get_fbs(handle_t chan, bool keep_handles) {
    sfc::Buffers b = sfc::get_fbs(*client, chan);
    EXPECT_GE(b.rc, 0);
    settle();
    if (!keep_handles) {
        for (handle_t h : b.handles) {
            client->close(h);
        }
        b.handles.clear();
    }
    return b;
}

int32_t SecureFbTest::display(handle_t chan, uint32_t buffer_id) {
    sfc::Reply r = sfc::display_fb(*client, chan, buffer_id);
    EXPECT_GE(r.rc, 0);
    settle();
    return r.status;
}

int32_t SecureFbTest::release(handle_t chan) {
    sfc::Reply r = sfc::release(*client, chan);
    EXPECT_GE(r.rc, 0);
    settle();
    return r.status;
}

uint32_t *SecureFbTest::map(handle_t mem, size_t size) {
    // Runs as the client, which holds the handle.
    void *va = client->run([&] { return trusty::mmap(nullptr, size, PROT_READ | PROT_WRITE, 0, mem, 0); });
    return va == MAP_FAILED ? nullptr : static_cast<uint32_t *>(va);
}

void SecureFbTest::unmap(uint32_t *addr, size_t size) {
    client->run([&] { return trusty::munmap(addr, size); });
}

void SecureFbTest::fail(trusty_sim::Fault f) {
    f.caller = kAppUuid;
    trusty_sim::inject(f);
}

size_t SecureFbTest::logged(const std::string &needle) const {
    size_t n = 0;
    for (const std::string &line : app->log_lines()) {
        // Adds at most one per line, however often the needle occurs in it.
        n += line.find(needle) != std::string::npos;
    }
    return n;
}

size_t SecureFbTest::smc_calls(uint64_t function_id) const {
    size_t n = 0;
    for (const ks::Request &r : ks::requests(ks::Service::smc)) {
        uint64_t fid = 0;
        // A request too short for an id counts as id 0.
        if (r.data.size() >= sizeof(fid)) {
            std::memcpy(&fid, r.data.data(), sizeof(fid));
        }
        n += fid == function_id;
    }
    return n;
}

Arm hand_out(NwDisplayDriver::BufferAttrs attrs) {
    // Captured by value, since the step runs after this call has returned.
    return [attrs](SecureFbTest &t) { t.nwd.hand_out(attrs); };
}
