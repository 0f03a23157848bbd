// IPC calls of the Trusty kernel, at global scope for trusted-application sources.
#pragma once

#include "trusty_sim/api.h"
#include "uapi/err.h"

using trusty::accept;
using trusty::close;
using trusty::connect;
using trusty::get_msg;
using trusty::handle_set_create;
using trusty::handle_set_ctrl;
using trusty::port_create;
using trusty::put_msg;
using trusty::read_msg;
using trusty::send_msg;
using trusty::set_cookie;
using trusty::wait;
