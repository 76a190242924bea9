// The low-level command and state records: setters, their messages, the
// entries they leave alone, and the range errors on vectors that are too short.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ArmDynKineModel.h"
#include "CmdPanel.h"
#include "ControllerRecords.h"
#include "IOInterface.h"
#include "LowlevelCmd.h"
#include "LowlevelState.h"
#include "armLayout.h"
#include "buildSettings.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Every entry distinct, so a write to the wrong entry or vector shows.
LowlevelCmd filledCmd(size_t size = 7) {
    LowlevelCmd cmd;
    // One size serves all five vectors, so a short command is short everywhere. The bases lie 100
    // apart, so values cannot coincide below 100 entries: with seven, q ends at 106 and dq starts
    // at 200. dof keeps its default.
    auto fill = [size](double base) {
        std::vector<double> v(size);
        for (size_t i = 0; i < size; ++i) v[i] = base + static_cast<double>(i);
        return v;
    };
    cmd.q = fill(100);
    cmd.dq = fill(200);
    cmd.tau = fill(300);
    cmd.kp = fill(400);
    cmd.kd = fill(500);
    return cmd;
}

using Field = std::vector<double> LowlevelCmd::*;
// The members expectOnly compares. A vector left out of this table would go unchecked in every
// test that relies on expectOnly.
const Field kFields[] = {&LowlevelCmd::q, &LowlevelCmd::dq, &LowlevelCmd::tau, &LowlevelCmd::kp,
                         &LowlevelCmd::kd};

// Expected result: `before` with the given entries of the given fields replaced.
struct Write {
    Field field;
    size_t index;
    double value;
};

// Applies the writes to a copy of `before` and compares whole vectors, so a stray write, a missing
// write and a changed length all fail. Entries not named in `writes` must therefore be unchanged.
// dof is not compared. The index goes through at(), so a wrong index in a test's own list throws
// instead of corrupting memory.
void expectOnly(const LowlevelCmd &before, const LowlevelCmd &after,
                const std::vector<Write> &writes) {
    LowlevelCmd expected = before;
    for (const Write &w : writes) (expected.*(w.field)).at(w.index) = w.value;
    for (Field f : kFields) {
        EXPECT_EQ(after.*f, expected.*f);
    }
}

// Expands one value over entries 0 to count - 1. For kd, count 3 and value 3 it gives kd[0], kd[1]
// and kd[2], each set to 3; a count of 0 gives no writes.
std::vector<Write> firstEntries(Field f, size_t count, double value) {
    std::vector<Write> w;
    for (size_t i = 0; i < count; ++i) w.push_back({f, i, value});
    return w;
}

// One operation with the fields it sets. The number of entries is not stored here, because the
// test runs each row with more than one dof and expands the pairs itself.
struct ZeroCase {
    const char *name;
    std::function<void(LowlevelCmd &)> op;
    std::vector<std::pair<Field, double>> writes;  // field := value on the first dof entries
};

// A field missing from a row is a claim too: setPassive does not list q, so the test demands that
// the commanded positions survive it. Its kd becomes 3, while the other listed fields become 0.
std::vector<ZeroCase> zeroCases() {
    return {
        {"setZeroDq", [](LowlevelCmd &c) { c.setZeroDq(); }, {{&LowlevelCmd::dq, 0}}},
        {"setZeroTau", [](LowlevelCmd &c) { c.setZeroTau(); }, {{&LowlevelCmd::tau, 0}}},
        {"setZeroKp", [](LowlevelCmd &c) { c.setZeroKp(); }, {{&LowlevelCmd::kp, 0}}},
        {"setZeroKd", [](LowlevelCmd &c) { c.setZeroKd(); }, {{&LowlevelCmd::kd, 0}}},
        {"setPassive",
         [](LowlevelCmd &c) { c.setPassive(); },
         {{&LowlevelCmd::dq, 0},
          {&LowlevelCmd::tau, 0},
          {&LowlevelCmd::kp, 0},
          {&LowlevelCmd::kd, 3}}},
    };
}

