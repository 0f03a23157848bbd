#include "runner.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <sstream>

#include "session.h"
#include "trusty_sim/kernel_services.h"

namespace tz_runner {
namespace {

std::string usage(const std::string &program, const std::vector<Command> &commands) {
    return "usage: " + program +
           " [--boot NAME]... [--flag N=VALUE]... [--log] [--list] [COMMAND]...\n"
           "Boots the named trusted applications (all when none is named) on the simulated device,\n"
           "then runs each COMMAND argument, one whole command each (quoted when it has spaces), or\n"
           "each line of standard input when there is none.\n"
           "Options:\n"
           "--boot NAME                   boot this application (--list names them)\n"
           "--flag N=VALUE                set configuration flag N before the applications start\n"
           "--log                         echo the applications' log lines on standard error\n"
           "--list                        print the applications it can boot\n"
           "--help, -h                    print this\n"
           "Commands:\n" +
           command_help(commands);
}

// The program's name as it was called, without its directory.
std::string program_name(const char *argv0) {
    const std::string path = argv0 != nullptr ? argv0 : "tz_runner";
    return path.substr(path.find_last_of('/') + 1);
}

struct Options {
    std::vector<std::string> boot;
    std::vector<std::pair<uint32_t, uint64_t>> flags;
    std::vector<std::string> commands;
    bool log = false;
    bool list = false;
    bool help = false;
};

// Splits at the first equals sign, so 11=1 gives {11, 1}. N must fit 32 bits while VALUE may use
// 64; on failure *flag is left untouched.
bool parse_flag(const std::string &text, std::pair<uint32_t, uint64_t> *flag) {
    size_t eq = text.find('=');
    uint64_t n = 0;
    uint64_t v = 0;
    if (eq == std::string::npos || !parse_number(text.substr(0, eq), &n) || n > UINT32_MAX ||
        !parse_number(text.substr(eq + 1), &v)) {
        return false;
    }
    *flag = {static_cast<uint32_t>(n), v};
    return true;
}

bool parse_options(int argc, const char *const *argv, Options *o, std::ostream &err, const std::string &usage) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--boot" || a == "--flag") && i + 1 >= argc) {
            err << "error: " << a << " needs a value\n";
            return false;
        }
        if (a == "--boot") {
            o->boot.push_back(argv[++i]);
        } else if (a == "--flag") {
            std::pair<uint32_t, uint64_t> f;
            if (!parse_flag(argv[++i], &f)) {
                err << "error: bad flag \"" << argv[i] << "\" (want N=VALUE)\n";
                return false;
            }
            o->flags.push_back(f);
        } else if (a == "--log") {
            o->log = true;
        } else if (a == "--list") {
            o->list = true;
        } else if (a == "--help" || a == "-h") {
            o->help = true;
        } else if (a.rfind("-", 0) == 0) {
            err << "error: unknown option " << a << "\n" << usage;
            return false;
        } else {
            o->commands.push_back(a);
        }
    }
    return true;
}

// Whether what was printed reached the output; when it did not, says so on err.
bool written(std::ostream &out, std::ostream &err) {
    errno = 0;
    out.flush();
    if (out) {
        return true;
    }
    err << "error: cannot write the output" << (errno != 0 ? std::string(": ") + std::strerror(errno) : "") << "\n";
    return false;
}

}  // namespace

int run(int argc, const char *const *argv, const std::vector<BootableApp> &apps, std::istream &in, std::ostream &out,
        std::ostream &err, const std::vector<Command> &commands) {
    Options o;
    const std::string text = usage(program_name(argc > 0 ? argv[0] : nullptr), commands);
    if (!parse_options(argc, argv, &o, err, text)) {
        return 2;
    }
    if (o.help) {
        out << text;
        return written(out, err) ? 0 : 1;
    }
    if (o.list) {
        for (const BootableApp &a : apps) {
            out << a.name << "\n";
        }
        return written(out, err) ? 0 : 1;
    }
    std::vector<const BootableApp *> chosen;
    for (const std::string &name : o.boot) {
        const BootableApp *found = nullptr;
        for (const BootableApp &a : apps) {
            found = a.name == name ? &a : found;
        }
        if (found == nullptr) {
            err << "error: no trusted application \"" << name << "\" (--list shows them)\n";
            return 2;
        }
        chosen.push_back(found);
    }
    if (o.boot.empty()) {
        for (const BootableApp &a : apps) {
            chosen.push_back(&a);
        }
    }

    trusty_sim::reset();
    std::vector<std::shared_ptr<void>> hardware;
    for (const BootableApp *a : chosen) {
        std::string why;
        hardware.push_back(a->setup ? a->setup(&why) : nullptr);
        if (!why.empty()) {
            err << "error: " << a->name << ": " << why << "\n";
            hardware.clear();
            trusty_sim::reset();
            return 2;
        }
    }
    for (const auto &[n, v] : o.flags) {
        trusty_sim::kservices::set_flag(n, v);
    }
    trusty_sim::set_log_echo(o.log);
    std::vector<std::unique_ptr<trusty_sim::App>> running;
    std::vector<trusty_sim::App *> views;
    for (const BootableApp *a : chosen) {
        running.push_back(std::make_unique<trusty_sim::App>(a->spec()));
        views.push_back(running.back().get());
    }
    int status = 0;
    for (trusty_sim::App *app : views) {
        if (!app->wait_idle()) {
            err << "error: " << app->spec().name << " ended at start-up (" << app->join() << ")\n";
            status = 1;
        }
    }
    {
        auto peers = [&chosen] {
            Identities all;
            for (const BootableApp *a : chosen) {
                if (a->peers) {
                    Identities more = a->peers();
                    all.insert(all.end(), more.begin(), more.end());
                }
            }
            return all;
        };
        Session session(views, commands, out, peers);
        // false once the run stops: quit, or output that no longer reaches its reader.
        auto one = [&](const std::string &line) {
            if (!session.execute(line)) {
                status = 1;
            }
            if (!written(out, err)) {
                status = 1;
                return false;
            }
            return !session.quit();
        };
        if (!o.commands.empty()) {
            for (const std::string &c : o.commands) {
                if (!one(c)) {
                    break;
                }
            }
        } else {
            for (std::string line; std::getline(in, line);) {
                if (!one(line)) {
                    break;
                }
            }
        }
    }
    for (const BootableApp *a : chosen) {
        if (a->finish) {
            a->finish(views);
        }
    }
    running.clear();  // stops every application before its hardware goes
    hardware.clear();
    trusty_sim::set_log_echo(false);
    trusty_sim::reset();
    return status;
}

int main(int argc, char **argv, const std::vector<BootableApp> &apps, const std::vector<Command> &commands) {
    // A reader that went away is a write that fails, reported as any other, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    return run(argc, argv, apps, std::cin, std::cout, std::cerr, commands);
}

}  // namespace tz_runner
