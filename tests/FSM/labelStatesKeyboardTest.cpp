// The label-taking states of the terminal-entry build, with labels and names
// typed on a pty at the terminal keyboard's prompt: the exact prompts, labels
// used whole with their blanks, and recording names checked before any file
// is touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "CSVTool.h"
#include "CmdPanel.h"
#include "State_Passive.h"
#include "State_SaveState.h"
#include "State_Teach.h"
#include "State_TeachRepeat.h"
#include "State_ToState.h"
#include "keyboardEntryRig.h"
#include "tempDir.h"
#include "waitFor.h"

namespace {

bool fileExists(const std::string &path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0;
}

class LabelKeyboard : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(r.pty.ok());
        ASSERT_TRUE(temp.ok());
        parent = temp.path();
        dir = parent + "/records";
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        r.rig.comp.recordDirectory = dir + "/";
        postures = std::make_unique<CSVTool>(posturesFile(), CREATE);
        r.rig.comp.savedPostures = postures.get();
    }
    void TearDown() override { postures.reset(); }
    std::string posturesFile() const { return dir + "/postures.csv"; }
    std::string recording(const std::string &name) const { return dir + "/Traj_" + name + ".csv"; }
    void setCommandedQ(const Vec6 &q) {
        for (size_t i = 0; i < 6; ++i) r.rig.cmd.q[i] = q[static_cast<Eigen::Index>(i)];
    }
    // Cycles until the state hands back to joint-space control.
    // Runs a replay until its recording, read off this thread, is there.
    void untilRead(State_TeachRepeat &repeat) {
        EXPECT_TRUE(waitFor([&] {
            repeat.run();
            return !repeat.reading();
        }));
    }
    int cyclesUntilDone(BaseState &state, int maxCycles = 20000) {
        for (int i = 1; i <= maxCycles; ++i) {
            state.run();
            if (state.checkChange(0) == ArmFSMStateName::STATE_JOINT_SPACE) return i;
        }
        return -1;
    }

    KeyboardEntryRig r;
    TempDir temp{"w6_keyboard_labels"};
    std::string parent, dir;
    std::unique_ptr<CSVTool> postures;
};

TEST_F(LabelKeyboard, ALabelWithBlanksIsFoundByTheSameTextWithinTheRun) {
    const Vec6 saved = vec6(0.1, 0.9, -0.8, 0.2, 0.3, 0.4),
               elsewhere = vec6(0.3, 1.1, -1.0, 0, 0.2, 0);
    const std::string label = "  my pose 1 ";
    WaitingProbe<State_SaveState> save(&r.rig.comp);
    WaitingProbe<State_ToState> toSaved(&r.rig.comp);
    testing::internal::CaptureStdout();
    setCommandedQ(saved);
    r.enterTypingInCycles(save, {label + "\n"});
    setCommandedQ(elsewhere);
    r.enterTypingInCycles(toSaved, {label + "\n"});
    const int cycles = cyclesUntilDone(toSaved);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(countOf(out, "Type in the label of this state: \n"), 1u) << out;
    EXPECT_EQ(countOf(out, "Type in the label of goal: \n"), 1u);
    EXPECT_EQ(countOf(out, "[ERROR]"), 0u) << out;
    ASSERT_GT(cycles, 0);
    EXPECT_NE(out.find("[State] Reached Goal State: " + label + "\n"), std::string::npos);
    EXPECT_LT((firstSix(r.rig.io.lastSent().q) - saved).norm(), 1e-9);

    // Read again from the file, the label has lost its blanks.
    postures->waitForSaves();  // written off this thread
    CSVTool reread(posturesFile(), READ_WRITE);
    Vec6 q;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(reread.getLineDirect(label, q));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(reread.getLineDirect("mypose1", q));
    EXPECT_LT((q - saved).norm(), 1e-6);
}

TEST_F(LabelKeyboard, AnUnknownGoalIsReportedAndHandsBack) {
    WaitingProbe<State_ToState> toSaved(&r.rig.comp);
    testing::internal::CaptureStdout();
    r.enterTypingInCycles(toSaved, {"ghost\n"});
    const int cycles = cyclesUntilDone(toSaved, 5);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[ERROR] No such label: ghost\n"), std::string::npos) << out;
    EXPECT_EQ(cycles, 1);
}

// The label prompt runs beside the machine's cycles, not inside them.
TEST_F(LabelKeyboard, WhileTheOperatorTypesTheArmIsHeldAndAStopEndsThePrompt) {
    const Vec6 at = vec6(0.1, 0.9, -0.8, 0.2, 0.3, 0.4);
    State_SaveState save(&r.rig.comp);
    State_ToState toSaved(&r.rig.comp);
    State_Passive passive(&r.rig.comp);
    for (BaseState *state : std::initializer_list<BaseState *>{&save, &toSaved}) {
        SCOPED_TRACE(state->stateText());
        r.placeArm(at);
        testing::internal::CaptureStdout();
        r.expectHeldWhilePromptingUntilStop(*state, passive, at);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(countOf(out, "Type in the label of "), 1u) << out;
        EXPECT_EQ(postures->lineAt(0), nullptr);  // nothing saved
    }
}

