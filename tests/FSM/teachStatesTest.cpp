// The teach and teach-repeat states with the recording link, a scripted name
// and a stepped clock: the recording file teach leaves, what reached the arm
// while teaching and while replaying, and the recordings and names that must
// not end the process or touch the file system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "FiniteStateMachine.h"
#include "State_Passive.h"
#include "State_Teach.h"
#include "State_TeachRepeat.h"
#include "labelRig.h"
#include "stateLabel.h"
#include "waitFor.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// What the operator's hand does: a smooth motion inside the limits and well
// below the speed limits, different in every exchange.
RecordingIO::Measured guidedAt(size_t exchange) {
    RecordingIO::Measured m;
    const double t = 0.002 * static_cast<double>(exchange);
    const double base[6] = {0.1, 1.2, -1.0, 0.2, 0.3, 0.4};
    for (size_t i = 0; i < 6; ++i) {
        const double w = 1.0 + 0.3 * static_cast<double>(i);
        m.q[i] = base[i] + 0.2 * std::sin(w * t);
        m.dq[i] = 0.2 * w * std::cos(w * t);
    }
    m.q[6] = -0.3;  // the gripper
    return m;
}

std::set<std::string> filesIn(const std::string &dir) {
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.insert(n);
        }
        closedir(d);
    }
    return names;
}

size_t taughtLines(const std::string &file);

using TeachProbe = LabelProbe<State_Teach>;
using RepeatProbe = LabelProbe<State_TeachRepeat>;

class TeachTest : public testing::Test {
protected:
    void SetUp() override {
        RecordingIO::Measured m0 = guidedAt(0);
        r.rig.state.q = m0.q;
        r.rig.state.qFiltered = m0.q;
        r.rig.state.dqFiltered = m0.dq;
        r.rig.io.setScript([](size_t exchange, const LowlevelCmd &, RecordingIO::Measured &m) {
            m = guidedAt(exchange + 1);
        });
        // What the previous state left in the command: gains and a gripper.
        r.rig.cmd.kp.assign(7, 20.0);
        r.rig.cmd.kd.assign(7, 2.0);
        r.rig.cmd.q[6] = -0.5;
    }
    // Teaches `cycles` cycles under `name`; the filtered state each cycle saw.
    std::vector<RecordingIO::Measured> teach(TeachProbe &teachState, const std::string &name,
                                             size_t cycles) {
        r.giveLabel(name);
        teachState.enterAndWaitForLabel();
        std::vector<RecordingIO::Measured> seen;
        for (size_t k = 0; k < cycles; ++k) {
            RecordingIO::Measured m;
            m.q = r.rig.state.qFiltered;
            m.dq = r.rig.state.dqFiltered;
            seen.push_back(m);
            r.rig.cmd.kp.assign(7, 20.0);  // someone writes gains between cycles
            EXPECT_EQ(r.cycle(teachState), ArmFSMStateName::STATE_TEACH);
        }
        return seen;
    }
    // Enters the replay and runs cycles until its recording has been read:
    // meanwhile the arm holds the commanded posture at rest.
    void enterReplay(RepeatProbe &repeat) {
        const Vec6 held = firstSix(r.rig.cmd.q);
        repeat.enterAndWaitForLabel();
        EXPECT_TRUE(waitFor([&] {
            const bool reading = repeat.reading();
            r.cycle(repeat, 0);
            if (reading) {
                EXPECT_TRUE(sentQ(r.rig.io.lastSent()).isApprox(held, 1e-12));
                EXPECT_TRUE(sentDq(r.rig.io.lastSent()).isZero());
            }
            return !repeat.reading();
        }));
    }
    // A child process teaches `cycles` cycles under "wave" (and leaves the
    // state when `leave`), then is killed with SIGKILL once `beforeKill`
    // holds (it is asked until the time-out passes).
    void killWhileTeaching(
        size_t cycles, bool leave, const std::function<bool()> &beforeKill = [] { return true; }) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            std::fflush(stdout);
            dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO);
            TeachProbe teachState(&r.rig.comp);
            r.giveLabel("wave");
            teachState.enterAndWaitForLabel();
            for (size_t k = 0; k < cycles; ++k) r.cycle(teachState);
            if (leave) teachState.exit();
            const char byte = 1;
            if (write(ready[1], &byte, 1) != 1) _exit(2);
            for (;;) pause();  // the kill comes while teaching or writing
        }
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        EXPECT_TRUE(waitFor(beforeKill));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
    }
    LabelRig r;
};

