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

// Each failure of a buffer request gives the client its code, and whatever was taken goes back
// at the release.
struct BufferCase {
    const char *name;
    Arm arm;
    int32_t status;
    const char *message;
};

void PrintTo(const BufferCase &c, std::ostream *os) { *os << c.name; }

class BufferFailureTest : public SecureFbTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(BufferFailureTest, GivesItsCodeAndLeavesNothingBehind) {
    const BufferCase &c = GetParam();
    size_t handles = app_handles();
    size_t mappings = app_mappings();
    handle_t chan = open(0);
    ASSERT_GT(chan, 0);
    c.arm(*this);
    EXPECT_EQ(get_fbs(chan).status, c.status);
    EXPECT_EQ(logged(c.message), 1u);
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
};

INSTANTIATE_TEST_SUITE_P(Steps, BufferFailureTest, ::testing::ValuesIn(kBufferCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
