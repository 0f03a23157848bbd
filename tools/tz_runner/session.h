// One run of the runner: the peers it acts as and the channels it holds.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "trusty_sim/kernel.h"

namespace tz_runner {

class Session;

// Command arguments: bytes in hex (pairs of digits, spaces and colons between them allowed), and
// a whole number in C notation (decimal, 0x hex or leading-0 octal) with nothing around it.
bool parse_hex(const std::string &text, std::vector<uint8_t> *out);
bool parse_number(const std::string &text, uint64_t *value);

// How long a request waits for its answer while the applications (and the peers' threads) are
// still at work; once they are all idle, nothing more can come and the wait ends at once.
constexpr std::chrono::milliseconds kAnswerBound{5000};

using Identities = std::vector<const trusty_sim::Process *>;

// Until the applications and the peers are all idle or ended at once, for at most kAnswerBound:
// whether they settled in time.
bool settle(const std::vector<trusty_sim::App *> &apps, const Identities &peers);

// A command that an application's host executable adds to the runner, such as a client that
// speaks one of the application's interfaces. run returns false when it failed (reported).
struct Command {
    std::string name;
    std::string help;  // one line for "help": the arguments, then what it does
    std::function<bool(Session &session, const std::vector<std::string> &args)> run;
};

// One line per command, the runner's and then `commands`, as "help" prints them.
std::string command_help(const std::vector<Command> &commands);

class Session {
public:
    // peers: the identities of the peers with threads of their own (may be empty).
    Session(std::vector<trusty_sim::App *> apps, std::vector<Command> commands, std::ostream &out,
            std::function<Identities()> peers = nullptr)
        : apps_(std::move(apps)), commands_(std::move(commands)), out_(out), peers_of_(std::move(peers)) {}
    // Runs one command line; false when it failed (the failure has been reported).
    bool execute(const std::string &line);
    bool quit() const { return quit_; }

    // For added commands: one message to `port` as `who` ("ns", or a trusted application's
    // uuid) on a channel opened at first use and kept for the next request; the reply, or
    // nullopt once the failure has been reported (a channel that hung up is dropped).
    std::optional<std::vector<uint8_t>> request(const std::string &port, const std::string &who,
                                                const std::vector<uint8_t> &message);
    // The answer on a channel of `peer` once the applications and peers have settled: a
    // message, rc ERR_CHANNEL_CLOSED for a hang-up, or rc ERR_TIMED_OUT when nothing came.
    trusty_sim::Reply answer(const trusty_sim::Peer &peer, handle_t chan);
    bool settle();  // as settle() above, for this run's applications and peers
    std::ostream &out() { return out_; }
    // Prints the command's line for a failure, "NAME ARG: error TEXT" (the command's name and its
    // first argument), and returns false.
    bool error(const std::string &text);

private:
    bool connect(const std::vector<std::string> &args);
    bool send(const std::vector<std::string> &args);
    bool receive(const std::vector<std::string> &args);
    bool close(const std::vector<std::string> &args);
    bool flag(const std::vector<std::string> &args);
    // Prints what arrived on the channel: true when replies came and it did not hang up.
    bool print_pending(int id);

    struct Channel {
        trusty_sim::Peer *peer;
        handle_t handle;
    };
    enum class Arrival { message, hung_up, nothing };
    // What the channel holds once the applications and peers have settled (as answer).
    Arrival next(const Channel &ch, std::vector<uint8_t> *message);
    // A channel to port as `who`, or a negative code once the failure has been reported.
    handle_t open(const std::string &port, const std::string &who, trusty_sim::Peer **peer);
    int channel(const std::string &id) const;  // the open channel's id, or -1

    std::vector<trusty_sim::App *> apps_;
    std::vector<Command> commands_;
    std::ostream &out_;
    std::function<Identities()> peers_of_;
    std::map<std::string, std::unique_ptr<trusty_sim::Peer>> peers_;  // "ns" or a uuid
    std::map<int, Channel> channels_;
    std::map<std::string, Channel> requests_;  // by who and port, for added commands
    std::string label_;                        // of the command being run
    int next_id_ = 1;
    bool quit_ = false;
};

}  // namespace tz_runner
