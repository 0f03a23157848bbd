// The one accessor pair through which trusted applications touch device registers.
// On the device a volatile 32-bit access; on the host the access reaches the model that owns
// the physical address behind the mapping.
#pragma once

#include <stdint.h>

uint32_t mmio_read_32(const volatile void *addr);
void mmio_write_32(volatile void *addr, uint32_t value);
