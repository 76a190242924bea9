#ifndef W6_LOWLEVEL_CMD_H
#define W6_LOWLEVEL_CMD_H

#include <array>
#include <bitset>
#include <cstddef>
#include <vector>

#include "armLayout.h"
#include "diagnostics.h"
#include "mathTypes.h"

// The command of one control cycle. Every vector holds the six joints, then
// the gripper as its last entry; the host sizes them (seven entries) before
// the first state is entered. Joint operations address the first `dof`
// entries, gripper operations the last one. A vector too short for the
// entries an operation addresses throws std::out_of_range.
struct LowlevelCmd {
    size_t dof = ARM_JOINT_NUM;
    std::vector<double> q;    // rad
    std::vector<double> dq;   // rad/s
    std::vector<double> tau;  // N·m, feed-forward
    std::vector<double> kp;
    std::vector<double> kd;

    void setZeroDq();
    void setZeroTau();
    void setZeroKp();
    void setZeroKd();
    void setControlGain();  // joints 1 to 6 := the build's joint gains
    void setGripperGain();  // gripper := the build's gripper gains
    void setGripperZeroGain();
    void setPassive();  // joints limp: dq, tau, kp := 0, kd := 3

    // The copying setters report an input whose length is not `dof` and copy
    // anyway, as many entries as dof, the input and the target all hold.
    // Any contiguous column vector binds without a copy (a Vec6 included).
    void setQ(const Eigen::Ref<const VecX> &qInput);
    void setQ(const std::vector<double> &qInput);
    void setQd(const Eigen::Ref<const VecX> &qDInput);
    void setTau(const Eigen::Ref<const VecX> &tauInput);

    void setGripperQ(double value);
    void setGripperQd(double value);
    void setGripperTau(double value);

    Vec6 getQ() const;  // the positions commanded last
    Vec6 getQd() const;

    // Called right before every exchange, so that nothing non-finite is ever
    // sent: an entry (joint or gripper) whose q, dq, tau, kp or kd is not
    // finite holds the last command that went out finite for it, with zero
    // speed; an entry that never went out finite is sent limp (all zero).
    // Answers the entries held; a warning marks the first exchange of each
    // stretch with held entries.
    std::bitset<ARM_RECORD_NUM> holdNonFinite();

    // Called after holdNonFinite, right before every exchange: a stiff
    // joint's position (kp not 0) moves at most maxStep[i] from the command
    // sent before it, or from measuredQ when that command had no stiffness (a
    // limp joint is where the arm is, not where it was last told). The first
    // command, and a command without stiffness, go out as they are; velocities,
    // torques and gains stay. Silent, as the pipeline's clamps; answers the
    // joints limited.
    std::bitset<ARM_RECORD_NUM> limitStep(const Vec6 &maxStep,
                                          const std::vector<double> &measuredQ);

private:
    enum SizeCheck { SET_Q_VECX, SET_Q_STD, SET_QD, SET_TAU, SIZE_CHECKS };
    void _checkSize(SizeCheck check, size_t size, const char *line);

    struct SentEntry {
        double q = 0.0, tau = 0.0, kp = 0.0, kd = 0.0;
    };
    std::array<SentEntry, ARM_RECORD_NUM> _lastFinite{};  // per entry, as last sent finite
    WarningLimiter _nonFiniteWarning;
    struct SentJoint {
        double q = 0.0, kp = 0.0;
    };
    std::array<SentJoint, ARM_JOINT_NUM> _lastSent{};  // per joint, as last sent
    bool _sentBefore = false;
    std::array<WarningLimiter, SIZE_CHECKS> _sizeWarnings;  // a wrong size repeats every cycle
};

#endif  // W6_LOWLEVEL_CMD_H
