// Buffer requests: the framebuffer's size and description, its protection checks and what a
// failure gives back.
#include "secure_fb_fixture.h"

namespace {

using Request = NwDisplayDriver::Request;

TEST_F(SecureFbTest, Display0BufferIsAProtectedFramebufferOfTheConfiguredSize) {
    handle_t chan = open(0);
    ASSERT_GT(chan, 0);
    sfc::Buffers b = get_fbs(chan, true);
    ASSERT_EQ(b.status, 0);
    ASSERT_EQ(b.fbs.size(), 1u);
    ASSERT_EQ(b.handles.size(), 1u);
    const secure_fb_desc &d = b.fbs[0];
    EXPECT_EQ(d.buffer_id, 1u);
    EXPECT_EQ(d.handle_index, 0u);
    EXPECT_EQ(d.offset, 0u);
    EXPECT_EQ(d.buffer, 0u);
    EXPECT_EQ(d.size, 10158080u);  // 1080 x 2340 x 4 rounded up to 64 KiB
    EXPECT_EQ(d.pixel_stride, 4u);
    EXPECT_EQ(d.line_stride, 4320u);
    EXPECT_EQ(d.width, 1080u);
    EXPECT_EQ(d.height, 2340u);
    EXPECT_EQ(d.pixel_format, 1u);
    EXPECT_EQ(nwd.requests().back().length, 10158080u);

    // What the client draws is what the display's DMA reads at the device address shown.
    uint32_t *pixels = map(b.handles[0], d.size);
    ASSERT_NE(pixels, nullptr);
    pixels[0] = 0x11223344;
    pixels[1080 * 2340 - 1] = 0x55667788;
    ASSERT_EQ(display(chan, 1), 0);
    ASSERT_EQ(fake_drv::calls().frames.size(), 1u);
    fake_drv::Frame frame = fake_drv::calls().frames[0];
    EXPECT_EQ(frame.display, 0u);
    const uint8_t *seen = nwd.device_memory(frame.dma_addr, d.size);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(reinterpret_cast<const uint32_t *>(seen)[0], 0x11223344u);
    EXPECT_EQ(reinterpret_cast<const uint32_t *>(seen)[1080 * 2340 - 1], 0x55667788u);
    unmap(pixels, d.size);
}

TEST_F(SecureFbTest, SizeBeyond32BitsIsRefusedBeforeAnyAllocation) {
    ks::set_flag(5, resolution(65535, 65535, 0, 0));
    handle_t chan = open(0);
    ASSERT_GT(chan, 0);
    EXPECT_EQ(get_fbs(chan).status, -6);
    EXPECT_EQ(logged("Buffer of 65535 x 65535 pixels exceeds 32 bits"), 1u);
    for (const NwDisplayDriver::Seen &s : nwd.requests()) {
        EXPECT_NE(s.request, Request::allocate);
    }
}

TEST_F(SecureFbTest, SecondBufferRequestGivesBackTheFirstBuffer) {
    handle_t chan = open(0);
    ASSERT_GT(chan, 0);
    ASSERT_EQ(get_fbs(chan).fbs.at(0).buffer_id, 1u);
    size_t handles = app_handles();
    size_t mappings = app_mappings();
    ASSERT_EQ(get_fbs(chan).fbs.at(0).buffer_id, 2u);
    EXPECT_EQ(nwd.live_buffers(), 1u);
    EXPECT_EQ(app_handles(), handles);
    EXPECT_EQ(app_mappings(), mappings);
    EXPECT_EQ(display(chan, 1), -4);
    EXPECT_EQ(display(chan, 2), 0);
}

TEST_F(SecureFbStartTest, BufferIdsPassOver0WhenTheCounterWraps) {
    start(secure_display_app_near_wrap_main);
    handle_t chan = open(0);
    ASSERT_GT(chan, 0);
    EXPECT_EQ(get_fbs(chan).fbs.at(0).buffer_id, UINT32_MAX);
    EXPECT_EQ(get_fbs(chan).fbs.at(0).buffer_id, 1u);
    EXPECT_EQ(display(chan, 1), 0);
}

// Each failure of a buffer request gives the client its code, leaves no buffer a display
// request could show, and whatever was taken goes back at the release.
struct BufferCase {
    const char *name;
    Arm arm;
    int32_t status;
    const char *message;
    uint32_t display = 0;
    uint32_t good_before = 0;  // buffer requests that succeed before the failing one
};

void PrintTo(const BufferCase &c, std::ostream *os) { *os << c.name; }

class BufferFailureTest : public SecureFbTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(BufferFailureTest, GivesItsCodeAndLeavesNothingToShowOrBehind) {
    const BufferCase &c = GetParam();
    if (c.display != 0) {
        ASSERT_GT(open(0), 0);  // the period, without which display 1 would show nothing anyway
    }
    size_t handles = app_handles();
    size_t mappings = app_mappings();
    handle_t chan = open(c.display);
    ASSERT_GT(chan, 0);
    for (uint32_t i = 0; i < c.good_before; ++i) {
        ASSERT_EQ(get_fbs(chan).status, 0);
    }
    c.arm(*this);
    EXPECT_EQ(get_fbs(chan).status, c.status);
    EXPECT_EQ(logged(c.message), 1u);

