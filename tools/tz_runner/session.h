// One run of the runner: the peers it acts as and the channels it holds.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "trusty_sim/kernel.h"

namespace tz_runner {

class Session {
public:
    Session(std::vector<trusty_sim::App *> apps, std::ostream &out, std::ostream &err)
        : apps_(std::move(apps)), out_(out), err_(err) {}
    // Runs one command line; false when it failed (the failure has been reported).
    bool execute(const std::string &line);
    bool quit() const { return quit_; }

private:
    bool connect(const std::vector<std::string> &args);
    bool send(const std::vector<std::string> &args);
    bool receive(const std::vector<std::string> &args);
    bool close(const std::vector<std::string> &args);
    bool flag(const std::vector<std::string> &args);
    bool error(const std::string &text);
    void print_pending(int id);

    struct Channel {
        trusty_sim::Peer *peer;
        handle_t handle;
    };
    int channel(const std::string &id) const;  // the open channel's id, or -1

    std::vector<trusty_sim::App *> apps_;
    std::ostream &out_;
    std::ostream &err_;
    std::map<std::string, std::unique_ptr<trusty_sim::Peer>> peers_;  // "ns" or a uuid
    std::map<int, Channel> channels_;
    int next_id_ = 1;
    bool quit_ = false;
};

}  // namespace tz_runner
