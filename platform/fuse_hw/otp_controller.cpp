/*
 * Simulates the fuse controller as a small state machine driven by register accesses. A command
 * write goes to issue(), which checks the address, picks up any fault a test has set and leaves
 * one pending operation. Status reads count that operation down, and complete() then changes the
 * array, the data registers or the awake flag and adds the result to the status. The counter
 * registers are copies of fuse words, refreshed only at construction, on a finished reload or by
 * power_cycle().
 */
#include "fuse_hw/otp_controller.h"

namespace fuse_hw {

namespace {

// Word 388 starts at bit 12416, in bank 12; the seven words from 289 start at bit 9248, in bank 9.
constexpr uint32_t kSecureCounterWord = 388;
constexpr uint32_t kNonSecureCounterWord = 289;
constexpr uint32_t kGlobalLockBit0 = 7232;
constexpr uint32_t kGlobalLockBit1 = 7233;

// Banks 16 to 23 are reserved for the SoC; nothing may address them.
bool addressable(uint32_t bit) { return bit < FuseArray::kBits && !(bit >= 0x4000 && bit < 0x6000); }

}  // namespace

// Banks not listed return their words through data register B. A read changes only its own bank's
// register, and the other keeps its last word.
bool reads_through_data_a(uint32_t bank) {
    switch (bank) {
    case 1:
    case 2:
    case 7:
    case 9:
    case 11:
    case 12:
    case 31:
        return true;
    default:
        return false;
    }
}

OtpController::OtpController(FuseArray &array, uint64_t phys_base) : array_(array), base_(phys_base) {
    load_counters();
}

// Programming a counter fuse does not show in these registers until this runs again.
void OtpController::load_counters() {
    secure_counter_ = array_.word(kSecureCounterWord);
    for (uint32_t i = 0; i < 7; ++i)
        non_secure_counter_[i] = array_.word(kNonSecureCounterWord + i);
}

// The data registers, values set by tests, faults, latency and records all survive. A running
// command is dropped without taking effect.
void OtpController::power_cycle() {
    has_pending_ = false;
    status_ = command_ = address_ = reload_ = 0;
    awake_ = false;
    load_counters();
}

// The registers modelled here are matched before regs_, so set_register() on one of their offsets
// has no visible effect. An offset nobody has set reads as 0.
uint32_t OtpController::peek(uint32_t offset) const {
    switch (offset) {
    case reg::kReadDataA:
        return data_a_;
    case reg::kReadDataB:
        return data_b_;
    case reg::kCommand:
        return command_;
    case reg::kReload:
        return reload_;
    case reg::kAddress:
        return address_;
    case reg::kStatus:
        return status_;
    case reg::kSecureCounter:
        return secure_counter_;
    case reg::kLockStatus:
        // Taken from the fuses at every read, so a newly programmed lock bit shows at once,
        // without a reload.
        return (array_.bit(kGlobalLockBit0) ? 1u : 0u) | (array_.bit(kGlobalLockBit1) ? 2u : 0u);
    default:
        break;
    }
    // Covers 0x8000 to 0x8018 in steps of 4; 0x8008 gives counter 2.
    if (offset >= reg::kNonSecureCounter && offset < reg::kNonSecureCounter + 28 && offset % 4 == 0) {
        return non_secure_counter_[(offset - reg::kNonSecureCounter) / 4];
    }
    auto it = regs_.find(offset);
    return it == regs_.end() ? 0 : it->second;
}

uint32_t OtpController::read32(uint64_t phys) {
    if (phys < base_ || phys - base_ >= kWindowSize)
        return 0;
    uint32_t offset = static_cast<uint32_t>(phys - base_);
    if (offset == reg::kStatus && has_pending_) {
        // With a latency of 3, three status reads count down and the fourth completes the command.
        // That fourth read already returns the new status, because peek() runs last.
        if (pending_.reads_left == 0) {
            has_pending_ = false;
            complete(pending_);
        } else {
            --pending_.reads_left;
        }
    }
    // While a reload hangs, the request bit stays set and the countdown stands still.
    if (offset == reg::kReload && (reload_ & kReloadRequest) && !reload_hangs_) {
        if (reload_reads_left_ == 0) {
            load_counters();
            reload_ &= ~kReloadRequest;
            ++reloads_done_;
        } else {
            --reload_reads_left_;
        }
    }
    return peek(offset);
}

void OtpController::write32(uint64_t phys, uint32_t value) {
    if (phys < base_ || phys - base_ >= kWindowSize)
        return;
    switch (static_cast<uint32_t>(phys - base_)) {
    case reg::kCommand:
        command_ = value;
        issue(value);
        break;
    case reg::kAddress:
        address_ = value;
        break;
    case reg::kStatus:
        // Writing ones clears those bits, and zeros leave theirs alone.
        status_ &= ~value;
        break;
    case reg::kReload:
        // The countdown starts only when the request bit goes from 0 to 1, so writing it again
        // does not restart a running reload. Writing the register without the bit cancels the
        // request.
        if ((value & kReloadRequest) && !(reload_ & kReloadRequest))
            reload_reads_left_ = latency_;
        reload_ = value;
        break;
    default:
        break;  // every other register is read-only
    }
}

void OtpController::issue(uint32_t value) {
    // A new command, idle included, abandons one still running.
    has_pending_ = false;
    if (value == static_cast<uint32_t>(Command::idle))
        return;
    Command command = static_cast<Command>(value);
    commands_.push_back(command);
    // The address is captured now, so a later write to the address register does not affect this
    // command.
    Pending op{command, address_, false, 0, latency_};
    switch (command) {
    case Command::wake:
    case Command::sleep:
        break;
    case Command::read:
        // A read must name the first bit of a word: 7232 is accepted, 7233 is refused. An address
        // with the program flag set lies beyond the array and is refused too.
        if (!addressable(address_) || address_ % 32 != 0) {
            refusals_.push_back({command, address_});
            op.faulted = true;
            op.status = status::kSecureFailed;
        }
        break;
    case Command::program:
        // Programming needs bit 31 set beside the bit address: 0x80001C41 programs bit 7233.
        if (!(address_ & kProgramAddressFlag) || !addressable(address_ & ~kProgramAddressFlag)) {
            refusals_.push_back({command, address_});
            op.faulted = true;
            op.status = status::kSecureFailed;
        }
        break;
    default:
        return;  // not a command: the controller does nothing
    }
    // A refusal comes before a command fault, and a command fault before an address fault. A
    // refused command therefore uses up none of a fault's count, while a command abandoned later
    // has already used one.
    if (!op.faulted) {
        auto cf = command_faults_.find(command);
        if (cf != command_faults_.end() && cf->second.times > 0) {
            op.faulted = true;
            op.status = cf->second.status;
            if (cf->second.times != kAlways && --cf->second.times == 0)
                command_faults_.erase(cf);
        }
    }
    if (!op.faulted && (command == Command::read || command == Command::program)) {
        // The program flag is stripped, so one entry serves reads and programs alike. A read
        // matches only an entry for the first bit of its word.
        auto af = address_faults_.find(address_ & ~kProgramAddressFlag);
        if (af != address_faults_.end()) {
            op.faulted = true;
            op.status = af->second;
        }
    }
    // Nothing is left pending, so status reads go on returning the old bits.
    if (op.faulted && op.status == status::kNeverCompletes)
        return;
    pending_ = op;
    has_pending_ = true;
}

void OtpController::complete(const Pending &op) {
    uint32_t bit = op.address & ~kProgramAddressFlag;
    uint32_t result = op.status;
    switch (op.command) {
    case Command::wake:
        if (!op.faulted)
            result = status::kWoken;
        // Judged by the reported bits, so a faulted wake whose status includes the woken bit still
        // wakes the controller.
        if (result & status::kWoken)
            awake_ = true;
        break;
    case Command::sleep:
        if (!op.faulted)
            result = status::kAsleep;
        if (result & status::kAsleep)
            awake_ = false;
        break;
    case Command::read:
        if (!op.faulted)
            result = status::kReadDone;
        // On a secure failure the data register keeps its earlier word. Refused reads carry that
        // bit and so never reach the array.
        if ((result & status::kReadDone) && !(result & status::kSecureFailed)) {
            (reads_through_data_a(bank_of(bit)) ? data_a_ : data_b_) = array_.word(bit / 32);
        }
        break;
    case Command::program:
        if (!op.faulted) {
            result = program(bit);
        } else if ((result & status::kProgramDone) && !(result & status::kErrors)) {
            program(bit);
        }
        break;
    default:
        break;
    }
    // Results are added to bits not yet cleared, so a done bit left from an earlier command looks
    // the same as a new one.
    status_ |= result;
}

uint32_t OtpController::program(uint32_t bit) {
    if (!array_.program(bit))
        return status::kWriteFailed;
    programmed_.push_back(bit);
    return status::kProgramDone;
}

void OtpController::set_register(uint32_t offset, uint32_t value) { regs_[offset] = value; }

void OtpController::set_latency(unsigned status_reads) { latency_ = status_reads; }

// A count of 0 leaves an existing fault in place; any other count replaces it.
void OtpController::fail_command(Command command, uint32_t status_bits, unsigned times) {
    if (times == 0)
        return;
    command_faults_[command] = Fault{status_bits, times};
}

void OtpController::fail_address(uint32_t bit_address, uint32_t status_bits) {
    address_faults_[bit_address] = status_bits;
}

void OtpController::hang_reload(bool hang) { reload_hangs_ = hang; }

// A command already issued keeps the fault it picked up. Latency and register values set by tests
// stay as well.
void OtpController::clear_faults() {
    command_faults_.clear();
    address_faults_.clear();
    reload_hangs_ = false;
}

}  // namespace fuse_hw
