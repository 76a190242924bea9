#ifndef W6_HOST_LINK_H
#define W6_HOST_LINK_H

#include <memory>
#include <string>

#include "CmdPanel.h"
#include "IOInterface.h"
#include "hostBindings.h"
#include "hostOptions.h"

class ScriptedPanel;

// Whether the build's command family can take targets from this panel: the
// SDK family reads them from command datagrams, the KEYBOARD family asks on
// the terminal.
bool panelGivesTargets(HostPanel panel);

// The command source of the options, built from the bindings; a keyboard or
// a receiver reads from here on. Null, with `error` set, when the key script
// cannot be read. A script panel is also returned in `script`: the host
// starts its readings once the machine runs, and tells its end.
CmdPanel *makePanel(const HostOptions &options, const HostBindings &bindings,
                    ScriptedPanel *&script, std::string &error);

// Why `path` cannot be the motor bus (missing, not a character device, not a
// serial terminal, not openable), or "" when it can. Opens without waiting,
// so that a FIFO or a device without carrier does not hold the host.
std::string serialDeviceProblem(const std::string &path);

// The link of the options; it owns the panel from here on. Returns once the
// arm has answered (the UDP handshake, the serial start-up, the first ROS
// states).
std::unique_ptr<IOInterface> makeLink(const HostOptions &options, CmdPanel *panel);

#if defined(W6_BUILD_SIMULATION)
// Once the ROS link is up: a shutdown that the ROS master asks of this node
// (a second node took its name) no longer takes ROS down at once; it is
// noted for the host, which stops in passive while the topics still work.
void takeOverRosShutdown();
// Why ROS asked this node to shut down; "" while it has not.
std::string rosShutdownAsked();
#endif

#endif  // W6_HOST_LINK_H
