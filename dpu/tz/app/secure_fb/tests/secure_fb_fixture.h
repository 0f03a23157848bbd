// secure_display_app on the simulated device beside the normal-world display driver model, with
// a scripted display driver and a permitted client application.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <display_hw/smc_display_model.h>
#include <nw_display_driver/nw_display_driver.h>
#include <secure_fb_client/secure_fb_client.h>
#include <trusty_sim/faults.h>
#include <trusty_sim/kernel.h>
#include <trusty_sim/kernel_services.h>

#include "fake_secure_dpu_drv.h"

// The application's main, renamed for the host.
int secure_display_app_main();
// The same application serving display 0 only, whose contexts have handed out every buffer id
// but the last before their counter wraps.
int secure_display_app_near_wrap_main();

namespace sfc = secure_fb_client;
namespace ks = trusty_sim::kservices;
using testing::ElementsAre;
using trusty_sim::NwDisplayDriver;
using trusty_sim::Op;

// Configuration flag 5: display 0's width and height, then display 1's.
uint64_t resolution(uint16_t w0, uint16_t h0, uint16_t w1, uint16_t h1);
std::vector<uint8_t> le32(uint32_t v);

constexpr uint64_t kSmcTuiProtect = 0x82002120;
constexpr uint64_t kSmcTuiUnprotect = 0x82002121;

// Flag 5 for a 1080 x 2340 display 0 and a display 1 whose client sees 2400 x 1080.
class SecureFbTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    void prepare();  // a fresh device with the flags and the client, nothing started
    // The application, or another entry in its place.
    trusty_sim::AppSpec spec(std::function<int()> entry = secure_display_app_main) const;
    // Boots the application and connects the normal-world driver.
    void start(std::function<int()> entry = secure_display_app_main);
    // Until the application and the driver have nothing more to do.
    void settle();

    // The permitted client connects to the display's port: the channel, the connect's code, or
    // ERR_CHANNEL_CLOSED when the application refused the connection.
    handle_t open(uint32_t display);
    void close(handle_t chan);
    // Each request returns once the application and the driver have settled. The reply's
    // handles are closed unless kept.
    sfc::Buffers get_fbs(handle_t chan, bool keep_handles = false);
    int32_t display(handle_t chan, uint32_t buffer_id);  // the status of a whole reply
    int32_t release(handle_t chan);
    // The client's view of the memory behind a handle it holds.
    uint32_t *map(handle_t mem, size_t size);
    void unmap(uint32_t *addr, size_t size);

    // Faults of the application's own calls.
    void fail(trusty_sim::Fault f);
    size_t logged(const std::string &needle) const;  // lines of the application's log holding it
    size_t app_handles() const { return trusty_sim::handle_count(app->process()); }
    size_t app_mappings() const { return trusty_sim::mapping_count(app->process()); }
    // Secure monitor calls of that function id so far.
    size_t smc_calls(uint64_t function_id) const;

    static const uuid_t kAppUuid;
    std::unique_ptr<trusty_sim::App> app;
    NwDisplayDriver nwd;
    std::optional<display_hw::SmcDisplayModel> smc;  // the secure monitor's display calls
    std::optional<trusty_sim::Peer> client;
    std::vector<handle_t> chans;
};

// Steps that arm a fault before the request under test.
using Arm = std::function<void(SecureFbTest &)>;
// The driver's next buffer comes with these attributes.
Arm hand_out(NwDisplayDriver::BufferAttrs attrs);

// The same, with nothing started.
class SecureFbStartTest : public SecureFbTest {
protected:
    void SetUp() override;
};
