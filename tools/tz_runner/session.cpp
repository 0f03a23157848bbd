#include "session.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "trusty_sim/api.h"
#include "trusty_sim/kernel_services.h"
#include "uapi/err.h"

namespace tz_runner {
namespace {

// Splits at white space alone, with no quoting. A blank line gives an empty list, which execute
// has to test before it looks at words[0].
std::vector<std::string> split(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

// High half first, two lower-case digits a byte, no separators: {0x0a, 0xff} gives "0aff".
std::string to_hex(const std::vector<uint8_t> &data) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : data) {
        s += kDigits[b >> 4];
        s += kDigits[b & 0xF];
    }
    return s;
}

const char kHelp[] = "connect PORT [ns | ta UUID]   open a channel as the normal world (default) or a trusted app\n"
                     "send ID HEX                   send one message, then print each reply\n"
                     "recv ID                       print the messages that arrived\n"
                     "close ID                      close the channel\n"
                     "flag N VALUE                  set configuration flag N\n"
                     "help                          list the commands\n"
                     "quit                          run no further command\n";

}  // namespace

std::string command_help(const std::vector<Command> &commands) {
    std::string text = kHelp;
    for (const Command &c : commands)
        text += c.name + " " + c.help + "\n";
    return text;
}

// Separators are dropped before the digits are paired, so "0a:0b0c" gives 0a 0b 0c. No digits, an
// odd number of them or any other character gives false and leaves *out untouched. Bytes are
// appended to what *out already holds.
bool parse_hex(const std::string &text, std::vector<uint8_t> *out) {
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits += c;
        } else if (c != ' ' && c != ':') {
            return false;
        }
    }
    if (digits.empty() || digits.size() % 2 != 0) {
        return false;
    }
    for (size_t i = 0; i < digits.size(); i += 2) {
        out->push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return true;
}

// Base 0 lets the prefix choose the notation: "0x10" gives 16 and "010" gives 8. A value too large
// throws and becomes false. So does text left over, as in "08", where octal parsing stops after
// the 0; *value has been written by then, so use it only after true.
bool parse_number(const std::string &text, uint64_t *value) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) {
        return false;  // stoull would take a sign or leading space
    }
    size_t used = 0;
    try {
        *value = std::stoull(text, &used, 0);
    } catch (...) {
        return false;
    }
    return used == text.size();
}

// Applications and peers go into one list because they have to be idle at the same time: waiting
// for them in turn could miss work that one hands to another.
bool settle(const std::vector<trusty_sim::App *> &apps, const Identities &peers) {
    Identities all = peers;
    for (const trusty_sim::App *app : apps) {
        all.push_back(app->process());
    }
    return trusty_sim::wait_idle_for(all, kAnswerBound);
}

// peers_of_ is called anew for each wait, so peers that came or went since the last one are
// accounted for.
bool Session::settle() { return tz_runner::settle(apps_, peers_of_ ? peers_of_() : Identities{}); }

// The result of settle is ignored on purpose: a message may have arrived even when the bound ran
// out, so the channel is polled with timeout 0 either way.
trusty_sim::Reply Session::answer(const trusty_sim::Peer &peer, handle_t chan) {
    settle();
    uevent ev{};
    int rc = peer.run([&] { return trusty::wait(chan, &ev, 0); });
    if (rc != NO_ERROR || !(ev.event & (IPC_HANDLE_POLL_MSG | IPC_HANDLE_POLL_HUP))) {
        return {rc == NO_ERROR ? ERR_TIMED_OUT : rc, {}, {}};
    }
    // When both events are set the message goes first, so a reply sent just before a close is
    // still delivered; the hang-up is left for a later call.
    if (ev.event & IPC_HANDLE_POLL_MSG) {
        return peer.receive(chan);
    }
    return {ERR_CHANNEL_CLOSED, {}, {}};
}

bool Session::error(const std::string &text) {
    out_ << label_ << ": error " << text << "\n";
    return false;
}