TEST(LowlevelCmdTest, ZeroingAndPassiveTouchOnlyTheFirstDofEntries) {
    // The dof of 3 shows that the setters follow the member and not a fixed six. After setPassive,
    // kd must then read 3, 3, 3, 503, 504, 505, 506.
    for (size_t dof : {size_t{6}, size_t{3}}) {
        for (const ZeroCase &c : zeroCases()) {
            SCOPED_TRACE(std::string(c.name) + " dof " + std::to_string(dof));
            LowlevelCmd cmd = filledCmd();
            cmd.dof = dof;
            const LowlevelCmd before = cmd;
            // gtest permits one stdout capture at a time, so each pass has to collect its output
            // before the next pass starts a new capture.
            CaptureStdout();
            c.op(cmd);
            EXPECT_EQ(GetCapturedStdout(), "");
            std::vector<Write> writes;
            for (auto [field, value] : c.writes) {
                auto w = firstEntries(field, dof, value);
                writes.insert(writes.end(), w.begin(), w.end());
            }
            expectOnly(before, cmd, writes);
        }
    }
}

TEST(LowlevelCmdTest, GainSettersWriteTheBuildGains) {
    // setControlGain writes six joints whatever dof says; gripper untouched.
    for (size_t dof : {size_t{6}, size_t{2}}) {
        LowlevelCmd cmd = filledCmd();
        cmd.dof = dof;
        const LowlevelCmd before = cmd;
        cmd.setControlGain();
        std::vector<Write> writes;
        // The bound is a literal six, not dof, so with dof 2 joints 2 to 5 are still expected to
        // change. Index 6 never enters the list, which is how the gripper's gains are held to 406
        // and 506.
        for (size_t i = 0; i < 6; ++i) {
            writes.push_back({&LowlevelCmd::kp, i, buildSettings::jointKp[i]});
            writes.push_back({&LowlevelCmd::kd, i, buildSettings::jointKd[i]});
        }
        expectOnly(before, cmd, writes);
    }
    {
        LowlevelCmd cmd = filledCmd();
        const LowlevelCmd before = cmd;
        cmd.setGripperGain();
        expectOnly(before, cmd,
                   {{&LowlevelCmd::kp, 6, buildSettings::gripperKp},
                    {&LowlevelCmd::kd, 6, buildSettings::gripperKd}});
        // The second comparison starts from the command after setGripperGain, so it isolates what
        // setGripperZeroGain does: only entry 6 of kp and kd drops to 0.
        const LowlevelCmd gained = cmd;
        cmd.setGripperZeroGain();
        expectOnly(gained, cmd, {{&LowlevelCmd::kp, 6, 0}, {&LowlevelCmd::kd, 6, 0}});
    }
}

// One copying setter, the vector it fills and the line it prints when the input length is not six.
// The function takes a std::vector so that one input drives both the VecX and the std::vector
// overloads.
struct CopyCase {
    const char *name;
    Field target;
    std::function<void(LowlevelCmd &, const std::vector<double> &)> op;
    const char *message;
};

std::vector<CopyCase> copyCases() {
    // Copies the mapped data into a VecX that owns its storage. The lambdas below capture this
    // helper by value because they outlive this function; a reference to it would dangle once the
    // table is returned.
    auto asVecX = [](const std::vector<double> &v) {
        return VecX(Eigen::Map<const VecX>(v.data(), static_cast<Eigen::Index>(v.size())));
    };
    return {
        {"setQ(VecX)", &LowlevelCmd::q,
         [asVecX](LowlevelCmd &c, const std::vector<double> &v) { c.setQ(asVecX(v)); },
         "[ERROR] The qInput size of LowlevelCmd::setQ(VecX) is not suitable\n"},
        {"setQ(std::vector<double>)", &LowlevelCmd::q,
         [](LowlevelCmd &c, const std::vector<double> &v) { c.setQ(v); },
         "[ERROR] The qInput size of LowlevelCmd::setQ(std::vector<double>) is not suitable\n"},
        {"setQd(VecX)", &LowlevelCmd::dq,
         [asVecX](LowlevelCmd &c, const std::vector<double> &v) { c.setQd(asVecX(v)); },
         "[ERROR] The qDInput size of LowlevelCmd::setQd(VecX) is not suitable\n"},
        {"setTau(VecX)", &LowlevelCmd::tau,
         [asVecX](LowlevelCmd &c, const std::vector<double> &v) { c.setTau(asVecX(v)); },
         "[ERROR] The tauInput size of LowlevelCmd::setTau(VecX) is not suitable\n"},
    };
}