TEST_F(TeachTest, RecordsOneLinePerCycleWithZeroGainsAndTheFeedForwardTorque) {
    TeachProbe teachState(&r.rig.comp);
    const size_t n = 40;
    const auto seen = teach(teachState, "wave", n);
    teachState.exit();
    State_Teach::waitForRecording(r.recordingFile("wave"));

    CSVTool file(r.recordingFile("wave"), READ_WRITE);
    for (size_t k = 0; k < n; ++k) {
        SCOPED_TRACE(k);
        const CSVLine *line = file.lineAt(k);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->label, std::to_string(k));
        ASSERT_EQ(line->values.size(), 12u);
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_NEAR(line->values[i], seen[k].q[i], 5e-7);
            EXPECT_NEAR(line->values[6 + i], seen[k].dq[i], 5e-7);
        }
    }
    EXPECT_EQ(file.lineAt(n), nullptr);

    const auto sent = r.rig.io.sent();
    ASSERT_EQ(sent.size(), n);
    for (size_t k = 0; k < n; ++k) {
        SCOPED_TRACE(k);
        const Vec6 q = firstSix(seen[k].q), dq = firstSix(seen[k].dq);
        EXPECT_TRUE(sentQ(sent[k]).isApprox(q, 1e-12));
        EXPECT_TRUE(sentDq(sent[k]).isApprox(dq, 1e-12));
        EXPECT_TRUE(firstSix(sent[k].tau).isApprox(r.rig.gravityAndVelocityTorque(q, dq), 1e-12));
        EXPECT_TRUE(firstSix(sent[k].kp).isZero());
        EXPECT_TRUE(firstSix(sent[k].kd).isZero());
        // The gripper's entries are left as the previous state wrote them.
        EXPECT_EQ(sent[k].q[6], -0.5);
        EXPECT_EQ(sent[k].kd[6], 2.0);
    }
}

// A late cycle: the hand moved joint 2 further between two samples than a
// stiff joint may move in one period. The missed cycles are filled in on the
// line between, so the replay (a sample a cycle) accepts the recording.
TEST_F(TeachTest, ALateCycleIsFilledInUpToOneCyclesReachPerSample) {
    struct LateTeach : TeachProbe {
        using TeachProbe::TeachProbe;
        double maxStep(size_t k) const { return _maxStep[static_cast<Eigen::Index>(k)]; }
    };
    constexpr double kJump = 0.05;  // rad, several cycles' reach
    r.rig.io.setScript([](size_t exchange, const LowlevelCmd &, RecordingIO::Measured &m) {
        m = guidedAt(exchange + 1);
        if (exchange + 1 >= 10) m.q[1] += kJump;
    });
    LateTeach teachState(&r.rig.comp);
    const size_t cycles = 20;
    teach(teachState, "late", cycles);
    teachState.exit();
    const std::string file = r.recordingFile("late");
    State_Teach::waitForRecording(file);

    const size_t lines = taughtLines(file);
    const size_t filled = static_cast<size_t>(std::ceil(kJump / teachState.maxStep(1))) + 1;
    EXPECT_GE(lines, cycles + filled - 2);
    CSVTool table(file, READ_REPORT);
    for (size_t n = 1; n < lines; ++n) {
        for (size_t k = 0; k < 6; ++k) {
            const double step =
                std::fabs(table.lineAt(n)->values[k] - table.lineAt(n - 1)->values[k]);
            EXPECT_LE(step, teachState.maxStep(k) * (1.0 + 1e-9)) << "sample " << n;
        }
    }

    RepeatProbe repeat(&r.rig.comp);
    r.placeArm(firstSix(table.lineAt(lines - 1)->values));
    CaptureStdout();
    enterReplay(repeat);
    EXPECT_EQ(GetCapturedStdout().find("[ERROR]"), std::string::npos);
}

