// Peers of system_state_app for the host runner, each speaking one of the app's interfaces by
// name and printing each result by name; a command whose result is not ok fails the run:
//   get_flag N            a trusted application asking the system-state port for flag N
//   boot_done             the normal world reporting the end of its boot (IBootDone)
//   METHOD [ARG]          the normal world calling an IOtpMgr method on the real port
//   mock METHOD [ARG]     the same on the mock port
#pragma once

#include <vector>

#include "session.h"

std::vector<tz_runner::Command> otp_client_commands();
