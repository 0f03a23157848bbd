#pragma once
// The process's binder thread pool: the threads on which incoming calls (callbacks) run.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Only before the pool is started; false afterwards.
bool ABinderProcess_setThreadPoolMaxThreadCount(uint32_t numThreads);
void ABinderProcess_startThreadPool(void);

#ifdef __cplusplus
}
#endif
