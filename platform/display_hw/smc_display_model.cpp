/*
 * Answers the protect, unprotect and power control monitor calls from a small state: one
 * protection flag, a power flag per register and a table of preset results. The constructor
 * attaches it for these three function ids and the destructor detaches it. A call starts from the
 * preset result, 0 if there is none, then changes the state or the reply. One mutex guards it all,
 * since tests can set and query the state beside the calls.
 */
#include "display_hw/smc_display_model.h"

namespace display_hw {
namespace {

constexpr uint64_t kPowerLock = 0x106;
constexpr uint64_t kPowerUnlock = 0x105;
constexpr uint64_t kPowerRead = 0x100;
constexpr uint64_t kPowerOnBit = 1u << 15;

// Keeps the low 12 bits, so a full address and its offset name one register: 0x12345084 and 0x084
// both give 0x084.
uint32_t power_register(uint64_t arg) { return static_cast<uint32_t>(arg & 0xFFF); }

}  // namespace

SmcDisplayModel::SmcDisplayModel() { trusty_sim::attach_smc_handler({kProtect, kUnprotect, kPowerControl}, this); }

SmcDisplayModel::~SmcDisplayModel() { trusty_sim::detach_smc_handler(this); }

trusty_sim::SmcReply SmcDisplayModel::call(const trusty_sim::SmcCall &call) {
    std::lock_guard lock(m_);
    auto result = results_.find(call.function_id);
    trusty_sim::SmcReply reply = {result != results_.end() ? result->second : 0, 0, 0, 0};
    // A protect or unprotect call that the monitor answers with a failure changes nothing; one
    // that carries anything in its arguments is refused.
    const bool plain = call.args == std::array<uint64_t, 3>{};
    if ((call.function_id == kProtect || call.function_id == kUnprotect) && !plain) {
        reply[0] = kRefused;
    } else if (call.function_id == kProtect) {
        // A result of 0 sets the flag; a failure leaves it as it was.
        protected_ = protected_ || reply[0] == 0;
    } else if (call.function_id == kUnprotect) {
        protected_ = protected_ && reply[0] != 0;
    } else {
        const uint32_t reg = power_register(call.args[0]);
        switch (call.args[1]) {
        case kPowerLock:
            // A held register stays off while the call still returns its usual result, so only a
            // later read reveals it.
            power_[reg] = held_off_.count(reg) == 0;
            break;
        case kPowerUnlock:
            power_[reg] = false;
            break;
        case kPowerRead:
            // Added to the preset result: with the default 0, a powered register reads 0x8000.
            reply[0] |= power_[reg] ? kPowerOnBit : 0;
            break;
        default:
            reply[0] = trusty_sim::kSmcUnknown;
            break;
        }
    }
    return reply;
}

bool SmcDisplayModel::power_on(uint32_t reg) const {
    std::lock_guard lock(m_);
    auto it = power_.find(power_register(reg));
    return it != power_.end() && it->second;
}

void SmcDisplayModel::set_power_on(uint32_t reg, bool on) {
    std::lock_guard lock(m_);
    power_[power_register(reg)] = on;
}

void SmcDisplayModel::hold_power_off(uint32_t reg, bool hold) {
    std::lock_guard lock(m_);
    if (hold) {
        held_off_.insert(power_register(reg));
        // The hold also cuts power at once. Lifting it does not bring power back; that takes
        // another lock call or set_power_on.
        power_[power_register(reg)] = false;
    } else {
        held_off_.erase(power_register(reg));
    }
}

bool SmcDisplayModel::display_protected() const {
    std::lock_guard lock(m_);
    return protected_;
}

void SmcDisplayModel::set_result(uint64_t function_id, uint64_t word0) {
    std::lock_guard lock(m_);
    results_[function_id] = word0;
}

}  // namespace display_hw
