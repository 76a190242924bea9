/*
 * Makes the command panel and the link to the arm that the options ask for, and checks a serial
 * device before use. The panel comes first, since the link is built around it. Problems go back to
 * the caller as text instead of being printed here. In a simulation build the link is always ROS,
 * and the master's shutdown call is only noted, for the host to poll and act on.
 */
#include "hostLink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "BrantelKeyboardUDPRecv.h"
#include "Keyboard.h"
#include "ScriptedPanel.h"
#include "hostController.h"
#include "keyScript.h"
#if defined(W6_BUILD_SIMULATION)
#include <ros/xmlrpc_manager.h>

#include <mutex>

#include "IOROS.h"
#else
#include "IOSER.h"
#include "IOUDP.h"
#endif

// A key script never gives targets, as it can only hold keys. The answer suits the
// withTargetStates argument of HostBindings.
bool panelGivesTargets(HostPanel panel) {
#if defined(W6_FAMILY_KEYBOARD)
    return panel == HostPanel::Keyboard;
#else
    return panel == HostPanel::Udp;
#endif
}

// Returns a new panel, or null with error set. For a key script, script points to the same object
// as the result, not to a second one to delete; otherwise it is null.
CmdPanel *makePanel(const HostOptions &options, const HostBindings &bindings,
                    ScriptedPanel *&script, std::string &error) {
    script = nullptr;
    switch (options.panel) {
        case HostPanel::Keyboard:
            return new Keyboard(bindings.events(), HostBindings::empty(), 1, HOST_CONTROL_PERIOD);
        case HostPanel::Udp:
            return new BrantelKeyboardUDPRecv(bindings.events(), HostBindings::empty(), 1,
                                              HOST_CONTROL_PERIOD, options.receiverPort,
                                              options.clientPort);
        case HostPanel::Script:
            break;
    }
    std::ifstream in(options.scriptFile);
    if (!in) {
        error = "cannot read the key script " + options.scriptFile;
        return nullptr;
    }
    std::vector<KeyScriptStep> steps;
    std::string why;
    if (!readKeyScript(in, steps, why)) {
        error = options.scriptFile + ", " + why;
        return nullptr;
    }
    // Made only once the whole script has been read, so the error returns above have nothing to
    // free.
    script = new ScriptedPanel(bindings.events(), HostBindings::empty(), 1, HOST_CONTROL_PERIOD);
    for (const KeyScriptStep &step : steps) script->hold(step.key, step.readings);
    return script;
}

// An empty result means the device can be used; other results are worded to follow the path in a
// message. stat() follows symbolic links, so a link is judged by its target.
std::string serialDeviceProblem(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::string("cannot be used: ") + std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (!S_ISCHR(st.st_mode)) return "is not a character device";
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the device from
    // becoming the process's controlling terminal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::string("cannot be opened: ") + std::strerror(errno);
    // Sorts out character devices that are no terminals: /dev/null passes the check above and
    // fails here.
    const bool serial = isatty(fd) != 0;
    close(fd);
    return serial ? "" : "is not a serial terminal";
}

std::unique_ptr<IOInterface> makeLink(const HostOptions &options, CmdPanel *panel) {
#if defined(W6_BUILD_SIMULATION)
    (void)options;
    return std::make_unique<IOROS>(panel);
#else
    if (options.link == HostLink::Serial) return std::make_unique<IOSER>(panel, options.device);
    return std::make_unique<IOUDP>(panel, options.boardAddress, options.boardPort, options.ownPort);
#endif
}

#if defined(W6_BUILD_SIMULATION)
namespace {

// The call arrives on roscpp's XML-RPC thread while the host asks from another, so the reason is
// touched only under this lock.
std::mutex gRosShutdownMutex;
std::string gRosShutdownReason;

// The master's shutdown call, answered as roscpp answers it, without the shutdown.
void onRosShutdownCall(XmlRpc::XmlRpcValue &params, XmlRpc::XmlRpcValue &result) {
    std::string reason = "no reason given";
    // The call carries the caller's name, then the message, hence index 1. Type and size are
    // checked first because a wrong conversion throws.
    if (params.getType() == XmlRpc::XmlRpcValue::TypeArray && params.size() > 1 &&
        params[1].getType() == XmlRpc::XmlRpcValue::TypeString) {
        reason = static_cast<std::string>(params[1]);
    }
    {
        std::lock_guard<std::mutex> lock(gRosShutdownMutex);
        // The first reason is kept; later calls are answered but change nothing.
        if (gRosShutdownReason.empty()) gRosShutdownReason = reason;
    }
    result = ros::xmlrpc::responseInt(1, "", 0);
}

}  // namespace

void takeOverRosShutdown() {
    // roscpp's own handler has to go first, as bind() refuses a name that is already bound.
    ros::XMLRPCManager::instance()->unbind("shutdown");
    ros::XMLRPCManager::instance()->bind("shutdown", onRosShutdownCall);
}

std::string rosShutdownAsked() {
    std::lock_guard<std::mutex> lock(gRosShutdownMutex);
    return gRosShutdownReason;
}
#endif
