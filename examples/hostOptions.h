#ifndef W6_HOST_OPTIONS_H
#define W6_HOST_OPTIONS_H

#include <string>
#include <vector>

// The example host's command line.
enum class HostLink { Udp, Serial, Ros };
enum class HostPanel { Keyboard, Udp, Script };

struct HostOptions {
    HostLink link = HostLink::Udp;
    bool linkGiven = false;  // --link was on the command line
    std::string boardAddress = "127.0.0.1";
    unsigned int boardPort = 8880;
    unsigned int ownPort = 8881;
    std::string device = "/dev/ttyUSB0";
    HostPanel panel = HostPanel::Keyboard;
    std::string scriptFile;            // --panel script FILE; empty: the built-in demo
    unsigned int receiverPort = 8081;  // --panel udp
    unsigned int clientPort = 8082;
    std::string dataDir = ".";  // the saved-postures table and the recordings
    bool dataDirGiven = false;
    bool demo = false;    // the demonstration: stand-in board and user program inside
    std::string csvFile;  // --demo: the run's joint trajectories; empty: in dataDir
    bool help = false;
};

// Parses argv[1..]; false with `error` set on an unknown option, a missing
// or bad argument, or options that do not go together.
bool parseHostOptions(const std::vector<std::string> &args, HostOptions &options,
                      std::string &error);

// The usage of arm_host, or of arm_host_sim (the simulation build).
std::string hostUsage(bool simulation);

#endif  // W6_HOST_OPTIONS_H