TEST(LowlevelCmdTest, CopyingSettersReportTheLengthAndCopyWhatFits) {
    // Whether a message is due depends on inputSize alone, so six values into four entries stay
    // silent although two are dropped. In each row copied is the smallest of inputSize, targetSize
    // and six.
    struct Length {
        size_t inputSize;
        size_t targetSize;
        bool message;
        size_t copied;
    };
    const Length lengths[] = {
        {6, 7, false, 6},                    // the states' six-entry commands: silent
        {7, 7, true, 6},                     // seven entries: reported, the gripper keeps its value
        {3, 7, true, 3},                     // short input: reported, three entries copied
        {0, 7, true, 0},  {6, 4, false, 4},  // short target: as many entries as it holds
    };
    for (const CopyCase &c : copyCases()) {
        for (const Length &l : lengths) {
            SCOPED_TRACE(std::string(c.name) + " input " + std::to_string(l.inputSize) +
                         " target " + std::to_string(l.targetSize));
            LowlevelCmd cmd = filledCmd(l.targetSize);
            const LowlevelCmd before = cmd;
            std::vector<double> input(l.inputSize);
            // Negative inputs, -1.5, -2.5 and so on, cannot be confused with the filled values,
            // which start at 100.
            for (size_t i = 0; i < input.size(); ++i) input[i] = -1.5 - static_cast<double>(i);
            CaptureStdout();
            c.op(cmd, input);
            EXPECT_EQ(GetCapturedStdout(), l.message ? c.message : "");
            std::vector<Write> writes;
            for (size_t i = 0; i < l.copied; ++i) writes.push_back({c.target, i, input[i]});
            expectOnly(before, cmd, writes);
        }
    }
}

TEST(LowlevelCmdTest, GettersReturnTheCommandedJoints) {
    LowlevelCmd cmd = filledCmd();
    Vec6 q;
    q << 0.1, -0.2, 0.3, -0.4, 0.5, -0.6;
    cmd.setQ(q);
    // Exact comparison is right here, since the values are only copied and no arithmetic rounds
    // them.
    EXPECT_EQ(cmd.getQ(), q);
    // 106 is the fill value, base 100 plus index 6: setting six joints must not reach the gripper.
    EXPECT_EQ(cmd.q[6], 106);
    Vec6 qd = -2 * q;
    cmd.setQd(qd);
    EXPECT_EQ(cmd.getQd(), qd);
}

TEST(LowlevelCmdTest, GripperSettersWriteTheLastEntryOfAnyLength) {
    // With size 2 the gripper is entry 1, so q becomes 100, -0.5. With size 1 it is entry 0, the
    // sole entry.
    for (size_t size : {size_t{7}, size_t{2}, size_t{1}}) {
        SCOPED_TRACE(size);
        LowlevelCmd cmd = filledCmd(size);
        const LowlevelCmd before = cmd;
        cmd.setGripperQ(-0.5);
        cmd.setGripperQd(0.25);
        cmd.setGripperTau(4);
        expectOnly(before, cmd,
                   {{&LowlevelCmd::q, size - 1, -0.5},
                    {&LowlevelCmd::dq, size - 1, 0.25},
                    {&LowlevelCmd::tau, size - 1, 4}});
    }
}

