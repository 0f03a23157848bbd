#pragma once
// System properties.

#ifdef __cplusplus
extern "C" {
#endif

#define PROPERTY_VALUE_MAX 92

// Copies the value (or default_value when the property is unset or empty) into value, which holds
// PROPERTY_VALUE_MAX bytes; returns the length copied.
int property_get(const char *key, char *value, const char *default_value);

#ifdef __cplusplus
}
#endif
