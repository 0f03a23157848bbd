// Status objects and their descriptions.
#include <android/binder_status.h>

#include <cstdlib>
#include <cstring>
#include <string>

struct AStatus {
    binder_exception_t exception = EX_NONE;
    int32_t service_specific = 0;
    std::string message;
};

AStatus *AStatus_newOk(void) { return new AStatus(); }

AStatus *AStatus_fromServiceSpecificErrorWithMessage(int32_t serviceSpecific, const char *message) {
    // A null message becomes an empty one, since a std::string cannot be built from a null
    // pointer.
    return new AStatus{EX_SERVICE_SPECIFIC, serviceSpecific, message != nullptr ? message : ""};
}

// A null status counts as a failure.
bool AStatus_isOk(const AStatus *status) { return status != nullptr && status->exception == EX_NONE; }

const char *AStatus_getDescription(const AStatus *status) {
    std::string text;
    if (status == nullptr) {
        text = "Status(no status object)";
    } else if (status->exception == EX_NONE) {
        text = "Status(0, EX_NONE): ''";
    } else {
        // Code 5 with the message "no chip" gives "Status(-8, EX_SERVICE_SPECIFIC): '5: no chip'".
        text = "Status(" + std::to_string(status->exception) + ", EX_SERVICE_SPECIFIC): '" +
               std::to_string(status->service_specific) + ": " + status->message + "'";
    }
    // The copy outlives text and comes from malloc, which is why AStatus_deleteDescription uses
    // free and not delete.
    return strdup(text.c_str());
}

void AStatus_deleteDescription(const char *description) { free(const_cast<char *>(description)); }

void AStatus_delete(AStatus *status) { delete status; }
