#pragma once
// The callback registered with the chip: every UCI message from the HAL goes to the serial line.

#include <aidl/android/hardware/uwb/BnUwbClientCallback.h>

#include "transport_serial.h"

class UwbCallback : public aidl::android::hardware::uwb::BnUwbClientCallback {
public:
    explicit UwbCallback(TransportSerial *transport) : transport_(transport) {}

    ndk::ScopedAStatus onUciMessage(const std::vector<uint8_t> &data) override;
    ndk::ScopedAStatus onHalEvent(aidl::android::hardware::uwb::UwbEvent event,
                                  aidl::android::hardware::uwb::UwbStatus status) override;

private:
    TransportSerial *transport_;
};
