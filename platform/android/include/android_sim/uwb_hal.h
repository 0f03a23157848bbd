#pragma once
// The simulated UWB HAL service and its chips, with their test controls.
//
// A chip in Respond mode answers every UCI command packet (message type 1 in the top three bits
// of octet 0) with a response (message type 2) of the same group and opcode and the one-byte
// payload 0x00 (status OK); other packets get no answer. In Echo mode it hands every packet back
// unchanged. Answers, notifications and HAL events reach the client's callback on the process's
// binder thread pool, in the order they were produced.

#include <aidl/android/hardware/uwb/IUwb.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace uwb_sim {

using aidl::android::hardware::uwb::IUwbClientCallback;
using aidl::android::hardware::uwb::UwbEvent;
using aidl::android::hardware::uwb::UwbStatus;

enum class ChipMode { Respond, Echo };
enum class Call { GetChips, GetChip, Open, Send, Close };

// "echo" in UWB_SIM_CHIP selects Echo; anything else, or nothing, Respond.
ChipMode modeFromEnvironment();

// The answer a Respond-mode chip gives to a packet, if any.
std::optional<std::vector<uint8_t>> responseTo(const std::vector<uint8_t> &packet);

// The failures tests ask of the HAL's calls; shared by the service and its chips.
class FaultTable {
public:
    void fail(Call call, const std::string &description);
    void failWithoutStatus(Call call);
    // Empty when the call is to succeed; else the status it is to return.
    std::optional<ndk::ScopedAStatus> failure(Call call) const;

private:
    struct Fault {
        bool no_status;
        std::string description;
    };
    mutable std::mutex mutex_;
    std::map<Call, Fault> faults_;
};

class SimChip : public aidl::android::hardware::uwb::BnUwbChip {
public:
    SimChip(std::shared_ptr<const FaultTable> faults, std::string name, ChipMode mode);

    ndk::ScopedAStatus open(const std::shared_ptr<IUwbClientCallback> &in_callback) override;
    ndk::ScopedAStatus close() override;
    ndk::ScopedAStatus sendUciMessage(const std::vector<uint8_t> &in_data, int32_t *_aidl_return) override;

    const std::string &name() const { return name_; }
    void setMode(ChipMode mode);
    // A successful send reports this many bytes fewer than it was given (not below 0).
    void setWrittenShortfall(int32_t bytes);
    bool isOpen() const;
    // Only the first packets received are kept: more than any test sends, so that a long run
    // does not pile them up.
    static constexpr size_t kKeptPackets = 4096;

    // Every sendUciMessage call, failed ones included, and the packets of the successful ones.
    size_t sendCalls() const;
    std::vector<std::vector<uint8_t>> received() const;
    // True once at least count packets are received; false when the limit passes first.
    bool waitForReceived(size_t count, std::chrono::milliseconds limit) const;

    // From the HAL side: a UCI message (a notification, say) or a HAL event for the client.
    // False when the chip is not open.
    bool notify(std::vector<uint8_t> message);
    bool halEvent(UwbEvent event, UwbStatus status);

private:
    template <class Call>
    bool deliver(Call call);

    const std::shared_ptr<const FaultTable> faults_;
    const std::string name_;
    mutable std::mutex mutex_;
    mutable std::condition_variable received_cv_;
    ChipMode mode_;
    int32_t shortfall_ = 0;
    size_t send_calls_ = 0;
    size_t received_count_ = 0;
    std::vector<std::vector<uint8_t>> received_;
    std::shared_ptr<IUwbClientCallback> callback_;
    // Held while a callback runs, so that close() returns only when none is running.
    std::mutex delivery_;
};

class SimUwb : public aidl::android::hardware::uwb::BnUwb {
public:
    SimUwb(const std::vector<std::string> &chip_names, ChipMode mode);

    ndk::ScopedAStatus getChips(std::vector<std::string> *_aidl_return) override;
    ndk::ScopedAStatus getChip(const std::string &in_chipName,
                               std::shared_ptr<aidl::android::hardware::uwb::IUwbChip> *_aidl_return) override;

    std::shared_ptr<SimChip> chip(size_t index) const { return chips_.at(index); }

    // The call (of the service or of any of its chips) fails from now on: with this description
    // (a service-specific error), or without returning a status object at all.
    void fail(Call call, const std::string &description) { faults_->fail(call, description); }
    void failWithoutStatus(Call call) { faults_->failWithoutStatus(call); }

private:
    const std::shared_ptr<FaultTable> faults_ = std::make_shared<FaultTable>();
    std::vector<std::shared_ptr<SimChip>> chips_;
};

// The name the service is published under: the IUwb descriptor followed by "/default".
std::string serviceName();

// Publishes a simulated HAL with these chips (replacing any service of that name) and returns it.
std::shared_ptr<SimUwb> install(const std::vector<std::string> &chip_names = {"uwb0"},
                                ChipMode mode = ChipMode::Respond);
// Publishes an object that is not an IUwb under the service name.
void installForeignService();
// Unpublishes the service name.
void uninstall();

}  // namespace uwb_sim