TEST_F(TeachTest, KeepsTheOldRecordingUntilTheNewOneIsCompleteThenReplacesIt) {
    const std::string old = "0, 1.000000, 2.000000, \n";
    writeText(r.recordingFile("wave"), old);
    TeachProbe teachState(&r.rig.comp);
    teach(teachState, "wave", 25);
    EXPECT_EQ(readText(r.recordingFile("wave")), old);
    teachState.exit();
    State_Teach::waitForRecording(r.recordingFile("wave"));
    CSVTool file(r.recordingFile("wave"), READ_WRITE);
    ASSERT_NE(file.lineAt(24), nullptr);
    EXPECT_EQ(file.lineAt(25), nullptr);
    EXPECT_EQ(filesIn(r.dir), (std::set<std::string>{"Traj_wave.csv", "postures.csv"}));

    // A second visit under the same name replaces the recording on leaving.
    teach(teachState, "wave", 3);
    teachState.exit();
    State_Teach::waitForRecording(r.recordingFile("wave"));
    CSVTool again(r.recordingFile("wave"), READ_WRITE);
    EXPECT_NE(again.lineAt(2), nullptr);
    EXPECT_EQ(again.lineAt(3), nullptr);
}

// The samples reach a temporary file beside the recording as they come: a
// kill while teaching leaves the old recording whole and the new samples,
// whole lines in order, in that file.
TEST_F(TeachTest, AProcessKilledWhileTeachingLeavesTheOldRecordingAndTheNewSamples) {
    const std::string old = "0, 1.000000, 2.000000, \n1, 3.000000, 4.000000, \n";
    writeText(r.recordingFile("wave"), old);
    const size_t n = 500;
    std::string temporary;
    const auto samplesOnDisk = [&] {
        for (const std::string &name : filesIn(r.dir)) {
            if (name.rfind("Traj_wave.csv.tmp.", 0) == 0) temporary = r.dir + "/" + name;
        }
        return !temporary.empty() && taughtLines(temporary) == n;
    };
    killWhileTeaching(n, false, samplesOnDisk);
    EXPECT_EQ(readText(r.recordingFile("wave")), old);
    ASSERT_FALSE(temporary.empty());
    EXPECT_EQ(filesIn(r.dir), (std::set<std::string>{"Traj_wave.csv", "postures.csv",
                                                     temporary.substr(r.dir.size() + 1)}));
    CSVTool samples(temporary, READ_WRITE);
    for (size_t k = 0; k < n; ++k) {
        SCOPED_TRACE(k);
        const CSVLine *line = samples.lineAt(k);
        ASSERT_NE(line, nullptr);
        const RecordingIO::Measured m = guidedAt(k);
        for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(line->values[i], m.q[i], 5e-7);
    }
    EXPECT_EQ(samples.lineAt(n), nullptr);
}

