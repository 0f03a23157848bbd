// Register model of the SoC's fuse controller window (0x10000 bytes). It runs the wake, read,
// program and sleep commands against a FuseArray, reports them in the write-one-to-clear status
// register, reloads the anti-rollback counter registers on request and serves the controller's
// other registers (fuse shadows, lock and condition status) as values a test sets.
//
// A command completes at the status read that follows `latency` status reads after it was
// issued; a counter reload likewise on reads of its register. Completion is counted in reads, not
// in time, because the product polls without sleeping.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "fuse_hw/fuse_array.h"
#include "trusty_sim/hw_model.h"

namespace fuse_hw {

enum class Command : uint32_t { idle = 0, wake = 1, read = 2, program = 4, sleep = 8 };

namespace reg {
constexpr uint32_t kState = 0x100;
constexpr uint32_t kReadDataA = 0x108;
constexpr uint32_t kReadDataB = 0x10C;
constexpr uint32_t kCommand = 0x110;
constexpr uint32_t kReload = 0x114;
constexpr uint32_t kAddress = 0x118;
constexpr uint32_t kStatus = 0x11C;
constexpr uint32_t kSecureCounter = 0x6000;
constexpr uint32_t kNonSecureCounter = 0x8000;  // seven registers
constexpr uint32_t kLockStatus = 0xB008;
}  // namespace reg

namespace status {
constexpr uint32_t kWoken = 1u << 0;
constexpr uint32_t kReadDone = 1u << 1;
constexpr uint32_t kProgramDone = 1u << 2;
constexpr uint32_t kAsleep = 1u << 3;
constexpr uint32_t kWriteFailed = 1u << 5;
constexpr uint32_t kLockWriteFailed = 1u << 6;
constexpr uint32_t kSecureFailed = 1u << 7;
constexpr uint32_t kWriteLocked = 1u << 8;
constexpr uint32_t kErrors = kWriteFailed | kLockWriteFailed | kSecureFailed | kWriteLocked;
// As a fault's status: the command never completes.
constexpr uint32_t kNeverCompletes = 0;
}  // namespace status

constexpr uint32_t kReloadRequest = 1u << 13;
constexpr uint32_t kProgramAddressFlag = 1u << 31;
constexpr unsigned kAlways = ~0u;

// A command the controller refused because of its address register.
struct Refusal {
    Command command;
    uint32_t address;  // the address register as written
};

class OtpController : public trusty_sim::RegisterModel {
public:
    static constexpr uint64_t kWindowSize = 0x10000;

    // Powers on: loads the counter registers from the array.
    OtpController(FuseArray &array, uint64_t phys_base);

    uint32_t read32(uint64_t phys) override;
    void write32(uint64_t phys, uint32_t value) override;

    // --- test controls ---
    // Value of a register the product only reads (state, the fuse shadows such as 0x1000,
    // 0x2000.., 0x4000.., 0xB000, 0xB004, the status words 0xF008 and 0xF048, ...).
    void set_register(uint32_t offset, uint32_t value);
    // A register's value as the product would read it, without advancing anything.
    uint32_t peek(uint32_t offset) const;
    void set_latency(unsigned status_reads);
    // The next `times` commands of this kind complete with exactly these status bits
    // (kNeverCompletes: never). A faulted read loads its data only when the status says read done
    // without a secure failure; a faulted program sets its bit only when the status says program
    // done without an error bit.
    void fail_command(Command command, uint32_t status_bits, unsigned times = kAlways);
    // Every read or program of this bit address (a read: of the word at it) completes so.
    void fail_address(uint32_t bit_address, uint32_t status_bits);
    void hang_reload(bool hang);
    void clear_faults();
    // Reset of the SoC: the counter registers are loaded anew from the array.
    void power_cycle();

    // --- records ---
    // Bits whose program command completed without error, in order (also already set ones).
    const std::vector<uint32_t> &programmed() const { return programmed_; }
    const std::vector<Refusal> &refusals() const { return refusals_; }
    // Non-idle command writes in order, whatever their outcome.
    const std::vector<Command> &commands() const { return commands_; }
    unsigned commands_issued() const { return static_cast<unsigned>(commands_.size()); }
    unsigned reloads_done() const { return reloads_done_; }
    // Woken and not put back to sleep.
    bool awake() const { return awake_; }

private:
    struct Fault {
        uint32_t status;
        unsigned times;
    };
    struct Pending {
        Command command;
        uint32_t address;
        bool faulted;
        uint32_t status;  // when faulted
        unsigned reads_left;
    };

    void issue(uint32_t command);
    void complete(const Pending &op);
    // A bank's lock bits are a record the fuse manager keeps; they refuse nothing. A program
    // command fails as locked (status bit 8) only when a test's fault says so.
    uint32_t program(uint32_t bit);
    void load_counters();

    FuseArray &array_;
    uint64_t base_;
    std::map<uint32_t, uint32_t> regs_;
    uint32_t command_ = 0, address_ = 0, status_ = 0, reload_ = 0;
    uint32_t data_a_ = 0, data_b_ = 0;
    uint32_t secure_counter_ = 0;
    uint32_t non_secure_counter_[7] = {};
    unsigned latency_ = 3;
    bool has_pending_ = false;
    Pending pending_{};
    unsigned reload_reads_left_ = 0;
    bool reload_hangs_ = false;
    std::map<Command, Fault> command_faults_;
    std::map<uint32_t, uint32_t> address_faults_;
    std::vector<uint32_t> programmed_;
    std::vector<Refusal> refusals_;
    std::vector<Command> commands_;
    unsigned reloads_done_ = 0;
    bool awake_ = false;
};

// Fuse bank of a bit address and the read data register that returns its words.
constexpr uint32_t bank_of(uint32_t bit) { return bit / 1024; }
bool reads_through_data_a(uint32_t bank);

}  // namespace fuse_hw
