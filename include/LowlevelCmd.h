#ifndef W6_LOWLEVEL_CMD_H
#define W6_LOWLEVEL_CMD_H

#include <cstddef>
#include <vector>

#include "mathTypes.h"

// The command of one control cycle. Every vector holds the six joints, then
// the gripper as its last entry; the host sizes them (seven entries) before
// the first state is entered. Joint operations address the first `dof`
// entries, gripper operations the last one. A vector too short for the
// entries an operation addresses throws std::out_of_range.
struct LowlevelCmd {
    size_t dof = 6;
    std::vector<double> q;    // rad
    std::vector<double> dq;   // rad/s
    std::vector<double> tau;  // N·m, feed-forward
    std::vector<double> kp;
    std::vector<double> kd;

    void setZeroDq();
    void setZeroTau();
    void setZeroKp();
    void setZeroKd();
    void setControlGain();      // joints 1 to 6 := the build's joint gains
    void setGripperGain();      // gripper := the build's gripper gains
    void setGripperZeroGain();
    void setPassive();          // joints limp: dq, tau, kp := 0, kd := 3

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

    Vec6 getQ() const;   // the positions commanded last
    Vec6 getQd() const;
};

#endif  // W6_LOWLEVEL_CMD_H
