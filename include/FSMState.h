#ifndef W6_FSM_STATE_H
#define W6_FSM_STATE_H

#include <limits>
#include <string>
#include <vector>

#include "BaseState.h"
#include "CtrlComponents.h"
#include "LowlevelCmd.h"
#include "LowlevelState.h"
#include "mathTypes.h"

class ArmDynKineModel;
class IOInterface;

// Common base of the arm states: the state's commands, the build's friction
// coefficients, copies of the joint limits, and the per-cycle pipeline that a
// state runs at the end of its run():
//   _armCtrl()      feed-forward torque, friction, limit clamps, joints written
//   _gripperCmd()   the user's gripper value turned into a gripper command
//   _gripperCtrl()  the gripper's own position and velocity law, sent as torque
// then the state exchanges through _sendRecv(), never with the link directly.
//
// Members keep their values between visits; every member and the two static
// direction memories are used on the state machine's thread only.
class FSMState : public BaseState {
public:
    FSMState(CtrlComponents *ctrlComp, ArmFSMStateName stateEnum, std::string stateText);
    ~FSMState() override = default;

    void enter() override = 0;
    void run() override = 0;
    void exit() override = 0;
    ArmFSMStateName checkChange(int cmd) override;
    // When the link has had no reply for longer than kLinkLostAfter: sends
    // the joints to the positions measured last, at zero speed, with the
    // gains and torques as they were, and answers true.
    bool holdIfLinkLost() override;

    // Seconds without a reply after which the link counts as lost.
    static constexpr double kLinkLostAfter = 0.1;
    // A position command moves at most this times the joint's speed limit
    // times the control period from the command sent before it.
    static constexpr double kStepSpeedMargin = 1.5;

protected:
    void _armCtrl();
    void _gripperCmd();
    void _gripperCtrl();
    void _qdFeedBack();
    bool _collisionTest();
    // The answer of the move-joint, move-line and move-circle states: a
    // collision or the end of the motion hands back to joint-space control,
    // requests 1 to 6, 9 and 23 pass on, anything else stays.
    ArmFSMStateName _moveStateChange(int cmd, bool finished);
    // The exchange that ends a state's run(): a command entry that is not
    // finite holds the last finite command with zero speed
    // (LowlevelCmd::holdNonFinite), a joint position is kept within one
    // cycle's reach of the last command sent (LowlevelCmd::limitStep), and
    // the state's own joint and gripper commands go on from what was sent;
    // then sendRecv of the link.
    void _sendRecv();
    // A state that waits for its target: the positions commanded last, at
    // rest, through the pipeline and the exchange, so that the arm is never
    // left without a command.
    void _holdPosition();

    // The four steps of _armCtrl, in its order.
    void _tauDynForward();
    void _tauFriction();
    void _jointPosProtect();
    void _jointSpeedProtect();

    // dof of CtrlComponents, checked against the six-entry commands.
    size_t _jointCount() const;

    double _gripperQCmd = 0.0;    // rad
    double _gripperQdCmd = 0.0;   // rad/s
    double _gripperTauCmd = 0.0;  // N·m
    double _gripperStep;          // rad per cycle for a gripper value of 1
    double _gripperViscous;
    double _gripperCoulomb;
    CtrlComponents *_ctrlComp;                                      // not owned
    ArmFSMStateName _successorState = ArmFSMStateName::STATE_NONE;  // used by State_Dance
    IOInterface *_ioInter;                                          // not owned
    LowlevelCmd *_lowCmd;                                           // not owned
    LowlevelState *_lowState;                                       // not owned
    UserValue _userValue;
    ArmDynKineModel *_armModel;  // not owned
    Vec6 _qPast = Vec6::Zero();
    Vec6 _qdPast = Vec6::Zero();
    Vec6 _qCmd = Vec6::Zero();
    Vec6 _qdCmd = Vec6::Zero();
    Vec6 _tauCmd = Vec6::Zero();
    Vec6 _qddCmd = Vec6::Zero();
    Vec6 _coulombCoef;
    Vec6 _viscousCoef;
    Mat6 _kpFeedback;
    std::vector<double> _jointQMax;  // copies taken at construction
    std::vector<double> _jointQMin;
    std::vector<double> _jointSpeedMax;
    Vec6 _maxStep = Vec6::Constant(
        std::numeric_limits<double>::infinity());  // rad per cycle, from the speed limits

    // Last Coulomb direction (+1, -1, or 0 before the first motion), shared by
    // every state and kept across state changes.
    static Vec6 _coulombDirection;
    static double _gripperCoulombDirection;
};

#endif  // W6_FSM_STATE_H
