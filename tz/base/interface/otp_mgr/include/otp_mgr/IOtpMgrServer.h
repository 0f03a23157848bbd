// Server side of IOtpMgr: the base class of a serving object and the op table of its ports.
// The port's private pointer must be the object's tidl::Service<IOtpMgr> part.
#pragma once

#include <otp_mgr/IOtpMgr.h>
#include <tidl/service.h>

class IOtpMgrServer : public tidl::Service<IOtpMgr>, public IOtpMgr {};

// on_connect, on_message and on_channel_cleanup; shared by every IOtpMgr port.
extern const struct tipc_srv_ops IOtpMgr_srv_ops;
