// The secure monitor's side of the display: the protect and unprotect calls that take the display
// pipeline from the normal world and give it back, and the display power registers behind the
// power-control call. Answers the SMC service for as long as the object lives.
//
//   0x82002120  protect                  the display is protected
//   0x82002121  unprotect                it is not
//               (either with an argument other than 0 is refused: word 0 kRefused, no change)
//   0xFFFFFF08  power control, argument 1 the register (its low 12 bits), argument 2 the request:
//               0x106 lock (the register turns on), 0x105 unlock (off), 0x100 read (bit 15 of
//               word 0 set while it is on); any other request answers all ones in word 0
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include <trusty_sim/smc_handler.h>

namespace display_hw {

class SmcDisplayModel : public trusty_sim::SmcHandler {
public:
    static constexpr uint64_t kProtect = 0x82002120;
    static constexpr uint64_t kUnprotect = 0x82002121;
    static constexpr uint64_t kPowerControl = 0xFFFFFF08;
    static constexpr uint64_t kRefused = trusty_sim::kSmcUnknown;

    SmcDisplayModel();
    ~SmcDisplayModel() override;
    SmcDisplayModel(const SmcDisplayModel &) = delete;
    SmcDisplayModel &operator=(const SmcDisplayModel &) = delete;

    trusty_sim::SmcReply call(const trusty_sim::SmcCall &call) override;

    // Every power register starts off.
    bool power_on(uint32_t reg) const;
    void set_power_on(uint32_t reg, bool on);
    // While held, lock requests for this register leave it off.
    void hold_power_off(uint32_t reg, bool hold);
    bool display_protected() const;
    // Word 0 of the replies to this function id (0 by default); a power read adds its bit 15.
    void set_result(uint64_t function_id, uint64_t word0);

private:
    mutable std::mutex m_;
    std::map<uint32_t, bool> power_;
    std::set<uint32_t> held_off_;
    std::map<uint64_t, uint64_t> results_;
    bool protected_ = false;
};

}  // namespace display_hw
