// What must hold in every state, read from the stand-in board's log of the
// commands it received: passive is taken soon after it is asked for, the arm
// is never left without a command for long, and a link that goes silent
// holds the arm, which then goes on without a step beyond one cycle's reach.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ArmDynKineModel.h"
#include "CSVTool.h"
#include "ControllerRecords.h"
#include "FSMState.h"
#include "FiniteStateMachine.h"
#include "IOUDP.h"
#include "ScriptedPanel.h"
#include "StandinBoard.h"
#include "State_BackToStart.h"
#include "State_Cartesian.h"
#include "State_JointSpace.h"
#include "State_Passive.h"
#include "State_Trajectory.h"
#include "tempDir.h"
#include "udpPeer.h"
#include "waitFor.h"

using namespace std::chrono_literals;

namespace {

constexpr double kPeriod = 0.002;
constexpr auto kAnswerWithin = 100ms;  // passive taken, and the longest gap without a command
constexpr long kAnswerCycles = 50;     // the same in cycles of kPeriod
using Clock = std::chrono::steady_clock;

Vec6 vec6(double a, double b, double c, double d, double e, double f) {
    Vec6 v;
    v << a, b, c, d, e, f;
    return v;
}

std::vector<double> vec(const Vec6 &q) { return {q[0], q[1], q[2], q[3], q[4], q[5], 0.0}; }

struct Command {
    Clock::time_point when;
    float q[ARM_JOINT_NUM];
    float kp[ARM_JOINT_NUM];
    bool finite = true;
};

// The full command datagrams the board received, oldest first.
std::vector<Command> commandsOf(const w6standin::StandinBoard &board) {
    std::vector<Command> out;
    for (const auto &d : board.log()) {
        if (!d.fromController || d.bytes.size() != 20 * ARM_RECORD_NUM) continue;
        Command c;
        c.when = d.when;
        for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
            std::memcpy(&c.q[i], d.bytes.data() + 20 * i + 8, 4);
            std::memcpy(&c.kp[i], d.bytes.data() + 20 * i + 12, 4);
        }
        for (size_t off = 0; off < d.bytes.size(); off += 4) {
            float v;
            std::memcpy(&v, d.bytes.data() + off, 4);
            c.finite = c.finite && std::isfinite(v);
        }
        out.push_back(c);
    }
    return out;
}

double longestGap(const std::vector<Command> &commands) {
    double gap = 0.0;
    for (size_t k = 1; k < commands.size(); ++k) {
        gap = std::max(
            gap, std::chrono::duration<double>(commands[k].when - commands[k - 1].when).count());
    }
    return gap;
}

// The largest position step between consecutive stiff commands, in units of
// the joint's reach in one cycle.
double largestStep(const std::vector<Command> &commands, const ArmDynKineModel &model,
                   double *largestRad = nullptr) {
    double worst = 0.0, worstRad = 0.0;
    for (size_t k = 1; k < commands.size(); ++k) {
        for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
            if (commands[k].kp[i] == 0.0f || commands[k - 1].kp[i] == 0.0f) continue;
            const double step = std::fabs(double(commands[k].q[i]) - double(commands[k - 1].q[i]));
            const double reach = FSMState::kStepSpeedMargin * model._jointSpeedMax[i] * kPeriod;
            worst = std::max(worst, step / reach);
            worstRad = std::max(worstRad, step);
        }
    }
    if (largestRad != nullptr) *largestRad = worstRad;
    return worst;
}

