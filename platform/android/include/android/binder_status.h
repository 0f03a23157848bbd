#pragma once
// Status objects of binder calls: an exception code, a service-specific code and a message.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t binder_status_t;
typedef int32_t binder_exception_t;

enum {
    STATUS_OK = 0,
    STATUS_NAME_NOT_FOUND = -2,
    STATUS_BAD_VALUE = -22,
    STATUS_ALREADY_EXISTS = -17,
};

enum {
    EX_NONE = 0,
    EX_SERVICE_SPECIFIC = -8,
};

typedef struct AStatus AStatus;

AStatus *AStatus_newOk(void);
AStatus *AStatus_fromServiceSpecificErrorWithMessage(int32_t serviceSpecific, const char *message);
bool AStatus_isOk(const AStatus *status);
// The text is the caller's until handed to AStatus_deleteDescription. A null status has one too.
const char *AStatus_getDescription(const AStatus *status);
void AStatus_deleteDescription(const char *description);
void AStatus_delete(AStatus *status);

#ifdef __cplusplus
}
#endif
