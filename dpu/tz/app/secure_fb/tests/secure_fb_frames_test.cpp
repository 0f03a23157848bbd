// Display requests: which buffer may be shown, the driver's result, and display 1's turn.
#include "secure_fb_fixture.h"

namespace {

using Request = NwDisplayDriver::Request;

// Buffer ids start at 1, so with buffer 1 current, the initial 0, the next id 2 and the largest
// value must all be turned away before the driver sees a frame.
TEST_F(SecureFbTest, OnlyTheCurrentBufferReachesTheDriver) {
    handle_t chan = open(0);
    ASSERT_GT(chan, 0);
    EXPECT_EQ(display(chan, 0), -4);  // no buffer yet, although 0 is the initial id
    ASSERT_EQ(get_fbs(chan).status, 0);
    for (uint32_t id : {0u, 2u, 0xFFFFFFFFu}) {
        EXPECT_EQ(display(chan, id), -4) << id;
    }
    EXPECT_TRUE(fake_drv::calls().frames.empty());
    // The fault hits one call. The right buffer fails with -7 without reaching the driver, and the
    // same request then succeeds, so a failed display does not cost the client its buffer.
    fail({.op = Op::prepare_dma});
    EXPECT_EQ(display(chan, 1), -7);
    EXPECT_TRUE(fake_drv::calls().frames.empty());
    EXPECT_EQ(display(chan, 1), 0);
    EXPECT_EQ(fake_drv::calls().frames.size(), 1u);
}

TEST_F(SecureFbTest, DriverResultBecomesTheClientsStatus) {
    const struct {
        int driver;
        // A positive driver result becomes -10000 whatever its value, while a negative one has
        // 10000 subtracted: -5 gives -10005 and -9999 gives -19999. At -10000 the subtraction no
        // longer applies and the value comes back as it is.
        int32_t client;
    } cases[] = {{0, 0}, {2, -10000}, {5, -10000}, {6, -10000}, {-5, -10005}, {-9999, -19999}, {-10000, -10000}};
    handle_t chan = open(0);
    ASSERT_GT(chan, 0);
    ASSERT_EQ(get_fbs(chan).status, 0);
    for (const auto &c : cases) {
        fake_drv::set_display_result(c.driver);
        EXPECT_EQ(display(chan, 1), c.client) << c.driver;
    }
    // The log carries the driver's raw result, 5, which the client's -10000 no longer tells.
    EXPECT_EQ(logged("tui_dpu_display_next failed (5), idx(0)"), 1u);
}

TEST_F(SecureFbTest, Display1FrameIsTurnedAQuarterClockwise) {
    ks::set_flag(5, resolution(1080, 2340, 3, 2));
    // Display 0's client opens the period that display 1 needs; its channel stays open until
    // TearDown.
    ASSERT_GT(open(0), 0);
    handle_t chan = open(1);
    ASSERT_GT(chan, 0);
    sfc::Buffers b = get_fbs(chan, true);
    ASSERT_EQ(b.status, 0);
    const secure_fb_desc &d = b.fbs.at(0);
    EXPECT_EQ(d.width, 3u);
    EXPECT_EQ(d.height, 2u);
    EXPECT_EQ(d.line_stride, 12u);
    uint32_t *pixels = map(b.handles.at(0), d.size);
    ASSERT_NE(pixels, nullptr);
    const uint32_t a = 0xA, bb = 0xB, c = 0xC, dd = 0xD, e = 0xE, f = 0xF;
    const uint32_t image[] = {a,  bb, c,   // line 0
                              dd, e,  f};  // line 1
    std::copy(std::begin(image), std::end(image), pixels);
    ASSERT_EQ(display(chan, 1), 0);
    // 2 wide, 3 high: pixel (x, y) at line x, column 1 - y.
    EXPECT_THAT(std::vector<uint32_t>(pixels, pixels + 6), ElementsAre(dd, a, e, bb, f, c));
    ASSERT_EQ(fake_drv::calls().frames.size(), 1u);
    EXPECT_EQ(fake_drv::calls().frames[0].display, 1u);
    EXPECT_EQ(nwd.live_buffers(), 1u);  // the temporary buffer went back
    unmap(pixels, d.size);
}

TEST_F(SecureFbTest, Display1ShowsNothingOutsideTheSecureDisplayPeriod) {
    ks::set_flag(5, resolution(1080, 2340, 64, 32));
    handle_t chan1 = open(1);
    ASSERT_GT(chan1, 0);
    ASSERT_EQ(get_fbs(chan1).status, 0);
    // The buffer is valid, so this is not the -4 of a wrong id: the missing period alone stops the
    // frame.
    EXPECT_EQ(display(chan1, 1), -10000);
    EXPECT_EQ(logged("No secure display period for display 1"), 1u);

    handle_t chan0 = open(0);
    ASSERT_GT(chan0, 0);
    EXPECT_EQ(display(chan1, 1), 0);
    // Releasing display 0 shuts display 1 out although chan1 and its buffer remain. The single
    // frame counted below is the one shown during the period.
    EXPECT_EQ(release(chan0), 0);
    EXPECT_EQ(display(chan1, 1), -10000);
    EXPECT_EQ(fake_drv::calls().frames.size(), 1u);
}

// A run that ends while instance 0 holds the period never closes it; the next run starts
// without one.
TEST_F(SecureFbTest, Display1ShowsNothingAfterARestartDuringThePeriod) {
    ks::set_flag(5, resolution(1080, 2340, 64, 32));
    ASSERT_GT(open(0), 0);
    app->stop();
    // start without prepare keeps the same device and flags; only the application's run and the
    // driver's connection are new.
    start();
    handle_t chan1 = open(1);
    ASSERT_GT(chan1, 0);
    ASSERT_EQ(get_fbs(chan1).status, 0);
    EXPECT_EQ(display(chan1, 1), -10000);
    EXPECT_EQ(logged("No secure display period for display 1"), 1u);
    EXPECT_TRUE(fake_drv::calls().frames.empty());
}

// A failed turn gives -6, shows nothing and keeps no temporary buffer; secure pixels never go
// through memory that is not protected.
struct TurnCase {
    const char *name;
    Arm arm;
    // The failing step's own log line, expected once beside the general rotation message.
    const char *message;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const TurnCase &c, std::ostream *os) { *os << c.name; }

class TurnFailureTest : public SecureFbTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(TurnFailureTest, ShowsNothing) {
    ks::set_flag(5, resolution(1080, 2340, 64, 32));
    ASSERT_GT(open(0), 0);
    handle_t chan = open(1);
    ASSERT_GT(chan, 0);
    ASSERT_EQ(get_fbs(chan).status, 0);
    // Taken once the client's buffer is mapped, so an equal count afterwards means that the
    // temporary buffer left no mapping. The one live buffer is the client's.
    size_t mappings = app_mappings();
    // Armed only after get_fbs, which allocates, checks and maps a buffer too and would otherwise
    // meet the fault first.
    GetParam().arm(*this);
    EXPECT_EQ(display(chan, 1), -6);
    EXPECT_EQ(logged(GetParam().message), 1u);
    EXPECT_EQ(logged("Failed to rotate image"), 1u);
    EXPECT_TRUE(fake_drv::calls().frames.empty());
    EXPECT_EQ(nwd.live_buffers(), 1u);
    EXPECT_EQ(app_mappings(), mappings);
}

// An attribute with a wrong value gives rc -43, an empty one rc -1; the client sees -6 in either
// case.
const TurnCase kTurnCases[] = {
    {"AllocationRefused", [](SecureFbTest &t) { t.nwd.fail(Request::allocate); },
     "Failed to allocate buffer for rotating image"},
    {"NotSecure", hand_out({.secure = std::vector<uint8_t>{0}}), "Not secure framebuffer, rc = -43"},
    {"OtherProtectionId", hand_out({.prot_id = le32(0x15)}), "Not the expected buffer prot ID, rc = -43"},
    {"NoDeviceAddress", hand_out({.device_address = std::vector<uint8_t>{}}), "Failed to get dma_va, rc = -1"},
    {"MappingFails", [](SecureFbTest &t) { t.fail({.op = Op::mmap}); }, "Error when calling mmap()"},
};

// The row's name becomes the end of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Steps, TurnFailureTest, ::testing::ValuesIn(kTurnCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
