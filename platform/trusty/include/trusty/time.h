// Sleep and clock calls of the Trusty kernel, at global scope for trusted-application sources.
#pragma once

#include "trusty_sim/api.h"

using trusty::trusty_gettime;
using trusty::trusty_nanosleep;