bool Session::execute(const std::string &line) {
    std::vector<std::string> words = split(line);
    if (words.empty() || words[0][0] == '#') {
        return true;
    }
    std::string cmd = words[0];
    std::vector<std::string> args(words.begin() + 1, words.end());
    label_ = cmd + (args.empty() ? "" : " " + args[0]);
    if (cmd == "connect") {
        return connect(args);
    }
    if (cmd == "send") {
        return send(args);
    }
    if (cmd == "recv") {
        return receive(args);
    }
    if (cmd == "close") {
        return close(args);
    }
    if (cmd == "flag") {
        return flag(args);
    }
    if (cmd == "help") {
        out_ << command_help(commands_);
        return true;
    }
    if (cmd == "quit") {
        quit_ = true;
        return true;
    }
    for (const Command &c : commands_) {
        if (c.name == cmd) {
            return c.run(*this, args);
        }
    }
    return error("unknown command (try help)");
}

// One Peer serves all channels opened under the same who. *peer_out is set even when the connect
// failed, but not for a bad uuid, so callers test the returned handle first.
handle_t Session::open(const std::string &port, const std::string &who, trusty_sim::Peer **peer_out) {
    bool as_ta = who != "ns";
    auto &peer = peers_[who];
    if (!peer) {
        bool ok = true;
        uuid_t id = as_ta ? trusty_sim::parse_uuid(who, &ok) : uuid_t{};
        if (!ok) {
            // Removes the empty entry that peers_[who] made. The reference peer dangles from here
            // on, so this path has to return without using it.
            peers_.erase(who);
            error("bad uuid \"" + who + "\"");
            return ERR_INVALID_ARGS;
        }
        peer = std::make_unique<trusty_sim::Peer>(as_ta ? trusty_sim::Peer::trusted_app(id, {}, "runner-" + who)
                                                        : trusty_sim::Peer::normal_world("runner-ns"));
    }
    handle_t h = peer->connect(port, false);
    if (h == ERR_NOT_FOUND) {
        error("unknown port " + port);
    } else if (h == ERR_ACCESS_DENIED) {
        error("port " + port + " refuses " + (as_ta ? "trusted app " + who : "the normal world"));
    } else if (h < 0) {
        error("connect to " + port + " failed (" + std::to_string(h) + ")");
    }
    *peer_out = peer.get();
    return h;
}

bool Session::connect(const std::vector<std::string> &args) {
    bool as_ta = args.size() == 3 && args[1] == "ta";
    if (!(args.size() == 1 || (args.size() == 2 && args[1] == "ns") || as_ta)) {
        return error("usage: connect PORT [ns | ta UUID]");
    }
    trusty_sim::Peer *peer = nullptr;
    handle_t h = open(args[0], as_ta ? args[2] : "ns", &peer);
    if (h < 0) {
        return false;
    }
    // Ids count up from 1 and are not reused after a close, so a stale id cannot reach a newer
    // channel. A failed connect uses none up.
    int id = next_id_++;
    channels_[id] = Channel{peer, h};
    out_ << "channel " << id << " " << args[0] << "\n";
    return true;
}

int Session::channel(const std::string &id) const {
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    // Nine digits keep stoi within a 32-bit int: 999999999 fits, while 9999999999 would throw.
    // Leading zeros pass, so "01" finds channel 1.
    if (id.empty() || id.size() > 9 || !std::all_of(id.begin(), id.end(), digit)) {
        return -1;
    }
    int n = std::stoi(id);
    return channels_.count(n) != 0 ? n : -1;
}

Session::Arrival Session::next(const Channel &ch, std::vector<uint8_t> *message) {
    trusty_sim::Reply r = answer(*ch.peer, ch.handle);
    if (r.rc >= 0) {
        *message = std::move(r.data);
        return Arrival::message;
    }
    return r.rc == ERR_CHANNEL_CLOSED ? Arrival::hung_up : Arrival::nothing;
}

