// The simulated fuse hardware of system_state_app's SoC, attached to the simulated physical
// address space for as long as the object lives:
//
//   id 23  fuse controller registers  kOtpSfrPhys,           0x10000 bytes, read-write
//   id 20  fuses1 (read-only view)    kOtpSfrPhys + 0x1000,  0x1000 bytes
//   id 21  fuses2 (read-only view)    kOtpSfrPhys + 0xF000,  0x1000 bytes
//   id 24  application processor SRAM kApSramPhys,           0x10000 bytes, read-write
//   id 22  boot ROM data record       kApSramPhys,           0x1000 bytes, read-only
//
// The two fuse windows are pages of the controller's window (its fuse shadows and status words)
// and the ROM's record lies in the SRAM's first page, so what one window shows the others agree
// with. A manifest maps these ids to these ranges.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuse_hw/fuse_array.h"
#include "fuse_hw/otp_controller.h"
#include "fuse_hw/sram.h"
#include "trusty_sim/kernel.h"

namespace fuse_hw {

constexpr uint64_t kOtpSfrPhys = 0x10C00000;
constexpr uint64_t kApSramPhys = 0x02020000;
constexpr uint32_t kApSramSize = 0x10000;

struct IoWindow {
    uint32_t id;
    uint64_t phys;
    uint64_t size;
};

constexpr IoWindow kFuses1Window{20, kOtpSfrPhys + 0x1000, 0x1000};
constexpr IoWindow kFuses2Window{21, kOtpSfrPhys + 0xF000, 0x1000};
constexpr IoWindow kRomHeapWindow{22, kApSramPhys, 0x1000};
constexpr IoWindow kOtpSfrWindow{23, kOtpSfrPhys, OtpController::kWindowSize};
constexpr IoWindow kApSramWindow{24, kApSramPhys, kApSramSize};
constexpr IoWindow kIoWindows[] = {kFuses1Window, kFuses2Window, kRomHeapWindow, kOtpSfrWindow, kApSramWindow};

// The manifest rows of every window.
std::vector<trusty_sim::IoRegion> io_manifest();

class FuseHw {
public:
    // A fresh part whose fuses live in memory only.
    FuseHw();
    // Fuses kept in the file at array_path (see FuseArray::open_file); nullptr and a reason in
    // *error when the file cannot be used.
    static std::unique_ptr<FuseHw> create(const std::string &array_path, std::string *error);
    ~FuseHw();
    FuseHw(const FuseHw &) = delete;
    FuseHw &operator=(const FuseHw &) = delete;

    FuseArray &array() { return *array_; }
    OtpController &controller() { return controller_; }
    Sram &sram() { return sram_; }

private:
    explicit FuseHw(std::unique_ptr<FuseArray> array);

    std::unique_ptr<FuseArray> array_;
    OtpController controller_;
    Sram sram_;
};

}  // namespace fuse_hw
