// The terminal client against the real receiver: keys and a posture typed on
// the client's pty travel as command datagrams to the controller's receiver,
// whose readings drive the state machine with real states over the UDP link
// to the stand-in board. Every port is a free one.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ArmDynKineModel.h"
#include "BrantelKeyboardUDPRecv.h"
#include "BrantelKeyboardUDPSend.h"
#include "ControllerRecords.h"
#include "CtrlComponents.h"
#include "FiniteStateMachine.h"
#include "IOUDP.h"
#include "LowlevelCmd.h"
#include "LowlevelState.h"
#include "StandinBoard.h"
#include "State_JointSpace.h"
#include "State_MoveJ.h"
#include "State_Passive.h"
#include "armLayout.h"
#include "entryCounting.h"
#include "jogBindings.h"
#include "ptyStdin.h"
#include "udpPeer.h"
#include "waitFor.h"

using namespace std::chrono_literals;

namespace {

constexpr double kPeriod = 0.002;

std::vector<double> boardQ(const w6standin::StandinBoard &board) {
    std::vector<double> q;
    for (const auto &joint : board.joints()) q.push_back(joint.q);
    return q;
}

}  // namespace

TEST(TerminalClientToMachine, TypedKeysAndAPostureMoveTheStandinArm) {
    PtyStdin pty;  // first: standard input comes back after the client is gone
    ASSERT_TRUE(pty.ok());
    const Vec6 startQ = (Vec6() << 0.1, 1.2, -1.0, 0.2, 0.3, 0.4).finished();
    const Vec6 goalQ = startQ + (Vec6() << 0.15, -0.1, 0.1, 0.1, -0.1, 0.15).finished();

    const uint16_t linkPort = freeUdpPort();
    w6standin::StandinBoard board(w6standin::boardOnFreePort(linkPort));
    ASSERT_TRUE(board.start());
    board.setJointPositions(
        {startQ[0], startQ[1], startQ[2], startQ[3], startQ[4], startQ[5], 0.0});

    // The controller's side: the receiver's key names bound as a host binds them.
    JogBindings bindings;
    const std::vector<KeyAction *> events = bindings.events();
    const uint16_t clientPort = freeUdpPort();
    testing::internal::CaptureStdout();
    auto *receiver = new BrantelKeyboardUDPRecv(events, EmptyAction(ArmFSMStateName::STATE_NONE), 1,
                                                kPeriod, 0, clientPort);
    auto io = std::make_unique<IOUDP>(receiver, "127.0.0.1", board.port(), linkPort);  // owns it

    W6DynKineModel model(Vec3(0.1, 0.0, 0.0), 0.0, Vec3::Zero(), Mat3::Zero());
    ControllerRecords records(io.get(), &model, kPeriod);
    CtrlComponents &comp = records.comp;
    State_Passive passive(&comp);
    EntryCounting<State_JointSpace> jointSpace(&comp);
    State_MoveJ moveJoint(&comp);
    auto fsm = std::make_unique<FiniteStateMachine>(
        std::vector<BaseState *>{&passive, &jointSpace, &moveJoint}, receiver, 0, kPeriod);

    // The operator's side: the terminal client on the pty.
    StateAction keyJointSpace("2", 2, KeyPress::KEY_PRESS);
    StateAction keyMoveJoint("4", 4, KeyPress::KEY_PRESS);
    auto client = std::make_unique<BrantelKeyboardUDPSend>(
        std::vector<KeyAction *>{&keyJointSpace, &keyMoveJoint}, EmptyAction(0), 1, kPeriod,
        "127.0.0.1", receiver->ownPort(), clientPort);
    ASSERT_TRUE(waitFor([&] { return board.commands() > 20; }, 2000ms));

    // "2", then joint 1 jogged with q held: a terminal repeats the byte well
    // within one reading's wait, so a run of them is typed at once. The
    // client sends the state number until a reading brings no key, and the
    // receiver reads a state before a value: q waits for that reading.
    pty.type("2");
    const bool inJointSpace =
        waitFor([&] { return jointSpace.entries == 1 && receiver->keptCmd().state == 0; }, 5000ms);
    const double jogFrom = boardQ(board)[0];
    bool jogged = false;
    const auto jogEnd = std::chrono::steady_clock::now() + 15s;
    while (inJointSpace && !jogged && std::chrono::steady_clock::now() < jogEnd) {
        pty.type(std::string(10, 'q'));
        std::this_thread::sleep_for(20ms);
        jogged = boardQ(board)[0] > jogFrom + 0.01;
    }
    std::this_thread::sleep_for(300ms);  // the key released: the jog stops

    // "4", then the goal posture at the client's prompt.
    const Vec6 goal = homoToPosture(model.forwardKinematics(goalQ, 6));
    pty.type("4");
    const bool prompted = pty.waitForCanonical(true, 5000ms);
    std::ostringstream row;
    row << std::setprecision(17);
    for (int i = 0; i < 6; ++i) row << goal[i] << ' ';
    pty.type(row.str() + "\n\n");
    const auto nearGoal = [&] {
        const std::vector<double> q = boardQ(board);
        for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
            if (std::fabs(q[i] - goalQ[static_cast<Eigen::Index>(i)]) > 0.02) return false;
        }
        return true;
    };
    const bool arrived = prompted && waitFor(nearGoal, 15000ms);
    const bool switchedBack = waitFor([&] { return jointSpace.entries == 2; }, 15000ms);
    client.reset();
    fsm.reset();
    io.reset();
    board.stop();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(inJointSpace) << out;
    EXPECT_TRUE(jogged) << out;
    EXPECT_TRUE(prompted);
    EXPECT_TRUE(arrived);
    EXPECT_TRUE(switchedBack);
    EXPECT_NE(out.find("Switched from passive to joint space control"), std::string::npos) << out;
    EXPECT_NE(out.find("[MoveJ] Type in the posture of end of arm: "), std::string::npos);
    EXPECT_NE(out.find("Switched from joint space control to move joint control"),
              std::string::npos);
    EXPECT_NE(out.find("[State] Reached Goal State: "), std::string::npos);
    EXPECT_NE(out.find("Switched from move joint control to joint space control"),
              std::string::npos);
}
