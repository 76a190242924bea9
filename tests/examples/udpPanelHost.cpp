// A controller host for the terminal client test: the UDP link to a board,
// the command receiver as its panel, and the passive, joint-space and move
// states, built on the shipped library as a host program is. Runs until
// SIGINT or SIGTERM.
//
//   udp_panel_host --panel udp --board-port P --own-port Q --receiver-port R --client-port S
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ArmDynKineModel.h"
#include "BrantelKeyboardUDPRecv.h"
#include "CtrlComponents.h"
#include "FiniteStateMachine.h"
#include "IOUDP.h"
#include "LPFilter.h"
#include "LowlevelCmd.h"
#include "LowlevelState.h"
#include "State_Cartesian.h"
#include "State_JointSpace.h"
#include "State_MoveC.h"
#include "State_MoveJ.h"
#include "State_MoveL.h"
#include "State_Passive.h"
#include "armLayout.h"

namespace {

// The panel, the filters, the components and the state machine all get this one step, so their
// timing agrees.
constexpr double kControlPeriod = 0.002;  // s
// A signal handler may portably write only such a flag, so the handler just sets it and main polls
// it.
volatile std::sig_atomic_t gStop = 0;
void requestStop(int) { gStop = 1; }

// Accepts the text only if all of it is a number from 1 to 65535: "80x" stops at the x, and an
// empty text leaves end at its start. On failure port keeps its value.
bool parsePort(const char *text, unsigned int &port) {
    char *end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value == 0 || value > 65535) return false;
    port = static_cast<unsigned int>(value);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    const char *names[] = {"--board-port", "--own-port", "--receiver-port", "--client-port"};
    // Same order as names. Since parsePort refuses 0, a 0 left here means the option was not
    // given.
    unsigned int ports[4] = {0, 0, 0, 0};
    for (int i = 1; i < argc; ++i) {
        // An option counts as known only together with a valid value after it, so a bad port also
        // ends in the usage text. The extra ++i below then steps over that value.
        bool known = std::strcmp(argv[i], "--panel") == 0 && i + 1 < argc &&
                     std::strcmp(argv[i + 1], "udp") == 0;
        for (size_t k = 0; k < 4 && !known; ++k) {
            known = std::strcmp(argv[i], names[k]) == 0 && i + 1 < argc && parsePort(argv[i + 1], ports[k]);
        }
        if (!known) {
            std::printf("usage: %s --panel udp --board-port P --own-port Q --receiver-port R"
                        " --client-port S\n",
                        argv[0]);
            return 2;
        }
        ++i;
    }
    for (unsigned int p : ports) {
        if (p == 0) {
            std::printf("[ERROR] udp_panel_host: every port must be given\n");
            return 2;
        }
    }
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);

    // The receiver's key names, bound as a host binds them.
    std::vector<std::unique_ptr<StateAction>> states;
    for (int n = 1; n <= 6; ++n)
        states.push_back(std::make_unique<StateAction>(std::to_string(n), n, KeyPress::KEY_PRESS));
    const char *up[ARM_RECORD_NUM] = {"q", "w", "e", "r", "t", "y", "up"};
    const char *down[ARM_RECORD_NUM] = {"a", "s", "d", "f", "g", "h", "down"};
    std::vector<std::unique_ptr<ValueAction>> values;
    // Borrowed pointers. The actions stay owned by states and values, which are declared before io
    // and so outlive the panel. Growing those vectors moves the unique_ptrs but not the actions
    // they point to.
    std::vector<KeyAction *> events;
    for (auto &s : states) events.push_back(s.get());
    // Names at the same index form one pair: q with a at index 0, up with down at index 6.
    for (size_t i = 0; i < ARM_RECORD_NUM; ++i) {
        values.push_back(std::make_unique<ValueAction>(up[i], down[i], 1.0, 0.0));
        events.push_back(values.back().get());
    }
    auto *panel = new BrantelKeyboardUDPRecv(events, EmptyAction(ArmFSMStateName::STATE_NONE), 1,
                                             kControlPeriod, ports[2], ports[3]);
    IOUDP io(panel, "127.0.0.1", ports[0], ports[1]);  // owns the panel

    W6DynKineModel model(Vec3(0.1, 0.0, 0.0), 0.0, Vec3::Zero(), Mat3::Zero());
    LPFilter qFilter(kControlPeriod, 20.0, ARM_RECORD_NUM),
        dqFilter(kControlPeriod, 20.0, ARM_RECORD_NUM), tauFilter(kControlPeriod, 20.0, ARM_RECORD_NUM);
    LowlevelCmd cmd;
    LowlevelState state;
    // Sized before the link and the states get to use them, one entry per record.
    for (auto *v : {&cmd.q, &cmd.dq, &cmd.tau, &cmd.kp, &cmd.kd}) v->assign(ARM_RECORD_NUM, 0.0);
    for (auto *v : {&state.q, &state.dq, &state.ddq, &state.tau, &state.qFiltered,
                    &state.dqFiltered, &state.tauFiltered})
        v->assign(ARM_RECORD_NUM, 0.0);
    // Held by pointer, so the filters are declared ahead of the state and outlive it.
    state.qFilter = &qFilter;
    state.dqFilter = &dqFilter;
    state.tauFilter = &tauFilter;
    CtrlComponents comp;
    comp.dof = 6;
    comp.lowlevelCmd = &cmd;
    comp.lowlevelState = &state;
    comp.ioInterface = &io;
    comp.dynKineModel = &model;
    comp.controlPeriod = kControlPeriod;

    // The states take the address of comp, so its pointers are all set before the first one is
    // built.
    State_Passive passive(&comp);
    State_JointSpace jointSpace(&comp);
    State_Cartesian cartesian(&comp);
    State_MoveJ moveJoint(&comp);
    State_MoveL moveLine(&comp);
    State_MoveC moveCircle(&comp);
    {
        // The inner scope destroys the state machine first, while the states, the panel and io
        // that it was given still exist. The flag is looked at about every 50 ms.
        FiniteStateMachine fsm({&passive, &jointSpace, &cartesian, &moveJoint, &moveLine, &moveCircle},
                               panel, 0, kControlPeriod);
        while (!gStop) usleep(50000);
    }
    return 0;
}
