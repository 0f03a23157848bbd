// uwb_uci_bridge: relays UCI packets between a serial line and the UWB chip behind the HAL.
#include <android/log.h>
#include <cutils/properties.h>

#include <cstring>
#include <string>

#include "hal_client.h"
#include "transport_serial.h"
#include "uci_log.h"

#define DAEMON_LOG(prio, ...) UCI_LOG(uci_log::kDaemonTag, prio, __VA_ARGS__)

int main(int argc, char **argv) {
    DAEMON_LOG(ANDROID_LOG_INFO, "##### UCI DAEMON #####");

    char value[PROPERTY_VALUE_MAX];
    // The default "0" stands for an unset property and selects /dev/ttyGS2; a property set to "0"
    // does the same. A command line argument overrides both.
    property_get("ro.vendor.uwb.uci_tty", value, "0");
    std::string path = strcmp(value, "0") == 0 ? "/dev/ttyGS2" : value;
    if (argc >= 2) {
        path = argv[1];
        __android_log_print(ANDROID_LOG_WARN, uci_log::kDaemonTag, "Override path with %s", path.c_str());
    }

    TransportSerial transport(path);
    if (!transport.open()) {
        DAEMON_LOG(ANDROID_LOG_ERROR, "failed to open transport");
        return 1;
    }
    // The client keeps a plain pointer to the transport, which therefore is declared first and
    // outlives it.
    HalClient client(&transport);
    if (!client.open()) {
        DAEMON_LOG(ANDROID_LOG_ERROR, "failed to open hal client");
        return 1;
    }
    client.loop();
    // Closing the client finishes the callback's writes, so the line must still be open here.
    client.close();
    transport.close();
    return 0;
}