// A link planted at the recording's name in a shared folder, pointing at
// someone else's file: leaving teach replaces the link, never that file.
TEST_F(TeachTest, APlantedLinkAtTheRecordingIsReplacedNotFollowed) {
    const std::string victim = r.dir + "/victim";
    writeText(victim, "not a recording\n");
    ASSERT_EQ(symlink(victim.c_str(), r.recordingFile("demo").c_str()), 0);
    TeachProbe teachState(&r.rig.comp);
    teach(teachState, "demo", 5);
    teachState.exit();
    State_Teach::waitForRecording(r.recordingFile("demo"));
    EXPECT_EQ(readText(victim), "not a recording\n");
    struct stat st {};
    ASSERT_EQ(lstat(r.recordingFile("demo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(taughtLines(r.recordingFile("demo")), 5u);
}

TEST_F(TeachTest, AnswersOnlyPassiveJointSpaceAndBackToStart) {
    TeachProbe teachState(&r.rig.comp);
    r.giveLabel("wave");
    teachState.enterAndWaitForLabel();
    r.cycle(teachState);  // takes the name
    for (int cmd = -3; cmd <= 30; ++cmd) {
        const int expected = (cmd == 1 || cmd == 2 || cmd == 23) ? cmd : 10;
        EXPECT_EQ(teachState.checkChange(cmd), expected) << "request " << cmd;
    }
    EXPECT_EQ(teachState.stateText(), "teach");
}

// Names that would reach outside the recording directory, or break the line
// they are reported on, are refused by both states before any file is
// touched. The traps are where an unchecked name would lead: folders that
// "../x" and "a/b" would write into, and a recording "a/b" would play.
TEST_F(TeachTest, RefusedNamesTouchNoFileAndHandBack) {
    const std::string rec = r.dir + "/rec/";
    r.rig.comp.recordDirectory = rec;
    ASSERT_EQ(mkdir(rec.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((rec + "Traj_..").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((rec + "Traj_a").c_str(), 0755), 0);
    const std::string trap = "0, 0.5, 0.5, -0.5, 0.5, 0.5, 0.5, 0, 0, 0, 0, 0, 0, \n";
    writeText(rec + "Traj_a/b.csv", trap);

    const std::string names[] = {"../x", "a/b", "a\nb",
                                 std::string("a\x01"
                                             "b"),
                                 "a\x7f"};
    TeachProbe teachState(&r.rig.comp);
    RepeatProbe repeat(&r.rig.comp);
    const Vec6 held = vec6(0.2, 1.0, -0.8, 0.1, 0.0, -0.1);
    struct Entry {
        FSMState *state;
        std::function<void()> enter;
    };
    const Entry entries[] = {{&teachState, [&] { teachState.enterAndWaitForLabel(); }},
                             {&repeat, [&] { repeat.enterAndWaitForLabel(); }}};
    for (const Entry &entry : entries) {
        FSMState *state = entry.state;
        for (const std::string &name : names) {
            SCOPED_TRACE(state->stateText() + ": " + printableName(name));
            r.commandQ(held);
            r.rig.cmd.kp.assign(7, 20.0);
            r.rig.cmd.kd.assign(7, 2.0);
            r.giveLabel(name);
            CaptureStdout();
            entry.enter();
            const ArmFSMStateName answer = r.cycle(*state, 0);
            state->exit();
            const std::string out = GetCapturedStdout();
            EXPECT_EQ(out.rfind("[ERROR] State_Teach", 0), 0u) << out;
            EXPECT_NE(out.find("is refused"), std::string::npos) << out;
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
            EXPECT_EQ(answer, ArmFSMStateName::STATE_JOINT_SPACE);
            // The arm holds where it was commanded, with its gains.
            EXPECT_TRUE(sentQ(r.rig.io.lastSent()).isApprox(held, 1e-12));
            EXPECT_TRUE(sentDq(r.rig.io.lastSent()).isZero());
            EXPECT_EQ(r.rig.io.lastSent().kp[0], 20.0);
            EXPECT_EQ(r.rig.io.lastSent().kd[0], 2.0);
        }
    }
    EXPECT_EQ(filesIn(rec), (std::set<std::string>{"Traj_..", "Traj_a"}));
    EXPECT_EQ(filesIn(rec + "Traj_.."), (std::set<std::string>{}));
    EXPECT_EQ(filesIn(rec + "Traj_a"), (std::set<std::string>{"b.csv"}));
    EXPECT_EQ(readText(rec + "Traj_a/b.csv"), trap);
    EXPECT_EQ(filesIn(r.dir), (std::set<std::string>{"rec", "postures.csv"}));
}

// A recording long enough that its writer is still at work when exit()
// returns (filling and saving it takes tens of milliseconds).
constexpr size_t kLong = 20000;

// The number of lines of a recording file whose labels run 0, 1, 2, ...;
// 0 for a file that is missing or breaks that order.
size_t taughtLines(const std::string &file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return 0;
    CSVTool table(file, READ_REPORT);
    size_t n = 0;
    for (const CSVLine *line; (line = table.lineAt(n)) != nullptr; ++n) {
        if (line->label != std::to_string(n) || line->values.size() != 12) return 0;
    }
    return n;
}

// Leaving only tells the writer to finish: whoever needs the file next waits
// for it, and a later recording of the same name replaces it only after it.
// Each case teaches a long recording, leaves, and checks the file at the
// moment the next user would read it.
TEST_F(TeachTest, TheWriterIsJoinedByWhoeverNeedsTheRecordingNext) {
    const std::string file = r.recordingFile("wave");
    {
        SCOPED_TRACE("the next entry under the same name");
        TeachProbe teachState(&r.rig.comp);
        teach(teachState, "wave", kLong);
        teachState.exit();
        teach(teachState, "wave", 3);  // the long recording goes on to its file meanwhile
        EXPECT_TRUE(waitFor([&] { return taughtLines(file) == kLong; }));
        teachState.exit();
        State_Teach::waitForRecording(file);
        EXPECT_EQ(taughtLines(file), 3u);
    }
    {
        SCOPED_TRACE("the destructor");
        {
            TeachProbe teachState(&r.rig.comp);
            teach(teachState, "wave", kLong);
            teachState.exit();
        }
        EXPECT_EQ(taughtLines(file), kLong);
    }
    {
        SCOPED_TRACE("a replay of the recording");
        writeText(file, "0, 0.1, 1.2, -1.0, 0.2, 0.3, 0.4, 0, 0, 0, 0, 0, 0, \n");
        TeachProbe teachState(&r.rig.comp);
        teach(teachState, "wave", kLong);
        teachState.exit();
        RepeatProbe repeat(&r.rig.comp);
        r.giveLabel("wave");
        enterReplay(repeat);
        EXPECT_EQ(taughtLines(file), kLong);
    }
}

TEST_F(TeachTest, AMachineStoppedWhileTeachingWritesTheRecording) {
    const std::string file = r.recordingFile("wave");
    size_t exchanges = 0;
    {
        State_Passive passive(&r.rig.comp);
        TeachProbe teachState(&r.rig.comp);
        r.giveLabel("wave");
        CaptureStdout();
        {
            FiniteStateMachine fsm({&teachState, &passive}, r.panel, 0, 0.002);
            EXPECT_TRUE(r.rig.io.waitForExchanges(200));
        }  // stop(): teach is left for passive, its writer starts
        GetCapturedStdout();
        exchanges = r.rig.io.exchanges();
    }  // the teach state's destructor joins its writer
    // Every exchange but the passive one that ended the machine and those
    // that held the arm, with its gains, until the name was there was a sample.
    const auto sent = r.rig.io.sent();
    size_t held = 0;
    while (held < sent.size() && sent[held].kp[0] != 0.0) ++held;
    EXPECT_EQ(taughtLines(file), exchanges - 1 - held);
}

TEST_F(TeachTest, AProcessKilledWhileTheWriterRunsLeavesOneWholeRecording) {
    const std::string old = "0, 1.000000, 2.000000, \n1, 3.000000, 4.000000, \n";
    writeText(r.recordingFile("wave"), old);
    killWhileTeaching(kLong, true);
    // The old recording or the whole new one, never a part.
    const std::string text = readText(r.recordingFile("wave"));
    if (text != old) {
        EXPECT_EQ(taughtLines(r.recordingFile("wave")), kLong);
    }
}

class TeachRepeatTest : public TeachTest {};

TEST_F(TeachRepeatTest, ReplaysATaughtRecordingCycleByCycleThenHandsBack) {
    TeachProbe teachState(&r.rig.comp);
    const size_t n = 60;
    teach(teachState, "wave", n);
    teachState.exit();
    const auto taught = r.rig.io.sent();

    // Replay from elsewhere, on an arm that follows its command.
    r.rig.io.clearRecord();
    r.rig.io.setScript(nullptr);
    r.rig.io.setFollowCommand(true);
    r.placeArm(vec6(0.0, 1.0, -1.2, 0.0, 0.1, 0.2));
    r.rig.cmd.setControlGain();
    RepeatProbe repeat(&r.rig.comp);
    r.giveLabel("wave");
    CaptureStdout();
    enterReplay(repeat);
    size_t cycles = 0;
    while (r.cycle(repeat, 1) == ArmFSMStateName::STATE_TEACH_REPEAT && cycles < 20000) ++cycles;
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(out, "[ERROR] No such label: " + std::to_string(n) + "\n");

    const auto sent = r.rig.io.sent();
    ASSERT_GT(sent.size(), n + 1);
    const size_t start = sent.size() - n - 1;  // the cycles of the move to the start come first
    EXPECT_TRUE(
        sentQ(sent[start - 1]).isApprox(sentQ(taught[0]), 1e-6));  // the move ends at sample 0
    for (size_t k = 0; k < n; ++k) {
        SCOPED_TRACE(k);
        for (Eigen::Index i = 0; i < 6; ++i) {
            EXPECT_NEAR(sentQ(sent[start + k])[i], sentQ(taught[k])[i], 5e-7);
            EXPECT_NEAR(sentDq(sent[start + k])[i], sentDq(taught[k])[i], 5e-7);
        }
    }
    // The cycle that finds no sample holds the last one at rest.
    EXPECT_TRUE(sentQ(sent.back()).isApprox(sentQ(sent[sent.size() - 2]), 1e-12));
    EXPECT_TRUE(sentDq(sent.back()).isZero());
}

TEST_F(TeachRepeatTest, RecordingsThatCannotBePlayedEndNothingButTheEntry) {
    struct Case {
        const char *name;
        const char *text;  // null: no file
        const char *message;
    };
    const Case cases[] = {
        {"missing", nullptr, "[ERROR] CSVTool open file: "},
        {"repeated",
         "0, 0.1, 1.2, -1.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, \n0, 0.1, 1.2, -1.0, 0, 0, 0, 0, 0, 0, 0, "
         "0, 0, \n",
         "[ERROR] CSVTool::readFile, the label 0 is repeated"},
        {"nozero", "1, 0.1, 1.2, -1.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, \n", "[ERROR] No such label: 0"},
        {"empty", "", "[ERROR] No such label: 0"},
        {"short", "0, 0.1, 1.2, \n", "[ERROR] CSVTool::getLineDirect, the label 0"},
        {"nanfirst", "0, nan, 1.2, -1.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, \n",
         "[ERROR] State_TeachRepeat::enter, sample 0 of nanfirst is not finite"},
        {"notanumber", "0, x, \n",
         "[ERROR] CSVTool::readFile, the label 0 has a value that is not a number"},
        {"infinite", nullptr,
         "[ERROR] State_TeachRepeat::enter, sample 2 of infinite is not finite"},
        // One wrong digit: joint 1 two radians off in one sample.
        {"wrongdigit", nullptr,
         "[ERROR] State_TeachRepeat::enter, sample 300 of wrongdigit moves joint 1 by 2"},
        {"huge", nullptr,
         "[ERROR] State_TeachRepeat::enter, sample 300 of huge puts joint 2 at 1e+30 rad, "
         "outside its range"},
    };
    // Long recordings of a guided motion with one damaged sample.
    const struct {
        const char *name;
        size_t sample, joint;
        double value;  // added to the joint
    } damaged[] = {
        {"infinite", 2, 1, HUGE_VAL}, {"wrongdigit", 300, 0, 2.0}, {"huge", 300, 1, 1e30}};
    for (const auto &d : damaged) {
        std::string text;
        for (size_t k = 0; k < 400; ++k) {
            const RecordingIO::Measured m = guidedAt(k);
            double v[12];
            for (size_t i = 0; i < 6; ++i) {
                v[i] = m.q[i];
                v[6 + i] = m.dq[i];
            }
            if (k == d.sample) v[d.joint] += d.value;
            CSVTool::formatLine(text, std::to_string(k), v, 12);
        }
        writeText(r.recordingFile(d.name), text);
    }
    const Vec6 held = vec6(0.2, 1.0, -0.8, 0.1, 0.0, -0.1);
    RepeatProbe repeat(&r.rig.comp);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text) writeText(r.recordingFile(c.name), c.text);
        r.commandQ(held);
        r.giveLabel(c.name);
        CaptureStdout();
        enterReplay(repeat);
        const ArmFSMStateName answer = r.cycle(repeat, 0);
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(out.rfind(c.message, 0), 0u) << out;
        EXPECT_EQ(answer, ArmFSMStateName::STATE_JOINT_SPACE);
        EXPECT_TRUE(sentQ(r.rig.io.lastSent()).isApprox(held, 1e-12));
        EXPECT_TRUE(sentDq(r.rig.io.lastSent()).isZero());
    }
}

TEST_F(TeachRepeatTest, IgnoresRequestsUntilTheReplayEnds) {
    TeachProbe teachState(&r.rig.comp);
    teach(teachState, "wave", 5);
    teachState.exit();
    RepeatProbe repeat(&r.rig.comp);
    r.giveLabel("wave");
    enterReplay(repeat);
    for (int cmd = -3; cmd <= 30; ++cmd)
        EXPECT_EQ(repeat.checkChange(cmd), 11) << "request " << cmd;
    EXPECT_EQ(repeat.stateText(), "teach repeat");
#if defined(W6_FAMILY_KEYBOARD)
    EXPECT_EQ(r.panel->prompts(),
              (std::vector<std::string>{"Type in the name of this recording trajectory: ",
                                        "Type in the name of recorded trajectory to repeat:  "}));
#else
    EXPECT_TRUE(r.panel->prompts().empty());
#endif
}

// While the recording is read the arm holds, and a request to leave ends
// the wait. The read is held up here by a teach state still recording the
// file to be played.
TEST_F(TeachRepeatTest, WhileTheRecordingIsReadTheArmHoldsAndARequestToLeaveIsTaken) {
    TeachProbe teachState(&r.rig.comp);
    teach(teachState, "wave", 5);
    const Vec6 held = vec6(0.2, 1.0, -0.8, 0.1, 0.0, -0.1);
    r.placeArm(held);
    r.rig.cmd.setControlGain();
    r.rig.io.setScript(nullptr);
    RepeatProbe repeat(&r.rig.comp);
    struct Case {
        int request;
        ArmFSMStateName answer;
    };
    const Case cases[] = {{1, ArmFSMStateName::STATE_PASSIVE},
                          {2, ArmFSMStateName::STATE_JOINT_SPACE},
                          {23, ArmFSMStateName::STATE_BACK_TO_START}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        r.giveLabel("wave");
        repeat.enterAndWaitForLabel();
        for (int k = 0; k < 50; ++k) {
            EXPECT_EQ(r.cycle(repeat, 0), ArmFSMStateName::STATE_TEACH_REPEAT);
            EXPECT_TRUE(repeat.reading());
            EXPECT_TRUE(sentQ(r.rig.io.lastSent()).isApprox(held, 1e-12));
            EXPECT_TRUE(sentDq(r.rig.io.lastSent()).isZero());
        }
        EXPECT_EQ(r.cycle(repeat, c.request), c.answer);
        repeat.exit();
    }
    teachState.exit();
}

}  // namespace