bool Session::print_pending(int id) {
    Channel ch = channels_.at(id);
    bool any = false;
    for (;;) {
        std::vector<uint8_t> message;
        Arrival a = next(ch, &message);
        if (a == Arrival::message) {
            out_ << "reply " << id << " " << to_hex(message) << "\n";
            any = true;
            continue;
        }
        if (a == Arrival::hung_up) {
            out_ << "hung up " << id << "\n";
            ch.peer->close(ch.handle);
            channels_.erase(id);
            return false;
        }
        break;
    }
    if (!any) {
        out_ << "no reply " << id << "\n";
    }
    return any;
}

std::optional<std::vector<uint8_t>> Session::request(const std::string &port, const std::string &who,
                                                     const std::vector<uint8_t> &message) {
    const std::string key = who + " " + port;
    auto it = requests_.find(key);
    if (it == requests_.end()) {
        trusty_sim::Peer *peer = nullptr;
        handle_t h = open(port, who, &peer);
        if (h < 0) {
            return std::nullopt;
        }
        it = requests_.emplace(key, Channel{peer, h}).first;
    }
    Channel ch = it->second;
    int32_t rc = ch.peer->send(ch.handle, message);
    std::vector<uint8_t> reply;
    // A send that did not take the whole message is handled as a hang-up, so the channel is
    // dropped and the next request opens a new one; rc tells the two apart for the error text
    // below. When merely nothing came, the channel is kept.
    Arrival a = rc == static_cast<int32_t>(message.size()) ? next(ch, &reply) : Arrival::hung_up;
    if (a == Arrival::message) {
        return reply;
    }
    if (a == Arrival::nothing) {
        error("no reply from " + port);
        return std::nullopt;
    }
    ch.peer->close(ch.handle);
    requests_.erase(it);
    if (rc != static_cast<int32_t>(message.size())) {
        error("send to " + port + " failed (" + std::to_string(rc) + ")");
    } else {
        error(port + " hung up");
    }
    return std::nullopt;
}

bool Session::send(const std::vector<std::string> &args) {
    if (args.size() < 2) {
        return error("usage: send ID HEX");
    }
    int id = channel(args[0]);
    if (id < 0) {
        return error("no channel " + args[0]);
    }
    Channel *ch = &channels_.at(id);
    std::string text;
    for (size_t i = 1; i < args.size(); ++i) {
        text += args[i];
    }
    std::vector<uint8_t> data;
    if (!parse_hex(text, &data)) {
        return error("bad hex \"" + text + "\"");
    }
    int32_t rc = ch->peer->send(ch->handle, data);
    if (rc != static_cast<int32_t>(data.size())) {
        return error("send on channel " + args[0] + " failed (" + std::to_string(rc) + ")");
    }
    return print_pending(id);
}

bool Session::receive(const std::vector<std::string> &args) {
    if (args.size() != 1) {
        return error("usage: recv ID");
    }
    int id = channel(args[0]);
    if (id < 0) {
        return error("no channel " + args[0]);
    }
    return print_pending(id);
}

bool Session::close(const std::vector<std::string> &args) {
    if (args.size() != 1) {
        return error("usage: close ID");
    }
    int id = channel(args[0]);
    if (id < 0) {
        return error("no channel " + args[0]);
    }
    channels_.at(id).peer->close(channels_.at(id).handle);
    channels_.erase(id);
    out_ << "closed " << id << "\n";
    return true;
}

bool Session::flag(const std::vector<std::string> &args) {
    uint64_t n = 0;
    uint64_t value = 0;
    // A flag number beyond 32 bits is refused here because the cast below would cut it to a
    // different flag; the value keeps its 64 bits.
    if (args.size() != 2 || !parse_number(args[0], &n) || !parse_number(args[1], &value) || n > UINT32_MAX) {
        return error("usage: flag N VALUE");
    }
    trusty_sim::kservices::set_flag(static_cast<uint32_t>(n), value);
    return true;
}

}  // namespace tz_runner
