// Memory calls of the Trusty kernel (mappings, memory references, DMA), at global scope for
// trusted-application sources.
#pragma once

#include "trusty_sim/api.h"
#include "uapi/err.h"

using trusty::finish_dma;
using trusty::memref_create;
using trusty::mmap;
using trusty::munmap;
using trusty::prepare_dma;
