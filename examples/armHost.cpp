// An example host: builds the controller as a host program does and drives
// the arm through its controller board over UDP. Here the board is the
// stand-in on loopback and the operator is a key script: passive, then
// joint-space control with joint 1 jogged, then passive again.
// Built on the simulation library (arm_host_sim) it drives the simulated arm
// through the ROS link instead; a ROS master and standins/simulation's
// sim_arm must be running.
//
//   arm_host            run the script and print the final joint positions
//
// The state machine prints every state change; the host prints the joint
// positions of the stand-in arm before and after the jog.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ArmDynKineModel.h"
#include "CtrlComponents.h"
#include "FiniteStateMachine.h"
#if defined(W6_BUILD_SIMULATION)
#include "IOROS.h"
#else
#include "IOUDP.h"
#endif
#include "LPFilter.h"
#include "LowlevelCmd.h"
#include "LowlevelState.h"
#include "ScriptedPanel.h"
#if !defined(W6_BUILD_SIMULATION)
#include "StandinBoard.h"
#endif
#include "State_Cartesian.h"
#include "State_JointSpace.h"
#include "State_MoveC.h"
#include "State_MoveJ.h"
#include "State_MoveL.h"
#include "State_Passive.h"

namespace {

constexpr double kControlPeriod = 0.002;  // s
constexpr size_t kEntries = 7;            // six joints and the gripper
constexpr int kJogReadings = 400;         // readings of 2 ms: 0.8 s of holding the key

void printJoints(const char *what, const std::vector<double> &q) {
    std::printf("%s:", what);
    for (size_t i = 0; i < 6 && i < q.size(); ++i) std::printf(" %9.6f", q[i]);
    std::printf("\n");
}

#if !defined(W6_BUILD_SIMULATION)
std::vector<double> boardJoints(const w6standin::StandinBoard &board) {
    std::vector<double> q;
    for (const auto &joint : board.joints()) q.push_back(joint.q);
    return q;
}
#endif

bool waitFor(ScriptedPanel *panel, std::chrono::milliseconds timeout) {
    if (panel->waitDone(timeout)) return true;
    std::printf("[ERROR] arm_host: the key script did not finish in time\n");
    return false;
}

}  // namespace

#if defined(W6_BUILD_SIMULATION)
int main(int argc, char **argv) {
    ros::init(argc, argv, "w6_arm_host", ros::init_options::NoSigintHandler);
#else
int main() {
    // A real board listens on the link's default ports; the stand-in and the
    // link take free ones, so that two runs on one machine never collide.
    w6standin::BoardOptions options;
    options.motorCount = 8;
    options.boardPort = 0;
    options.controllerPort = 0;
    w6standin::StandinBoard board(options);
    if (!board.start()) return 1;
    board.setJointPositions({0.0, 0.6, -0.8, 0.2, 0.0, 0.0, 0.0});
#endif

    // Bindings: "1" passive, "2" joint space; one value per joint (up/down
    // keys) and one for the gripper.
    StateAction toPassive("1", ArmFSMStateName::STATE_PASSIVE, KeyPress::KEY_PRESS);
    StateAction toJointSpace("2", ArmFSMStateName::STATE_JOINT_SPACE, KeyPress::KEY_PRESS);
    // Cartesian jog and the three moves, on the keys the command receiver gives
    // their state numbers.
    StateAction toCartesian("3", ArmFSMStateName::STATE_CARTESIAN_SPACE, KeyPress::KEY_PRESS);
    StateAction toMoveJoint("4", ArmFSMStateName::STATE_MOVE_JOINT, KeyPress::KEY_PRESS);
    StateAction toMoveLine("5", ArmFSMStateName::STATE_MOVE_LINE, KeyPress::KEY_PRESS);
    StateAction toMoveCircle("6", ArmFSMStateName::STATE_MOVE_CIRCLE, KeyPress::KEY_PRESS);
    const char *up[kEntries] = {"q", "w", "e", "r", "t", "y", "o"};
    const char *down[kEntries] = {"a", "s", "d", "f", "g", "h", "l"};
    std::vector<std::unique_ptr<ValueAction>> values;
    std::vector<KeyAction *> events{&toPassive,   &toJointSpace, &toCartesian,
                                    &toMoveJoint, &toMoveLine,   &toMoveCircle};
    for (size_t i = 0; i < kEntries; ++i) {
        values.push_back(std::make_unique<ValueAction>(up[i], down[i], 1.0, 0.0));
        events.push_back(values.back().get());
    }
    auto *panel =
        new ScriptedPanel(events, EmptyAction(ArmFSMStateName::STATE_NONE), 1, kControlPeriod);
    panel->startReading();
#if defined(W6_BUILD_SIMULATION)
    IOROS io(panel);  // owns the panel
#else
    IOUDP io(panel, IOUDP::DEFAULT_BOARD_ADDRESS, board.port(),
             board.controllerPort());  // owns the panel
#endif

    // A 0.2 kg load at the flange; the Jacobian point is the flange.
    W6DynKineModel model(Vec3(0.1, 0.0, 0.0), 0.2, Vec3::Zero(), Mat3::Zero());
    LPFilter qFilter(kControlPeriod, 20.0, kEntries), dqFilter(kControlPeriod, 20.0, kEntries),
        tauFilter(kControlPeriod, 20.0, kEntries);
    LowlevelCmd cmd;
    LowlevelState state;
    for (auto *v : {&cmd.q, &cmd.dq, &cmd.tau, &cmd.kp, &cmd.kd}) v->assign(kEntries, 0.0);
    for (auto *v : {&state.q, &state.dq, &state.ddq, &state.tau, &state.qFiltered,
                    &state.dqFiltered, &state.tauFiltered})
        v->assign(kEntries, 0.0);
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

    State_Passive passive(&comp);
    State_JointSpace jointSpace(&comp);
    State_Cartesian cartesian(&comp);
    State_MoveJ moveJoint(&comp);
    State_MoveL moveLine(&comp);
    State_MoveC moveCircle(&comp);
    bool finished = false;
    {
        FiniteStateMachine fsm(
            {&passive, &jointSpace, &cartesian, &moveJoint, &moveLine, &moveCircle}, panel, 0,
            kControlPeriod);
        panel->hold("", 50);
        finished = waitFor(panel, std::chrono::seconds(5));
#if !defined(W6_BUILD_SIMULATION)  // in simulation the joint-space entry line shows them
        printJoints("joint positions before the jog (rad)", boardJoints(board));
#endif

        panel->hold("2", 1);
        panel->hold("", 25);
        panel->hold("q", kJogReadings);  // a held key repeats: joint 1 moves
        panel->hold("", 25);
        panel->hold("1", 1);
        panel->hold("", 50);
        finished = finished && waitFor(panel, std::chrono::seconds(10));
    }  // the state machine stops here; the records are ours to read again
    printJoints("final joint positions (rad)", state.q);
#if !defined(W6_BUILD_SIMULATION)
    board.stop();
#endif
    return finished ? 0 : 1;
}
