// The save-posture and to-saved-posture states with the recording link, a
// scripted label and a stepped clock: what the table file holds afterwards,
// what reached the arm, and when control goes back to joint-space control.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "State_SaveState.h"
#include "State_ToState.h"
#include "labelRig.h"

namespace {

using SaveProbe = LabelProbe<State_SaveState>;
using ToStateProbe = LabelProbe<State_ToState>;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const Vec6 kHome = vec6(0.1, 1.2, -1.0, 0.2, 0.3, 0.4);
const Vec6 kWork = vec6(-0.4, 0.8, -0.5, -0.3, 0.2, -0.6);

class SaveStateTest : public testing::Test {
protected:
    void SetUp() override {
        r.savePosture("a", kHome);
        r.savePosture("b", kWork);
        r.postures->saveFile();
    }
    // The file as a fresh table reads it back: labels in file order.
    std::vector<std::string> fileLabels() {
        CSVTool table(r.posturesFile(), READ_WRITE);
        std::vector<std::string> labels;
        for (size_t i = 0; table.lineAt(i) != nullptr; ++i)
            labels.push_back(table.lineAt(i)->label);
        return labels;
    }
    Vec6 fileQ(const std::string &label, HomoMat *T = nullptr) {
        CSVTool table(r.posturesFile(), READ_WRITE);
        Vec6 q = Vec6::Constant(99);
        HomoMat pose;
        EXPECT_TRUE(table.getLineDirect(label, q, pose));
        if (T) *T = pose;
        return q;
    }
    LabelRig r;
};

TEST_F(SaveStateTest, SavesTheCommandedPostureUnderANewOrAnExistingLabel) {
    SaveProbe save(&r.rig.comp);
    struct Case {
        std::string label;
        Vec6 q;
        std::vector<std::string> labelsAfter;
    };
    const Case cases[] = {
        {"c", vec6(0.3, 0.5, -0.7, 0.1, -0.1, 0.2), {"a", "b", "c"}},    // appended at the end
        {"a", vec6(-0.2, 2.0, -1.5, 0.5, 0.6, -0.7), {"a", "b", "c"}},   // replaced in place
        {"", vec6(0.0, 0.1, -0.1, 0.0, 0.0, 0.0), {"a", "b", "c", ""}},  // the empty label
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("label '" + c.label + "'");
        r.commandQ(c.q);
        r.rig.state.q.assign(7, 0.0);  // measured elsewhere: the commanded posture is saved
        r.giveLabel(c.label);
        save.enterAndWaitForLabel();
        save.run();
        r.postures->waitForSaves();  // written off this thread
        EXPECT_EQ(fileLabels(), c.labelsAfter);
        HomoMat T;
        EXPECT_TRUE(fileQ(c.label, &T).isApprox(c.q, 1e-6));
        EXPECT_TRUE(T.isApprox(r.rig.model.forwardKinematics(c.q, 6), 1e-5));
    }
    // Every other line kept its values.
    EXPECT_TRUE(fileQ("b").isApprox(kWork, 1e-6));
    EXPECT_NE(readText(r.posturesFile()).find("\n, "),
              std::string::npos);  // the empty label's line
}

TEST_F(SaveStateTest, TakesTwoCyclesWithoutAnExchangeThenHandsBack) {
    SaveProbe save(&r.rig.comp);
    r.giveLabel("c");
    save.enterAndWaitForLabel();
    save.run();
    EXPECT_EQ(save.checkChange(0), ArmFSMStateName::STATE_JOINT_SPACE);
    for (int cmd : {1, 8, 9, 10, 26, -1})
        EXPECT_EQ(save.checkChange(cmd), ArmFSMStateName::STATE_JOINT_SPACE);
    EXPECT_EQ(r.rig.io.exchanges(), 0u);
    EXPECT_EQ(save.stateEnum(), 9);
    EXPECT_EQ(save.stateText(), "save state");
}

TEST_F(SaveStateTest, ALabelTheTableRefusesWritesNothing) {
    SaveProbe save(&r.rig.comp);
    const std::string before = readText(r.posturesFile());
    struct stat old {};
    ASSERT_EQ(stat(r.posturesFile().c_str(), &old), 0);
    for (const std::string label : {"x,y", "x\ny"}) {
        SCOPED_TRACE(label);
        r.giveLabel(label);
        CaptureStdout();
        save.enterAndWaitForLabel();
        save.run();
        const std::string out = GetCapturedStdout();
        EXPECT_NE(out.find("[ERROR] CSVTool::modifyLine, label"), std::string::npos) << out;
        EXPECT_EQ(save.checkChange(0), ArmFSMStateName::STATE_JOINT_SPACE);
    }
    struct stat now {};
    ASSERT_EQ(stat(r.posturesFile().c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, old.st_ino);  // not even rewritten
    EXPECT_EQ(readText(r.posturesFile()), before);
}

class ToStateTest : public testing::Test {
protected:
    void SetUp() override {
        r.savePosture("home", kHome);
        r.commandQ(kWork);
        r.rig.io.setFollowCommand(true);
        r.rig.cmd.kp.assign(7, 0.0);
    }
    LabelRig r;
};

TEST_F(ToStateTest, MovesToTheSavedPostureIgnoringRequestsAndReportsTheArrivalOnce) {
    ToStateProbe toState(&r.rig.comp);
    for (int visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit);
        r.giveLabel("home");
        toState.enterAndWaitForLabel();
        EXPECT_GT(r.rig.cmd.kp[0], 0.0);  // control gains from the entry on
        CaptureStdout();
        int cycles = 0;
        ArmFSMStateName answer = ArmFSMStateName::STATE_TO_SAVED;
        const int requests[] = {1, 2, 3, 9, 23, 26};
        while (answer == ArmFSMStateName::STATE_TO_SAVED && cycles < 5000) {
            answer = r.cycle(toState, requests[cycles % 6]);
            ++cycles;
        }
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(answer, ArmFSMStateName::STATE_JOINT_SPACE);
        EXPECT_GT(cycles, 10);
        // Printed once, in the last cycle.
        EXPECT_EQ(out, "[State] Reached Goal State: home\n");
        EXPECT_TRUE(sentQ(r.rig.io.lastSent()).isApprox(kHome, 1e-9));
        EXPECT_TRUE(sentDq(r.rig.io.lastSent()).isZero());
        // Back to the other posture for the second visit.
        r.commandQ(kWork);
    }
}

TEST_F(ToStateTest, AnUnknownOrUnusableGoalMovesNothingAndHandsBackAtTheFirstCheck) {
    r.savePosture("broken", vec6(0.1, NAN, -1.0, 0.0, 0.0, 0.0));
    struct Case {
        const char *label;
        const char *message;
    };
    const Case cases[] = {
        {"nowhere", "[ERROR] No such label: nowhere\n"},
        {"broken",
         "[ERROR] State_ToState::enter, the saved posture broken is not finite; the arm stays "
         "where it is\n"},
    };
    ToStateProbe toState(&r.rig.comp);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        r.commandQ(kWork);
        r.rig.io.clearRecord();
        r.giveLabel(c.label);
        CaptureStdout();
        toState.enterAndWaitForLabel();
        const ArmFSMStateName answer = r.cycle(toState, 0);
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(out, c.message);
        EXPECT_EQ(answer, ArmFSMStateName::STATE_JOINT_SPACE);
        ASSERT_EQ(r.rig.io.sent().size(), 1u);
        EXPECT_TRUE(sentQ(r.rig.io.lastSent()).isApprox(kWork, 1e-12));
        EXPECT_TRUE(sentDq(r.rig.io.lastSent()).isZero());
    }

