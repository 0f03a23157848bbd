#pragma once
// The callback registered with the chip: every UCI message from the HAL goes to the serial line.

#include <aidl/android/hardware/uwb/BnUwbClientCallback.h>

#include "line_writer.h"
#include "transport_serial.h"

class UwbCallback : public aidl::android::hardware::uwb::BnUwbClientCallback {
public:
    explicit UwbCallback(TransportSerial *transport) : writer_(transport) {}

    ndk::ScopedAStatus onUciMessage(const std::vector<uint8_t> &data) override;
    ndk::ScopedAStatus onHalEvent(aidl::android::hardware::uwb::UwbEvent event,
                                  aidl::android::hardware::uwb::UwbStatus status) override;

    // Returns once every message handed over so far is written; later ones are written at once,
    // on the caller's thread. Before the line closes, since the writer's thread would outlive it.
    void finishWrites() { writer_.stop(); }

private:
    // Holds the line; the only writer of it while the callback is registered.
    LineWriter writer_;
};
