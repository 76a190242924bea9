/*
 * Turns the command line into a HostOptions in one pass, then checks that the chosen options go
 * together. The loop overwrites defaults as options come, so a repeated option keeps its last
 * value, and two local flags note whether a board or device option appeared. The rules on
 * combinations wait until the loop has ended, so the order of options on the command line does not
 * matter. A failure leaves its message in the caller's string and returns false; nothing is
 * printed or opened here. The usage text joins a part shared by both builds with a part of its own
 * for each.
 */
#include "hostOptions.h"

#include <arpa/inet.h>

#include <cstdlib>

namespace {

// Accepts a decimal number only when strtoul consumes the whole text: "8081" passes, "80x" stops
// at the x and fails. "0" and "70000" fail the range test, as does "-1", which strtoul wraps to a
// huge value. `port` is written only on success.
bool parsePort(const std::string &text, unsigned int &port) {
    char *end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value == 0 || value > 65535) return false;
    port = static_cast<unsigned int>(value);
    return true;
}

std::string panelUsage() {
    return "  --panel keyboard|udp|script FILE\n"
           "                           the command source: keys on this terminal, command\n"
           "                           datagrams from a program on this machine, or a key\n"
           "                           script file (default: keyboard)\n"
           "  --receiver-port N        udp panel: the receiver's port (default 8081)\n"
           "  --client-port N          udp panel: the client's port (default 8082)\n"
           "  --data-dir DIR           the folder of the saved-postures table (savedPostures.csv)\n"
           "                           and of the recordings (Traj_NAME.csv); default: here\n";
}

// Said by every host's usage: the signals that stop it.
const char *const kStopUsage =
    "SIGINT, SIGTERM, SIGHUP or SIGQUIT stop the host: passive, one last command, then the end;\n"
    "a second signal ends it at once.\n";

}  // namespace

std::string hostUsage(bool simulation) {
    if (simulation) {
        return "usage: arm_host_sim [options]\n"
               "  --link ros               the link to the simulated arm (the only one here)\n" +
               panelUsage() + "  --help                   this text\n" + kStopUsage;
    }
    // The defaults named in this text and in panelUsage() are typed by hand; a change to the
    // initial values in HostOptions has to be repeated here.
    return "usage: arm_host [options]\n"
           "  --demo                   the demonstration: a stand-in board and a scripted user\n"
           "                           program inside the host, through every kind of state\n"
           "  --link udp|serial        the link to the arm (default udp; ros: arm_host_sim)\n"
           "  --board ADDRESS          udp: the controller board's IPv4 address (default "
           "127.0.0.1)\n"
           "  --board-port N           udp: the board's port (default 8880)\n"
           "  --own-port N             udp: the host's own port (default 8881)\n"
           "  --device PATH            serial: the motor bus device (default /dev/ttyUSB0)\n" +
           panelUsage() +
           "  --csv FILE               demo: where the run's joint trajectories go\n"
           "                           (default: a new folder under /tmp)\n"
           "  --help                   this text\n" +
           kStopUsage;
}