TEST_F(LabelKeyboard, TeachRecordsUnderTheTypedNameAndTeachRepeatPlaysIt) {
    const std::string name = "slow wave";
    const Vec6 base = vec6(0.1, 1.2, -1.0, 0.2, 0.3, 0.4);  // inside the joint limits
    State_Teach teach(&r.rig.comp);
    State_TeachRepeat repeat(&r.rig.comp);
    testing::internal::CaptureStdout();
    r.enterTyping([&] { teach.enter(); }, {name + "\n"});
    for (int i = 0; i < 20; ++i) {
        for (size_t j = 0; j < 6; ++j)
            r.rig.state.qFiltered[j] = base[static_cast<Eigen::Index>(j)] + 0.004 * i;
        teach.run();
    }
    teach.exit();
    State_Teach::waitForRecording(recording(name));  // written off this thread
    ASSERT_TRUE(fileExists(recording(name)));
    setCommandedQ(base + Vec6::Constant(0.3));
    r.enterTyping([&] { repeat.enter(); }, {name + "\n"});
    untilRead(repeat);
    const int cycles = cyclesUntilDone(repeat);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(countOf(out, "Type in the name of this recording trajectory: \n"), 1u) << out;
    EXPECT_EQ(countOf(out, "Type in the name of recorded trajectory to repeat:  \n"), 1u) << out;
    ASSERT_GT(cycles, 0);
    // The replay ends on the last recorded sample.
    EXPECT_LT((firstSix(r.rig.io.lastSent().q) - (base + Vec6::Constant(0.076))).norm(), 1e-6);
}

// A name that would leave the recording directory is refused before any file
// is made; a missing recording is reported and the process goes on.
TEST_F(LabelKeyboard, RecordingNamesAreCheckedAndAMissingOneDoesNotEndTheProcess) {
    State_Teach teach(&r.rig.comp);
    State_TeachRepeat repeat(&r.rig.comp);
    testing::internal::CaptureStdout();
    r.enterTyping([&] { teach.enter(); }, {"/../escaped\n"});
    teach.run();
    EXPECT_EQ(teach.checkChange(0), ArmFSMStateName::STATE_JOINT_SPACE);
    teach.exit();
    r.enterTyping([&] { repeat.enter(); }, {"nothing here\n"});
    untilRead(repeat);
    const int cycles = cyclesUntilDone(repeat, 5);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fileExists(parent + "/escaped.csv"));
    EXPECT_FALSE(fileExists(dir + "/Traj_.csv"));
    EXPECT_NE(out.find("the recording name /../escaped holds '/'"), std::string::npos) << out;
    EXPECT_NE(out.find("[ERROR] CSVTool open file: " + recording("nothing here") + " failed!\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(cycles, 1);
}

TEST_F(LabelKeyboard, AnEmptyNameIsTheFileTrajDotCsv) {
    State_Teach teach(&r.rig.comp);
    testing::internal::CaptureStdout();
    r.enterTyping([&] { teach.enter(); }, {"\n"});
    teach.run();
    teach.exit();
    State_Teach::waitForRecording(dir + "/Traj_.csv");  // written off this thread
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(fileExists(dir + "/Traj_.csv"));
}

// A source without line prompts: the panel's default answer is the label.
TEST(LabelWithoutPrompt, ThePanelsDefaultAnswerIsTheLabel) {
    class NoPromptPanel : public CmdPanel {
    public:
        NoPromptPanel() : CmdPanel(entryRigBindings(), EmptyAction(0), 1, 0.002) {}

    private:
        void _read() override {}
    };
    TempDir temp("w6_keyboard_noprompt");
    ASSERT_TRUE(temp.ok());
    const std::string dir = temp.path();
    StateRig rig(new NoPromptPanel);
    {
        CSVTool postures(dir + "/postures.csv", CREATE);
        rig.comp.savedPostures = &postures;
        WaitingProbe<State_SaveState> save(&rig.comp);
        testing::internal::CaptureStdout();
        save.enter();
        // The prompt answers on a thread of its own; a cycle takes the answer.
        EXPECT_TRUE(waitFor([&] {
            save.run();
            return !save.waiting();
        }));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Do not have function: getString()\n"), std::string::npos) << out;
        Vec6 q;
        EXPECT_TRUE(postures.getLineDirect("NONE", q));
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