    // The failed look-up leaves the state usable for a known label.
    r.giveLabel("home");
    toState.enterAndWaitForLabel();
    int cycles = 0;
    CaptureStdout();
    while (r.cycle(toState) == ArmFSMStateName::STATE_TO_SAVED && cycles < 5000) ++cycles;
    EXPECT_EQ(GetCapturedStdout(), "[State] Reached Goal State: home\n");
    EXPECT_TRUE(sentQ(r.rig.io.lastSent()).isApprox(kHome, 1e-9));
}

}  // namespace

namespace {

// The one step of the entries that differs between the families: the SDK
// builds read the last datagram, the KEYBOARD build asks on the terminal.
TEST(LabelStepTest, EachStateTakesItsLabelTheWayItsBuildDoes) {
    LabelRig r;
    r.savePosture("p", kHome);
    r.panel->setSendCmdLabel(9, "p");
    r.panel->setTypedLine("p");
    SaveProbe save(&r.rig.comp);
    ToStateProbe toState(&r.rig.comp);
    CaptureStdout();
    save.enterAndWaitForLabel();
    toState.enterAndWaitForLabel();
    GetCapturedStdout();
#if defined(W6_FAMILY_KEYBOARD)
    EXPECT_EQ(r.panel->prompts(), (std::vector<std::string>{"Type in the label of this state: ",
                                                            "Type in the label of goal: "}));
#else
    EXPECT_TRUE(r.panel->prompts().empty());
    // The text ends at the first NUL and never runs past the payload.
    SendCmd cmd{};
    cmd.head[0] = SEND_CMD_HEAD_0;
    cmd.head[1] = SEND_CMD_HEAD_1;
    std::memset(cmd.label, 'z', SEND_CMD_PAYLOAD_LENGTH);
    r.panel->setSendCmd(cmd);
    CaptureStdout();
    save.enter();
    save.run();
    r.postures->waitForSaves();  // written off this thread
    GetCapturedStdout();
    CSVTool table(r.posturesFile(), READ_WRITE);
    Vec6 q;
    EXPECT_TRUE(table.getLineDirect(std::string(SEND_CMD_PAYLOAD_LENGTH, 'z'), q));
#endif
}

}  // namespace
