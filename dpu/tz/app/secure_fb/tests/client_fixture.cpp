/*
 * Gives client tests their byte strings and a fresh simulated process. The le32(), le64() and
 * cat() helpers build requests and replies, SetUp() and TearDown() enclose a test in simulator
 * resets, and log() makes messages comparable.
 */
#include "client_fixture.h"

#include <cctype>

const uuid_t ClientTest::kAppUuid = trusty_sim::parse_uuid("7dee2364-c036-425b-b086-df0f6c233c1b");

Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

Bytes le64(uint64_t v) { return cat({le32(uint32_t(v)), le32(uint32_t(v >> 32))}); }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

void ClientTest::SetUp() {
    trusty_sim::reset();
    scope.emplace(app.process());
}

void ClientTest::TearDown() {
    // The scope ends before the reset, while the simulator state it was entered under still
    // exists.
    scope.reset();
    trusty_sim::reset();
}

std::vector<std::string> ClientTest::log(const std::string &tag) const {
    std::vector<std::string> out;
    for (std::string line : app.log_lines()) {
        std::string prefix = tag + ": ";
        if (!tag.empty() && line.rfind(prefix, 0) == 0) {
            size_t i = prefix.size();
            size_t digits = i;
            while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) {
                ++digits;
            }
            // Turns "lib_cdt: 123: text" into "lib_cdt: L: text". Lines that do not match stay in
            // the result unchanged.
            if (digits > i && line.compare(digits, 2, ": ") == 0) {
                line = prefix + "L: " + line.substr(digits + 2);
            }
        }
        out.push_back(line);
    }
    return out;
}