// A host's controller against the stand-in board: passive, joint space,
// Cartesian, back to start and a trajectory state, keys for each.
class ArmCommandedTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.ok());
        dir = temp.path();
        const uint16_t ownPort = freeUdpPort();
        board = std::make_unique<w6standin::StandinBoard>(w6standin::boardOnFreePort(ownPort));
        ASSERT_TRUE(board->start());
        board->setJointPositions(vec(kHome));

        for (int i = 0; i < 7; ++i) {
            values.push_back(std::make_unique<ValueAction>(up[i], down[i], 1.0, 0.0));
        }
        std::vector<KeyAction *> events{&toPassive, &toJointSpace, &toCartesian, &toStart, &toNext};
        for (auto &v : values) events.push_back(v.get());
        testing::internal::CaptureStdout();
        panel = new ScriptedPanel(events, EmptyAction(ArmFSMStateName::STATE_NONE), 1, kPeriod);
        panel->startReading();
        io = std::make_unique<IOUDP>(panel, "127.0.0.1", board->port(), ownPort);
        records = std::make_unique<ControllerRecords>(io.get(), &model, kPeriod);
        postures = std::make_unique<CSVTool>(dir + "/postures.csv", CREATE);
        save("startFlat", kStartFlat);
        for (const char *label : {"001", "002", "003"}) save(label, kHome);
        records->comp.savedPostures = postures.get();

        passive = std::make_unique<State_Passive>(&records->comp);
        jointSpace = std::make_unique<State_JointSpace>(&records->comp);
        cartesian = std::make_unique<State_Cartesian>(&records->comp);
        backToStart = std::make_unique<State_BackToStart>(&records->comp);
        trajectory = std::make_unique<State_Trajectory>(
            &records->comp, ArmFSMStateName::STATE_TRAJECTORY, "trajectory");
        fsm = std::make_unique<FiniteStateMachine>(
            std::vector<BaseState *>{passive.get(), jointSpace.get(), cartesian.get(),
                                     backToStart.get(), trajectory.get()},
            panel, 0, kPeriod);
    }
    void TearDown() override {
        fsm.reset();
        const std::string out = testing::internal::GetCapturedStdout();
        if (HasFailure()) {
            // The failures went to the captured output: shown here, without
            // the Cartesian state's line of every cycle.
            std::istringstream lines(out);
            for (std::string line; std::getline(lines, line);) {
                if (line.find("R.norm") == std::string::npos) std::cerr << line << '\n';
            }
        }
        io.reset();  // deletes the panel
        board->stop();
    }

    void save(const std::string &label, const Vec6 &q) {
        postures->modifyLineDirect(label, true, q, model.forwardKinematics(q, 6));
    }
    bool lastIsPassive() const {
        const auto last = board->lastCommand();
        return !last.empty() && last[0].kp == 0.0f && last[0].kd > 0.0f;
    }
    bool lastIsStiff() const {
        const auto last = board->lastCommand();
        return !last.empty() && last[0].kp > 0.0f;
    }
    bool moreCommands(size_t count, std::chrono::milliseconds timeout = 5000ms) {
        return board->waitForCommands(board->commands() + count, timeout);
    }
    void press(const std::string &key) {
        panel->hold(key, 1);
        panel->hold("", 2);
    }

    const Vec6 kHome = vec6(0.0, 0.5, -0.5, 0.0, 0.0, 0.0);
    const Vec6 kStartFlat = vec6(1.5, 0.2, -0.2, 0.0, 0.0, 0.0);  // a long way for joint 1
    const char *up[7] = {"q", "w", "e", "r", "t", "y", "o"};
    const char *down[7] = {"a", "s", "d", "f", "g", "h", "l"};
    StateAction toPassive{"1", ArmFSMStateName::STATE_PASSIVE, KeyPress::KEY_PRESS};
    StateAction toJointSpace{"2", ArmFSMStateName::STATE_JOINT_SPACE, KeyPress::KEY_PRESS};
    StateAction toCartesian{"3", ArmFSMStateName::STATE_CARTESIAN_SPACE, KeyPress::KEY_PRESS};
    StateAction toStart{"b", ArmFSMStateName::STATE_BACK_TO_START, KeyPress::KEY_PRESS};
    StateAction toNext{"n", ArmFSMStateName::REQUEST_NEXT, KeyPress::KEY_PRESS};
    std::vector<std::unique_ptr<ValueAction>> values;

    TempDir temp{"w6_commanded"};
    std::string dir;
    W6DynKineModel model{Vec3(0.0872, 0.0, 0.0), 0.0, Vec3::Zero(), Mat3::Zero()};
    std::unique_ptr<w6standin::StandinBoard> board;
    ScriptedPanel *panel = nullptr;  // owned by io
    std::unique_ptr<IOUDP> io;
    std::unique_ptr<ControllerRecords> records;
    std::unique_ptr<CSVTool> postures;
    std::unique_ptr<State_Passive> passive;
    std::unique_ptr<State_JointSpace> jointSpace;
    std::unique_ptr<State_Cartesian> cartesian;
    std::unique_ptr<State_BackToStart> backToStart;
    std::unique_ptr<State_Trajectory> trajectory;
    std::unique_ptr<FiniteStateMachine> fsm;
};

struct StateCase {
    const char *name;
    std::vector<std::string> keys;  // from passive
};

class EveryState : public ArmCommandedTest, public testing::WithParamInterface<StateCase> {};

TEST_P(EveryState, TakesPassiveSoonAndIsNeverLeftWithoutACommand) {
    ASSERT_TRUE(waitFor([&] { return lastIsPassive(); }, 2000ms));
    for (const std::string &key : GetParam().keys) press(key);
    ASSERT_TRUE(waitFor([&] { return lastIsStiff(); }, 2000ms));
    ASSERT_TRUE(moreCommands(100));

    const Clock::time_point asked = Clock::now();
    press("1");
    ASSERT_TRUE(waitFor([&] { return lastIsPassive(); }, 2000ms));
    ASSERT_TRUE(moreCommands(20));

    const std::vector<Command> commands = commandsOf(*board);
    auto taken = std::find_if(commands.begin(), commands.end(),
                              [&](const Command &c) { return c.when >= asked && c.kp[0] == 0.0f; });
    ASSERT_NE(taken, commands.end());
    // Counted in cycles, which a busy machine slows as it slows the request.
    const auto cyclesToPassive =
        std::count_if(commands.begin(), taken, [&](const Command &c) { return c.when >= asked; });
    EXPECT_LT(cyclesToPassive, kAnswerCycles);
    EXPECT_LT(longestGap(commands), std::chrono::duration<double>(kAnswerWithin).count());
    EXPECT_LE(largestStep(commands, model), 1.0 + 1e-4);
    EXPECT_TRUE(
        std::all_of(commands.begin(), commands.end(), [](const Command &c) { return c.finite; }));
}

