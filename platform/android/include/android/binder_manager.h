#pragma once
// The service manager: binders published under instance names.

#include <android/binder_ibinder.h>
#include <android/binder_status.h>

#ifdef __cplusplus
extern "C" {
#endif

// Returns a new strong reference, or null when no service has that name.
AIBinder *AServiceManager_getService(const char *instance);
binder_status_t AServiceManager_addService(AIBinder *binder, const char *instance);

#ifdef __cplusplus
}
#endif
