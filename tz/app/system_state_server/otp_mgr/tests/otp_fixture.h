// Runs fuse manager code as a trusted application whose manifest holds the fuse windows, against
// a fresh simulated fuse controller, with otp_sfr and ap_sram mapped as the service set-up maps
// them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dev/otp_hw.h"
#include "fuse_hw/fuse_hw.h"
#include "otp_mgr_core.h"
#include "trusty_sim/api.h"
#include "trusty_sim/kernel.h"

namespace otp_test {

class OtpFixture : public ::testing::Test {
protected:
    void SetUp() override {
        trusty_sim::reset();
        start_run();
    }

    void TearDown() override {
        if (hw_) {
            EXPECT_TRUE(ctl().refusals().empty()) << "a command addressed outside the array";
        }
        detach();
    }

    // A fresh run of the application on a new part: its fuses in memory, or those kept in the
    // file at array_path. Maps the windows as the service set-up does.
    void start_run(const std::string &array_path = "") {
        detach();
        if (array_path.empty()) {
            hw_ = std::make_unique<fuse_hw::FuseHw>();
        } else {
            std::string error;
            hw_ = fuse_hw::FuseHw::create(array_path, &error);
            ASSERT_NE(hw_, nullptr) << error;
        }
        app_.emplace(trusty_sim::Peer::trusted_app(trusty_sim::parse_uuid("5f0b1c2d-3e4f-4a5b-8c6d-7e8f90a1b2c3"),
                                                   fuse_hw::io_manifest(), "otp-test"));
        scope_.emplace(app_->process());
        otp_sfr =
            trusty::mmap(nullptr, 0x10000, MMAP_FLAG_PROT_READ | MMAP_FLAG_PROT_WRITE, MMAP_FLAG_IO_HANDLE, 23, 0);
        ap_sram =
            trusty::mmap(nullptr, 0x10000, MMAP_FLAG_PROT_READ | MMAP_FLAG_PROT_WRITE, MMAP_FLAG_IO_HANDLE, 24, 0);
        ASSERT_NE(otp_sfr, reinterpret_cast<void *>(-1));
        ASSERT_NE(ap_sram, reinterpret_cast<void *>(-1));
        global_lock_programmed = false;
        otp_dev = &otp_hw;
    }

    void detach() {
        otp_sfr = nullptr;
        ap_sram = nullptr;
        otp_dev = nullptr;
        scope_.reset();
        app_.reset();
        hw_.reset();
    }

    fuse_hw::OtpController &ctl() { return hw_->controller(); }
    fuse_hw::FuseArray &array() { return hw_->array(); }
    fuse_hw::Sram &sram() { return hw_->sram(); }
    std::vector<std::string> log() const { return app_->log_lines(); }
    // Whether a log line reads exactly "<tag>: <source line>: <message>".
    bool logged_line(const std::string &tag, const std::string &message) const {
        auto lines = log();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) {
            if (l.rfind(tag + ": ", 0) != 0)
                return false;
            size_t digits = tag.size() + 2, end = digits;
            while (end < l.size() && l[end] >= '0' && l[end] <= '9')
                ++end;
            return end > digits && l.compare(end, std::string::npos, ": " + message) == 0;
        });
    }

    // Sets fuse bits as a part would come from the factory: without going through the controller.
    void burn(std::initializer_list<uint32_t> bits) {
        for (uint32_t b : bits)
            ASSERT_TRUE(array().program(b));
    }
    void burn_word(uint32_t addr, uint32_t value) {
        for (uint32_t i = 0; i < 32; ++i) {
            if ((value >> i) & 1u) {
                ASSERT_TRUE(array().program(addr + i));
            }
        }
    }
    uint32_t word_at(uint32_t addr) { return array().word(addr / 32); }

    std::unique_ptr<fuse_hw::FuseHw> hw_;
    std::optional<trusty_sim::Peer> app_;
    std::optional<trusty_sim::Peer::Scope> scope_;
};

}  // namespace otp_test
