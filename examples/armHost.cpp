// The host program: builds the controller as its users run it and drives the
// arm until SIGINT, SIGTERM, SIGHUP or SIGQUIT (or the end of a key script). The link and the
// command source come from the command line; `arm_host --help` lists them.
// `arm_host --demo` runs the whole system against the stand-in board.
//
// Built on the simulation library (arm_host_sim) the link is ROS: a ROS
// master and the simulated arm (standins/simulation's sim_arm) must run.
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedPanel.h"
#include "demo.h"
#include "hostBindings.h"
#include "hostController.h"
#include "hostLink.h"
#include "hostOptions.h"
#include "hostSignals.h"
#if defined(W6_BUILD_SIMULATION)
#include <signal.h>

#include <ros/ros.h>
#endif

namespace {

constexpr int kBadUsage = 2;
constexpr int kFailed = 1;
#if defined(W6_BUILD_SIMULATION)
constexpr bool kSimulation = true;
constexpr std::chrono::milliseconds kLastCommandFlush{200};
#else
constexpr bool kSimulation = false;
#endif

int refuse(const std::string &why) {
    std::printf("[ERROR] arm_host: %s\n%s", why.c_str(), hostUsage(kSimulation).c_str());
    return kBadUsage;
}

int fail(const std::string &why) {
    std::printf("[ERROR] arm_host: %s\n", why.c_str());
    return kFailed;
}

// What this build cannot do, found before anything starts.
std::string buildRefusal(const HostOptions &o) {
#if defined(W6_BUILD_SIMULATION)
    if (o.link != HostLink::Ros)
        return "this host is built on the simulation library: its link is --link ros";
    if (o.demo) return "--demo runs on the stand-in board: use arm_host";
#else
    if (o.link == HostLink::Ros) return "--link ros needs the simulation library: use arm_host_sim";
#endif
    return "";
}

// The main thread's part while the machine runs: wait for a stop signal,
// the end of a key script, or the end of ROS.
void waitForStop(ScriptedPanel *script) {
    for (;;) {
        if (stopRequested()) return;
        if (script && script->pending() == 0) return;
#if defined(W6_BUILD_SIMULATION)
        if (!ros::ok() || !rosShutdownAsked().empty()) return;
#endif
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int runHost(const HostOptions &options) {
    // Until the link is up nothing commands the arm, and the wait for it may
    // never end (no board, no ROS master, output held): a signal ends it.
    setStopEndsProcess(true);
    if (stopRequested()) {
        std::printf("arm_host: stopped before the link was up\n");
        return 0;
    }
    if (options.link == HostLink::Serial) {
        const std::string why = serialDeviceProblem(options.device);
        if (!why.empty()) return fail("the serial device " + options.device + " " + why);
    }
    const bool targets = panelGivesTargets(options.panel);
    HostBindings bindings(targets);
    // Start-up order: panel, link, then the model, the records, the table,
    // the states and the state machine.
    ScriptedPanel *script = nullptr;
    std::string error;
    CmdPanel *panel = makePanel(options, bindings, script, error);
    if (!panel) return refuse(error);
    if (!targets) {
        std::printf(
            "[WARNING] arm_host: this build takes the move targets, labels and names from %s; "
            "the states that need them are not bound\n",
#if defined(W6_FAMILY_KEYBOARD)
            "the terminal (--panel keyboard)"
#else
            "command datagrams (--panel udp)"
#endif
        );
    }
    if (options.panel == HostPanel::Keyboard) std::printf("%s", bindings.describe().c_str());
    std::fflush(stdout);
    std::unique_ptr<IOInterface> io;
    try {
        io = makeLink(options, panel);  // owns the panel, deleted with a failed link
    } catch (const std::exception &e) {
        return fail(std::string("the link cannot start: ") + e.what());
    }
#if defined(W6_BUILD_SIMULATION)
    // The link's own SIGINT handler would take ROS down before the last
    // passive command is published: this host stops in its own order.
    installStopSignals();
    takeOverRosShutdown();
#endif
    setStopEndsProcess(false);
    {
        HostController controller(io.get(), options.dataDir, false);
        controller.start();
        // The script plays from the machine's first cycle, however long the
        // link took to come up.
        if (script) script->startReading();
        waitForStop(script);
        // Passive, one last exchange, and the active state's exit() (a
        // recording being taught is written); the machine's thread is joined.
        controller.stop();
    }
#if defined(W6_BUILD_SIMULATION)
    // A shutdown this host did not ask for is a failure, whether or not the
    // last passive command could still be published.
    const std::string asked = rosShutdownAsked();
    const bool rosEnded = !ros::ok();
    // Published messages leave on roscpp's own thread: the last passive
    // command is given time to go before the link closes its topics.
    if (!rosEnded) std::this_thread::sleep_for(kLastCommandFlush);
#endif
    // The link deletes the panel: its threads are joined, the terminal restored.
    io.reset();
#if defined(W6_BUILD_SIMULATION)
    if (rosEnded) {
        return fail("ROS shut down (" +
                    (asked.empty() ? std::string("not asked by this host") : asked) +
                    "): the last passive command could not be sent");
    }
    if (!asked.empty()) {
        return fail("ROS asked this node to shut down (" + asked +
                    "); the last command was passive");
    }
#endif
    std::printf("arm_host: stopped\n");
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    HostOptions options;
    std::string error;
    if (!parseHostOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        return refuse(error);
    }
    if (options.help) {
        std::printf("%s", hostUsage(kSimulation).c_str());
        return 0;
    }
#if defined(W6_BUILD_SIMULATION)
    if (!options.linkGiven) options.link = HostLink::Ros;
#endif
    const std::string refusal = buildRefusal(options);
    if (!refusal.empty()) return refuse(refusal);

    // Before any panel: a keyboard hands the signals on to these once it has
    // restored the terminal.
    installStopSignals();
    if (options.panel == HostPanel::Keyboard) restoreTerminalAtExit();
    if (options.demo) return runDemo(options);
#if defined(W6_BUILD_SIMULATION)
    ros::init(argc, argv, "w6_arm_host", ros::init_options::NoSigintHandler);
#endif
    return runHost(options);
}