bool parseHostOptions(const std::vector<std::string> &args, HostOptions &options,
                      std::string &error) {
    // Starts from the defaults whatever the caller passed in. On a false return the options read
    // so far stay set, so the result is to be used only after true.
    options = HostOptions{};
    bool boardGiven = false, deviceGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        const bool hasValue = i + 1 < args.size();
        // Steps `i` onto the argument and returns it, so the loop's own ++i then moves on to the
        // next option. It checks no bounds: hasValue must have been tested first. The argument is
        // taken whatever it looks like, even with leading dashes.
        auto value = [&]() -> const std::string & { return args[++i]; };
        // Returns false in every case, so `return needsValue();` both sets the message and ends
        // the parse.
        auto needsValue = [&] {
            error = "option " + arg + " needs an argument";
            return false;
        };
        // After value() has run, args[i] is the port text while `arg` still refers to the option's
        // name, which is how the message can quote both.
        auto port = [&](unsigned int &out) {
            if (!hasValue) return needsValue();
            if (!parsePort(value(), out)) {
                error = "option " + arg + ": '" + args[i] + "' is not a port (1 to 65535)";
                return false;
            }
            return true;
        };
        if (arg == "--help") {
            // Parsing goes on after --help, so a later bad option still makes the call fail; on
            // success the caller has to look at options.help itself.
            options.help = true;
        } else if (arg == "--demo") {
            options.demo = true;
        } else if (arg == "--link") {
            if (!hasValue) return needsValue();
            const std::string &link = value();
            options.linkGiven = true;
            if (link == "udp") {
                options.link = HostLink::Udp;
            } else if (link == "serial") {
                options.link = HostLink::Serial;
            } else if (link == "ros") {
                options.link = HostLink::Ros;
            } else {
                error = "unknown link '" + link + "' (udp, serial or ros)";
                return false;
            }
        } else if (arg == "--board") {
            if (!hasValue) return needsValue();
            options.boardAddress = value();
            in_addr address{};
            // inet_pton returns 1 only for a complete dotted IPv4 address, so a host name such as
            // "localhost" is refused here; no name lookup takes place.
            if (inet_pton(AF_INET, options.boardAddress.c_str(), &address) != 1) {
                error = "option --board: '" + options.boardAddress +
                        "' is not an IPv4 address (such as 192.168.1.10)";
                return false;
            }
            boardGiven = true;
        } else if (arg == "--board-port") {
            if (!port(options.boardPort)) return false;
            // Set even when the port equals the default: the later checks ask whether a board
            // option was given, not whether it changed anything.
            boardGiven = true;
        } else if (arg == "--own-port") {
            if (!port(options.ownPort)) return false;
            boardGiven = true;
        } else if (arg == "--device") {
            if (!hasValue) return needsValue();
            options.device = value();
            deviceGiven = true;
        } else if (arg == "--panel") {
            if (!hasValue) return needsValue();
            const std::string &panel = value();
            if (panel == "keyboard") {
                options.panel = HostPanel::Keyboard;
            } else if (panel == "udp") {
                options.panel = HostPanel::Udp;
            } else if (panel == "script") {
                // hasValue was worked out for the word after --panel, and value() has moved `i`
                // since, so the bound is tested afresh. With "--panel script" as the last two
                // words, i + 1 equals args.size() and the parse fails.
                if (i + 1 >= args.size()) {
                    error = "--panel script needs a script file";
                    return false;
                }
                options.panel = HostPanel::Script;
                options.scriptFile = value();
            } else {
                error = "unknown panel '" + panel + "' (keyboard, udp or script FILE)";
                return false;
            }
        } else if (arg == "--data-dir") {
            if (!hasValue) return needsValue();
            options.dataDir = value();
            options.dataDirGiven = true;
        } else if (arg == "--csv") {
            if (!hasValue) return needsValue();
            options.csvFile = value();
        } else if (arg == "--receiver-port") {
            if (!port(options.receiverPort)) return false;
        } else if (arg == "--client-port") {
            if (!port(options.clientPort)) return false;
        } else {
            error = "unknown option '" + arg + "'";
            return false;
        }
    }
    // One port for both would send the receiver's answers to itself.
    if (options.panel == HostPanel::Udp && options.receiverPort == options.clientPort) {
        // Giving one port can be enough to get here: "--panel udp --receiver-port 8082" meets the
        // client's default of 8082. With another panel the two ports are not compared.
        error = "--receiver-port and --client-port must differ (both " +
                std::to_string(options.clientPort) + ")";
        return false;
    }
    // Tests the final link, so "--board-port 9000 --link udp" and the reverse order both pass,
    // while any of the three options with serial or ros fails.
    if (boardGiven && options.link != HostLink::Udp) {
        error = "--board, --board-port and --own-port go with --link udp";
        return false;
    }
    if (deviceGiven && options.link != HostLink::Serial) {
        error = "--device goes with --link serial";
        return false;
    }
    // Looks at the link's value and not at linkGiven, so "--demo --link udp" is accepted: it names
    // the link the demo has by default.
    if (options.demo && (boardGiven || deviceGiven || options.link != HostLink::Udp)) {
        error = "--demo runs its own stand-in board: no link options with it";
        return false;
    }
    if (!options.csvFile.empty() && !options.demo) {
        error = "--csv goes with --demo";
        return false;
    }
    // "--demo --panel keyboard" passes for the same reason: only a panel other than the default is
    // refused.
    if (options.demo && options.panel != HostPanel::Keyboard) {
        error = "--demo brings its own user program: no --panel with it";
        return false;
    }
    return true;
}