INSTANTIATE_TEST_SUITE_P(
    States, EveryState,
    testing::Values(StateCase{"JointSpace", {"2"}}, StateCase{"Cartesian", {"3"}},
                    StateCase{"BackToStart", {"b"}}, StateCase{"Trajectory", {"2", "n"}}),
    [](const testing::TestParamInfo<StateCase> &info) { return std::string(info.param.name); });

struct LossCase {
    const char *name;
    std::vector<std::string> keys;  // from passive, into the moving state
    const char *heldKey;            // held during the whole run ("" for none)
};

class ALostLink : public ArmCommandedTest, public testing::WithParamInterface<LossCase> {};

// The board goes silent for half a second in the middle of a motion. The arm
// takes the commands before and after the silence; between the last before
// and the first after, and everywhere else, no stiff joint steps further than
// it moves in one cycle, and the commands never pause for long.
TEST_P(ALostLink, HoldsTheArmAndGoesOnWithoutAStep) {
    const LossCase &c = GetParam();
    ASSERT_TRUE(waitFor([&] { return lastIsPassive(); }, 2000ms));
    panel->holdKey(c.heldKey);
    for (const std::string &key : c.keys) panel->hold(key, 1);
    ASSERT_TRUE(waitFor([&] { return lastIsStiff(); }, 2000ms));
    ASSERT_TRUE(moreCommands(100));

    board->clearLog();
    ASSERT_TRUE(moreCommands(20));
    const Clock::time_point silentFrom = Clock::now();
    board->setSilent(true);
    std::this_thread::sleep_for(500ms);
    board->setSilent(false);
    const Clock::time_point silentTo = Clock::now();
    ASSERT_TRUE(moreCommands(100));
    panel->holdKey("");
    ASSERT_TRUE(waitFor([&] { return lastIsStiff(); }, 2000ms));

    std::vector<Command> all = commandsOf(*board);
    std::vector<Command> taken;
    for (const Command &cmd : all) {
        if (cmd.when < silentFrom || cmd.when > silentTo) taken.push_back(cmd);
    }
    ASSERT_GT(taken.size(), 100u);
    double stepRad = 0.0;
    const double step = largestStep(taken, model, &stepRad);
    std::cerr << "[ figure ] " << c.name << ": largest step " << stepRad << " rad, longest gap "
              << longestGap(all) << " s" << std::endl;
    EXPECT_LE(step, 1.0 + 1e-4) << stepRad << " rad";
    EXPECT_LT(longestGap(all), std::chrono::duration<double>(kAnswerWithin).count());
}

// Requests are served while the link is lost: passive is taken, limp.
TEST_F(ArmCommandedTest, PassiveIsTakenWhileTheBoardIsSilent) {
    ASSERT_TRUE(waitFor([&] { return lastIsPassive(); }, 2000ms));
    press("2");
    ASSERT_TRUE(waitFor([&] { return lastIsStiff(); }, 2000ms));
    board->setSilent(true);
    ASSERT_TRUE(moreCommands(20));  // lost by now: 20 replies of at least 10 ms waited for
    const Clock::time_point asked = Clock::now();
    press("1");
    // A silent board takes no command: its log shows what reached it.
    std::vector<Command> commands;
    ASSERT_TRUE(waitFor(
        [&] {
            commands = commandsOf(*board);
            return !commands.empty() && commands.back().kp[0] == 0.0f;
        },
        2000ms));
    board->setSilent(false);
    auto taken = std::find_if(commands.begin(), commands.end(),
                              [&](const Command &c) { return c.when >= asked && c.kp[0] == 0.0f; });
    ASSERT_NE(taken, commands.end());
    // Each cycle waits out the reply's time-out here: the time counts.
    EXPECT_LT(taken->when - asked, kAnswerWithin);
    EXPECT_LT(longestGap(commands), std::chrono::duration<double>(kAnswerWithin).count());
}

INSTANTIATE_TEST_SUITE_P(Motions, ALostLink,
                         testing::Values(LossCase{"Jog", {"2"}, "q"},
                                         LossCase{"BackToStart", {"b"}, ""}),
                         [](const testing::TestParamInfo<LossCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