    // Neither 0, nor the last good id, nor the id this request would have given.
    size_t driver_requests = nwd.requests().size();
    for (uint32_t id = 0; id <= c.good_before + 1; ++id) {
        EXPECT_EQ(display(chan, id), -4) << id;
    }
    EXPECT_TRUE(fake_drv::calls().frames.empty());
    EXPECT_EQ(nwd.requests().size(), driver_requests);  // no buffer for a turn either

    EXPECT_EQ(release(chan), 0);
    EXPECT_EQ(nwd.live_buffers(), 0u);
    EXPECT_EQ(app_handles(), handles + 1);  // the client's channel
    EXPECT_EQ(app_mappings(), mappings);
}

Arm fail_call(Op op) {
    return [op](SecureFbTest &t) { t.fail({.op = op}); };
}

const BufferCase kBufferCases[] = {
    {"NoResolution", [](SecureFbTest &) { ks::remove_flag(5); }, -2, "Failed to get screen resolution"},
    {"AllocationRefused", [](SecureFbTest &t) { t.nwd.fail(Request::allocate); }, -6, "Failed to allocate buffer"},
    {"NotSecure", hand_out({.secure = std::vector<uint8_t>{0}}), -6, "Not secure framebuffer, rc = -43"},
    {"NoSecureAttribute", hand_out({.secure = std::vector<uint8_t>{}}), -6, "Not secure framebuffer, rc = -1"},
    {"SecureAttributeOfTwoBytes", hand_out({.secure = std::vector<uint8_t>{1, 1}}), -6,
     "Not secure framebuffer, rc = -7"},
    {"OtherProtectionId", hand_out({.prot_id = le32(0x15)}), -6, "Not the expected buffer prot ID, rc = -43"},
    {"NoProtectionId", hand_out({.prot_id = std::vector<uint8_t>{}}), -6, "Not the expected buffer prot ID, rc = -1"},
    {"NoDeviceAddress", hand_out({.device_address = std::vector<uint8_t>{}}), -6, "Failed to get dma_va, rc = -1"},
    {"DeviceAddressOfTwoBytes", hand_out({.device_address = std::vector<uint8_t>{0, 0x40}}), -6,
     "Failed to get dma_va, rc = -7"},
    {"MappingFails", fail_call(Op::mmap), -6, "Error when calling mmap()"},
    {"MemoryReferenceFails", fail_call(Op::memref_create), -6, "Failed to create memref (-1)"},
    {"CacheFlushFails", fail_call(Op::finish_dma), -7, "finish_dma failed during init (-1)"},
    // The new buffer is mapped at the smaller size: a turn of the old 2400 x 1080 frame over it
    // would run past its end.
    {"SecondRequestOfSmallerDisplay1Fails",
     [](SecureFbTest &t) {
         ks::set_flag(5, resolution(1080, 2340, 64, 32));
         t.fail({.op = Op::memref_create});
     },
     -6, "Failed to create memref (-1)", 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Steps, BufferFailureTest, ::testing::ValuesIn(kBufferCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
