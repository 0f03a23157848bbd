#pragma once
// The binder client of the UWB HAL: opens the first chip and relays the serial line's packets to it.

#include <aidl/android/hardware/uwb/IUwb.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "transport_serial.h"
#include "uwb_callback.h"

class HalClient {
public:
    explicit HalClient(TransportSerial *transport) : transport_(transport) {}

    bool open();
    bool close();
    bool connectToHal();
    bool openChip();
    bool closeChip();
    // Returns only when waiting on the line fails.
    void loop();
    int32_t sendUciMessage(const std::vector<uint8_t> &packet);

private:
    // Reads a packet and passes it on, then every whole packet that read left buffered.
    bool relayFromLine(std::vector<uint8_t> *packet);

    std::shared_ptr<aidl::android::hardware::uwb::IUwb> uwb_;
    std::shared_ptr<aidl::android::hardware::uwb::IUwbChip> chip_;
    std::shared_ptr<UwbCallback> callback_;
    TransportSerial *transport_ = nullptr;
};
