/*
 * Checks that fuse bits can only go from 0 to 1 and that a file-backed array keeps them. The file
 * tests compare two views: what the array reports and what a separate stream finds on disk. One
 * test drives the array through an OtpController to tie the done status to the moment the bit
 * reaches the file. The last tests cover files that open_file must refuse.
 */
#include "fuse_hw/fuse_array.h"
#include "fuse_hw/otp_controller.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fuse_hw {
namespace {

// Gives each test its own path, built from the test name and the process id, so that parallel runs
// don't share a file. Removing it before the test as well means a file left by a crashed run can't
// preset bits.
class FuseHwArrayFile : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = ::testing::TempDir() + "fuse_array_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                "_" + std::to_string(getpid()) + ".bin";
        std::remove(path_.c_str());
    }
    void TearDown() override { std::remove(path_.c_str()); }

    // Opens the file anew on each call, so it sees what has reached the file and not what the
    // array holds in memory.
    uint8_t file_byte(uint32_t offset) {
        std::ifstream in(path_, std::ios::binary);
        in.seekg(offset);
        return static_cast<uint8_t>(in.get());
    }

    std::string path_;
};

TEST(FuseHwArray, FreshPartIsAllZeroAndBitsOnlySet) {
    FuseArray a;
    for (uint32_t w = 0; w < FuseArray::kBits / 32; ++w)
        ASSERT_EQ(a.word(w), 0u);
    EXPECT_TRUE(a.program(33));
    EXPECT_TRUE(a.program(63));
    EXPECT_TRUE(a.program(33));  // already set: stays set
    // Bits 33 and 63 are bits 1 and 31 of word 1: 0x2 + 0x80000000.
    EXPECT_EQ(a.word(1), 0x80000002u);
    EXPECT_TRUE(a.bit(33));
    EXPECT_FALSE(a.bit(32));
    EXPECT_FALSE(a.program(FuseArray::kBits));
    EXPECT_FALSE(a.bit(FuseArray::kBits));
    // One word past the end reads as 0, as an erased word would.
    EXPECT_EQ(a.word(FuseArray::kBits / 32), 0u);
}

TEST_F(FuseHwArrayFile, KeepsProgrammedBitsAcrossRuns) {
    std::string error;
    {
        auto a = FuseArray::open_file(path_, &error);
        ASSERT_NE(a, nullptr) << error;
        EXPECT_EQ(a->word(0), 0u);
        ASSERT_TRUE(a->program(5));
        ASSERT_TRUE(a->program(0x7FFF));
    }
    auto b = FuseArray::open_file(path_, &error);
    ASSERT_NE(b, nullptr) << error;
    EXPECT_TRUE(b->bit(5));
    EXPECT_TRUE(b->bit(0x7FFF));
    EXPECT_EQ(b->word(0), 1u << 5);
}

TEST_F(FuseHwArrayFile, WritesThroughBeforeTheBitCounts) {
    std::string error;
    auto a = FuseArray::open_file(path_, &error);
    ASSERT_NE(a, nullptr) << error;
    ASSERT_TRUE(a->program(8 * 100 + 3));
    // Read the file while the array is still open: nothing may wait for a flush or a close.
    std::ifstream in(path_, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), FuseArray::kBytes);
    // Bit 803 lies in byte 100 (803 / 8) at position 3 (803 % 8).
    EXPECT_EQ(static_cast<uint8_t>(bytes[100]), 1u << 3);
}

TEST_F(FuseHwArrayFile, ProgramIsDoneOnlyOnceTheBitIsInTheFile) {
    constexpr uint64_t kBase = 0x10C00000;
    std::string error;
    for (uint32_t bit : {8 * 700 + 5, 8 * 700 + 6}) {  // one run each, the same byte
        SCOPED_TRACE(bit);
        auto a = FuseArray::open_file(path_, &error);
        ASSERT_NE(a, nullptr) << error;
        OtpController ctl(*a, kBase);
        ctl.write32(kBase + reg::kAddress, bit | kProgramAddressFlag);
        ctl.write32(kBase + reg::kCommand, static_cast<uint32_t>(Command::program));
        uint32_t status = 0;
        for (int i = 0; i < 100 && !(status & status::kProgramDone); ++i) {
            // Checked before each status read, so the bit must still be absent just before the
            // read that reports it done.
            EXPECT_FALSE((file_byte(bit / 8) >> (bit % 8)) & 1u) << "in the file before it is done";
            status = ctl.read32(kBase + reg::kStatus);
        }
        ASSERT_EQ(status, status::kProgramDone);
        EXPECT_TRUE((file_byte(bit / 8) >> (bit % 8)) & 1u);
    }
    // Neither run cleared what the other programmed.
    auto a = FuseArray::open_file(path_, &error);
    ASSERT_NE(a, nullptr) << error;
    // Bits 5 and 6 of byte 700: 0x20 + 0x40.
    EXPECT_EQ(file_byte(700), 0x60u);
    EXPECT_TRUE(a->bit(8 * 700 + 5) && a->bit(8 * 700 + 6));
}

TEST_F(FuseHwArrayFile, RefusesFileOfAnotherSize) {
    {
        std::ofstream out(path_, std::ios::binary);
        out << "short";
    }
    std::string error;
    EXPECT_EQ(FuseArray::open_file(path_, &error), nullptr);
    EXPECT_NE(error.find("5 bytes"), std::string::npos) << error;
}

TEST(FuseHwArray, RefusesUnopenableFile) {
    std::string error;
    EXPECT_EQ(FuseArray::open_file("/nonexistent-dir/fuses.bin", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace fuse_hw
