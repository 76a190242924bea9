// End to end: the stand-in user program sends a move-joint datagram to the
// command receiver; the state machine moves the stand-in board's arm to the
// goal through the UDP link and reports the goal.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ArmDynKineModel.h"
#include "BrantelKeyboardUDPRecv.h"
#include "ControllerRecords.h"
#include "CtrlComponents.h"
#include "FiniteStateMachine.h"
#include "IOUDP.h"
#include "LowlevelCmd.h"
#include "LowlevelState.h"
#include "StandinBoard.h"
#include "StandinUserProgram.h"
#include "State_JointSpace.h"
#include "State_MoveJ.h"
#include "State_Passive.h"
#include "armLayout.h"
#include "entryCounting.h"
#include "jogBindings.h"
#include "udpPeer.h"
#include "waitFor.h"

using namespace std::chrono_literals;

// Runs the whole chain in one process over UDP: a datagram from the user program reaches the
// panel, the state machine switches state on it, and the link carries the resulting commands to
// the board, whose joints are read back. Each pair of peers needs the other's port, so the setup
// order matters. Outcomes are kept in flags and checked only after everything has stopped and the
// captured output has been taken.
TEST(MoveJointEndToEnd, AUserProgramMovesTheStandinArmToAGoal) {
    constexpr double kPeriod = 0.002;
    const Vec6 startQ = (Vec6() << 0.1, 1.2, -1.0, 0.2, 0.3, 0.4).finished();
    const Vec6 goalQ = startQ + (Vec6() << 0.15, -0.1, 0.1, 0.1, -0.1, 0.15).finished();

    // The board and the link on free ports.
    const uint16_t linkPort = freeUdpPort();
    w6standin::StandinBoard board(w6standin::boardOnFreePort(linkPort));
    ASSERT_TRUE(board.start());
    // Six joint angles and a seventh value of 0.0, set before the machine starts so that the move
    // begins from startQ.
    board.setJointPositions(
        {startQ[0], startQ[1], startQ[2], startQ[3], startQ[4], startQ[5], 0.0});

    JogBindings bindings;
    const std::vector<KeyAction *> events = bindings.events();

    testing::internal::CaptureStdout();
    w6standin::StandinUserProgram user(0);
    auto *panel = new BrantelKeyboardUDPRecv(events, EmptyAction(ArmFSMStateName::STATE_NONE), 1,
                                             kPeriod, 0, user.ownPort());
    // The user program is built first with receiver port 0, because the panel needs its port; the
    // panel's own port is handed back here.
    user.setReceiverPort(static_cast<uint16_t>(panel->ownPort()));
    auto io =
        std::make_unique<IOUDP>(panel, "127.0.0.1", board.port(), linkPort);  // owns the panel

    W6DynKineModel model(Vec3(0.1, 0.0, 0.0), 0.0, Vec3::Zero(), Mat3::Zero());
    ControllerRecords records(io.get(), &model, kPeriod);
    CtrlComponents &comp = records.comp;

    State_Passive passive(&comp);
    EntryCounting<State_JointSpace> jointSpace(&comp);  // entered again after the move
    State_MoveJ moveJoint(&comp);
    auto fsm = std::make_unique<FiniteStateMachine>(
        std::vector<BaseState *>{&passive, &jointSpace, &moveJoint}, panel, 0, kPeriod);
    ASSERT_TRUE(waitFor([&] { return board.commands() > 20; }, 2000ms));

    // The datagram carries a posture, not joint angles. Deriving it from goalQ makes it reachable
    // and gives the joint values to compare with.
    const Vec6 goalPosture = homoToPosture(model.forwardKinematics(goalQ, 6));
    std::vector<double> postures(goalPosture.data(), goalPosture.data() + 6);
    // The move is requested 300 ms after joint space, since the expected switch to it starts from
    // joint space control.
    user.play({{0ms, w6standin::commandDatagram(2, 0)},
               {300ms, w6standin::commandDatagram(4, 0, postures)}});
    const auto nearGoal = [&] {
        const auto joints = board.joints();
        for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
            // Every joint moves by at least 0.1, five times this tolerance, so the start pose
            // cannot pass as arrived.
            if (std::fabs(joints[i].q - goalQ[static_cast<Eigen::Index>(i)]) > 0.02) return false;
        }
        return true;
    };
    const bool arrived = waitFor(nearGoal, 15000ms);
    // The first datagram causes entry one; the hand-back after the move causes entry two.
    const bool switchedBack = waitFor([&] { return jointSpace.entries >= 2; }, 15000ms);
    // The machine goes first, as it uses the panel that the link owns.
    fsm.reset();
    io.reset();
    board.stop();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(arrived);
    EXPECT_TRUE(switchedBack);
    EXPECT_NE(out.find("Switched from joint space control to move joint control"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[State] Reached Goal State: "), std::string::npos);
    EXPECT_NE(out.find("Switched from move joint control to joint space control"),
              std::string::npos);
}
