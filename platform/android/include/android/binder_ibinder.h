#pragma once
// A reference-counted handle on a binder object.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AIBinder AIBinder;

void AIBinder_incStrong(AIBinder *binder);
void AIBinder_decStrong(AIBinder *binder);

#ifdef __cplusplus
}
#endif
