// Runs the kernel-service clients on the test's thread as a trusted application.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "trusty_sim/faults.h"
#include "trusty_sim/kernel.h"
#include "trusty_sim/kernel_services.h"

using Bytes = std::vector<uint8_t>;
using testing::ElementsAre;
using testing::IsEmpty;
using trusty_sim::Op;
using trusty_sim::kservices::Service;
namespace ks = trusty_sim::kservices;

// One injected fault and the result it must give.
struct FaultCase {
    const char *what;
    trusty_sim::Fault fault;
    int rc;
};

Bytes le32(uint32_t v);
Bytes le64(uint64_t v);
Bytes cat(std::initializer_list<Bytes> parts);

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The application's log lines, each with a TLOG prefix of `tag` replaced by "<tag>: L: ".
    std::vector<std::string> log(const std::string &tag = "") const;
    // The calling identity's open handles: every path closes its channel.
    size_t open_handles() const { return trusty_sim::handle_count(app.process()); }
    void fail(trusty_sim::Fault f) {
        f.caller = kAppUuid;
        trusty_sim::inject(f);
    }

    static const uuid_t kAppUuid;
    trusty_sim::Peer app = trusty_sim::Peer::trusted_app(kAppUuid, {}, "app");
    std::optional<trusty_sim::Peer::Scope> scope;
};