TEST(LowlevelCmdTest, TooShortVectorsThrowOutOfRange) {
    struct Case {
        const char *name;
        // The longest length that must still throw; the test takes one entry more as the shortest
        // that works. The zeroing rows use the default dof, which has to be six for 5 to fail and
        // 6 to pass.
        size_t size;
        std::function<void(LowlevelCmd &)> op;
    };
    const Case cases[] = {
        {"setZeroDq", 5, [](LowlevelCmd &c) { c.setZeroDq(); }},
        {"setZeroTau", 5, [](LowlevelCmd &c) { c.setZeroTau(); }},
        {"setZeroKp", 5, [](LowlevelCmd &c) { c.setZeroKp(); }},
        {"setZeroKd", 5, [](LowlevelCmd &c) { c.setZeroKd(); }},
        {"setPassive", 5, [](LowlevelCmd &c) { c.setPassive(); }},
        {"setControlGain", 5, [](LowlevelCmd &c) { c.setControlGain(); }},
        {"getQ", 5, [](LowlevelCmd &c) { c.getQ(); }},
        {"getQd", 5, [](LowlevelCmd &c) { c.getQd(); }},
        {"setGripperGain", 0, [](LowlevelCmd &c) { c.setGripperGain(); }},
        {"setGripperZeroGain", 0, [](LowlevelCmd &c) { c.setGripperZeroGain(); }},
        {"setGripperQ", 0, [](LowlevelCmd &c) { c.setGripperQ(1); }},
        {"setGripperQd", 0, [](LowlevelCmd &c) { c.setGripperQd(1); }},
        {"setGripperTau", 0, [](LowlevelCmd &c) { c.setGripperTau(1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LowlevelCmd cmd = filledCmd(c.size);
        EXPECT_THROW(c.op(cmd), std::out_of_range);
        // One entry more is enough (six for the joint operations).
        LowlevelCmd longer = filledCmd(c.size + 1);
        EXPECT_NO_THROW(c.op(longer));
    }
}

TEST(UserValueTest, SetDataCopiesSevenValuesAndReportsOtherLengths) {
    // The first six values go to axes and the seventh to gripper. An eighth is reported and
    // dropped, so that row expects the same result as the row with seven.
    struct Case {
        std::vector<double> input;
        const char *message;
        Vec6 axes;
        double gripper;
    };
    Vec6 seq;
    seq << 1, 2, 3, 4, 5, 6;
    Vec6 firstThree;
    firstThree << 1, 2, 3, 0, 0, 0;
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6, 7}, "", seq, 7},
        {{0, 0, 0, 0, 0, 0, 0}, "", Vec6::Zero(), 0},
        {{1, 2, 3, 4, 5, 6, 7, 8},
         "[ERROR] UserValue::setData, the size of rawDate is 8 but not 7\n",
         seq,
         7},
        // Fewer than seven: what exists is copied, the rest reads 0.
        {{1, 2, 3},
         "[ERROR] UserValue::setData, the size of rawDate is 3 but not 7\n",
         firstThree,
         0},
        {{1, 2, 3, 4, 5, 6},
         "[ERROR] UserValue::setData, the size of rawDate is 6 but not 7\n",
         seq,
         0},
        {{}, "[ERROR] UserValue::setData, the size of rawDate is 0 but not 7\n", Vec6::Zero(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.size());
        // Filling with 9 first tells a cleared entry from an untouched one: after {1, 2, 3} the
        // axes must read 1, 2, 3, 0, 0, 0 and the gripper 0, with no 9 left.
        UserValue uv;
        uv.axisValues.setConstant(9);  // stale values from an earlier exchange
        uv.gripperValue = 9;
        CaptureStdout();
        uv.setData(c.input);
        EXPECT_EQ(GetCapturedStdout(), c.message);
        EXPECT_EQ(uv.axisValues, c.axes);
        EXPECT_EQ(uv.gripperValue, c.gripper);
    }
}

// A panel without input or threads that counts its destructions.
class CountedPanel : public CmdPanel {
public:
    // The counter belongs to the test and must outlive the panel, whose destructor writes through
    // this pointer.
    explicit CountedPanel(int *destroyed)
        : CmdPanel({}, EmptyAction(0), 1, 0.002), _destroyed(destroyed) {}
    ~CountedPanel() override { ++*_destroyed; }

private:
    void _read() override {}
    int *_destroyed;
};

// The smallest concrete link: sendRecv reports success and touches neither record, and panel()
// exposes the inherited pointer so that the test can check it.
class BareLink : public IOInterface {
public:
    using IOInterface::IOInterface;
    bool sendRecv(const LowlevelCmd *, LowlevelState *) override { return true; }
    CmdPanel *panel() const { return _cmdPanel; }
};

TEST(IOInterfaceTest, OwnsThePanelAndDeletesItOnce) {
    int destroyed = 0;
    // Allocated with new because the link takes ownership. The test must not delete it; the count
    // is read again only after the link's scope has ended.
    auto *panel = new CountedPanel(&destroyed);
    {
        BareLink link(panel);
        EXPECT_EQ(link.panel(), panel);
        // The base link has nothing to calibrate.
        EXPECT_FALSE(link.calibration());
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
    { BareLink withoutPanel(nullptr); }
    // Destroying a link that holds a null panel must work and leaves the count at 1.
    EXPECT_EQ(destroyed, 1);
}

// What a host builds: every vector of both records seven zeros, the filters
// in place and sampling at the control period, the components pointing at
// the records, the link and the model.
TEST(ControllerRecordsTest, SizesTheRecordsAndHandsThemToTheComponents) {
    // Link and model live on the stack and are passed by address, so the records may point at them
    // but not delete them. Being declared first, they are also destroyed after r.
    BareLink link(nullptr);
    W6DynKineModel model(Vec3(0.1, 0.0, 0.0), 0.0, Vec3::Zero(), Mat3::Zero());
    const double period = 0.004;
    ControllerRecords r(&link, &model, period);
    // Comparing against a whole vector checks the length and the zeros together.
    const std::vector<double> zeros(ARM_RECORD_NUM, 0.0);
    for (auto member : {&LowlevelCmd::q, &LowlevelCmd::dq, &LowlevelCmd::tau, &LowlevelCmd::kp,
                        &LowlevelCmd::kd}) {
        EXPECT_EQ(r.cmd.*member, zeros);
    }
    for (auto member :
         {&LowlevelState::q, &LowlevelState::dq, &LowlevelState::ddq, &LowlevelState::tau,
          &LowlevelState::qFiltered, &LowlevelState::dqFiltered, &LowlevelState::tauFiltered}) {
        EXPECT_EQ(r.state.*member, zeros);
    }
    // These pointers lead into r itself, as do the command and state pointers in comp below. They
    // hold only while r stays where it was built; a memberwise copy would still point into the
    // original.
    EXPECT_EQ(r.state.qFilter, &r.qFilter);
    EXPECT_EQ(r.state.dqFilter, &r.dqFilter);
    EXPECT_EQ(r.state.tauFilter, &r.tauFilter);
    // A reference filter built from the same period and cut-off supplies the expected weight, so
    // the test holds no number that must follow a change of kCutOffHz.
    const LPFilter expected(period, ControllerRecords::kCutOffHz, ARM_RECORD_NUM);
    for (const LPFilter *f : {&r.qFilter, &r.dqFilter, &r.tauFilter}) {
        EXPECT_DOUBLE_EQ(f->weight(), expected.weight());
    }
    EXPECT_EQ(r.comp.dof, static_cast<int>(ARM_JOINT_NUM));
    EXPECT_EQ(r.comp.lowlevelCmd, &r.cmd);
    EXPECT_EQ(r.comp.lowlevelState, &r.state);
    EXPECT_EQ(r.comp.ioInterface, &link);
    EXPECT_EQ(r.comp.dynKineModel, &model);
    EXPECT_EQ(r.comp.savedPostures, nullptr);
    EXPECT_EQ(r.comp.recordDirectory, "");
    EXPECT_EQ(r.comp.controlPeriod, period);
}

}  // namespace
