/*
 * Holds the joint and gripper command vectors, fills them for the control states and filters them
 * before sending. The setters write the first dof entries, while the gripper functions write the
 * last entry of each vector. holdNonFinite() and limitStep() compare the command with what earlier
 * cycles left in _lastFinite and _lastSent, so both need to see each cycle's command, in that
 * order.
 */
#include "LowlevelCmd.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "buildSettings.h"

namespace {

// Entries [0, count) of v := value; a vector shorter than count throws.
void fillFirst(std::vector<double> &v, size_t count, double value) {
    for (size_t i = 0; i < count; ++i) {
        v.at(i) = value;
    }
}

double &lastEntry(std::vector<double> &v, const char *what) {
    if (v.empty()) {
        throw std::out_of_range(std::string("LowlevelCmd: no gripper entry in ") + what);
    }
    return v.back();
}

// Copies as many entries as all three sizes allow and leaves the rest of target as it was: with
// dof 6, an input of 4 and a target of 7, entries 0 to 3 change and 4 to 6 keep their values.
template <typename Input>
void copyFirst(std::vector<double> &target, const Input &input, size_t inputSize, size_t dof) {
    const size_t n = std::min({dof, inputSize, target.size()});
    for (size_t i = 0; i < n; ++i) {
        target[i] = input[i];
    }
}

}  // namespace

void LowlevelCmd::setZeroDq() { fillFirst(dq, dof, 0.0); }
void LowlevelCmd::setZeroTau() { fillFirst(tau, dof, 0.0); }
void LowlevelCmd::setZeroKp() { fillFirst(kp, dof, 0.0); }
void LowlevelCmd::setZeroKd() { fillFirst(kd, dof, 0.0); }

void LowlevelCmd::setControlGain() {
    // Always the six joints, whatever dof says.
    for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
        kp.at(i) = buildSettings::jointKp[i];
        kd.at(i) = buildSettings::jointKd[i];
    }
}

void LowlevelCmd::setGripperGain() {
    lastEntry(kp, "kp") = buildSettings::gripperKp;
    lastEntry(kd, "kd") = buildSettings::gripperKd;
}

void LowlevelCmd::setGripperZeroGain() {
    lastEntry(kp, "kp") = 0.0;
    lastEntry(kd, "kd") = 0.0;
}

// Leaves pure damping: with kp at zero the old q no longer pulls, so it needs no reset. Entries
// from dof on keep their gains.
void LowlevelCmd::setPassive() {
    setZeroDq();
    setZeroTau();
    setZeroKp();
    fillFirst(kd, dof, buildSettings::passiveKd);
}

// Each setter has its own limiter, so a fitting call to one does not end the warning stretch of
// another. A wrong size only warns; the caller still copies what fits.
void LowlevelCmd::_checkSize(SizeCheck check, size_t size, const char *line) {
    WarningLimiter &warning = _sizeWarnings[check];
    if (size != dof) {
        warning.warn(line);
    } else if (warning.inStretch()) {
        warning.clear();
    }
}

void LowlevelCmd::setQ(const Eigen::Ref<const VecX> &qInput) {
    const size_t n = static_cast<size_t>(qInput.size());
    _checkSize(SET_Q_VECX, n, "[ERROR] The qInput size of LowlevelCmd::setQ(VecX) is not suitable");
    copyFirst(q, qInput, n, dof);
}

void LowlevelCmd::setQ(const std::vector<double> &qInput) {
    _checkSize(SET_Q_STD, qInput.size(),
               "[ERROR] The qInput size of LowlevelCmd::setQ(std::vector<double>) is not suitable");
    copyFirst(q, qInput, qInput.size(), dof);
}

void LowlevelCmd::setQd(const Eigen::Ref<const VecX> &qDInput) {
    const size_t n = static_cast<size_t>(qDInput.size());
    _checkSize(SET_QD, n, "[ERROR] The qDInput size of LowlevelCmd::setQd(VecX) is not suitable");
    copyFirst(dq, qDInput, n, dof);
}

void LowlevelCmd::setTau(const Eigen::Ref<const VecX> &tauInput) {
    const size_t n = static_cast<size_t>(tauInput.size());
    _checkSize(SET_TAU, n,
               "[ERROR] The tauInput size of LowlevelCmd::setTau(VecX) is not suitable");
    copyFirst(tau, tauInput, n, dof);
}

void LowlevelCmd::setGripperQ(double value) { lastEntry(q, "q") = value; }
void LowlevelCmd::setGripperQd(double value) { lastEntry(dq, "dq") = value; }
void LowlevelCmd::setGripperTau(double value) { lastEntry(tau, "tau") = value; }

Vec6 LowlevelCmd::getQ() const {
    Vec6 out;
    for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
        out[static_cast<Eigen::Index>(i)] = q.at(i);
    }
    return out;
}

Vec6 LowlevelCmd::getQd() const {
    Vec6 out;
    for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
        out[static_cast<Eigen::Index>(i)] = dq.at(i);
    }
    return out;
}

// One bad value replaces the joint's whole entry, so that old and new values never mix. If tau[2]
// is NaN, joint 2 gets its last finite q, tau, kp and kd, and bit 2 is set in the result.
std::bitset<ARM_RECORD_NUM> LowlevelCmd::holdNonFinite() {
    std::bitset<ARM_RECORD_NUM> held;
    const size_t n =
        std::min({ARM_RECORD_NUM, q.size(), dq.size(), tau.size(), kp.size(), kd.size()});
    for (size_t i = 0; i < n; ++i) {
        SentEntry &last = _lastFinite[i];
        if (std::isfinite(q[i]) && std::isfinite(dq[i]) && std::isfinite(tau[i]) &&
            std::isfinite(kp[i]) && std::isfinite(kd[i])) {
            last = {q[i], tau[i], kp[i], kd[i]};
            continue;
        }
        held.set(i);
        q[i] = last.q;
        // The held position is a standstill, so the old speed must not be repeated with it.
        dq[i] = 0.0;
        tau[i] = last.tau;
        kp[i] = last.kp;
        kd[i] = last.kd;
    }
    if (held.any()) {
        _nonFiniteWarning.warn(
            "[WARNING] LowlevelCmd: a command entry is not finite, its joint holds the last finite "
            "command");
    } else if (_nonFiniteWarning.inStretch()) {
        _nonFiniteWarning.clear();
    }
    return held;
}

// Keeps each stiff joint's position command within maxStep of where it starts from. With the last
// q at 1.0, a step of 0.01 and a request of 1.5, this cycle sends 1.01 and the next 1.02. A NaN
// would pass through std::clamp, hence holdNonFinite() first. The first call only records, as
// there is nothing to compare with.
std::bitset<ARM_RECORD_NUM> LowlevelCmd::limitStep(const Vec6 &maxStep,
                                                   const std::vector<double> &measuredQ) {
    std::bitset<ARM_RECORD_NUM> limited;
    const size_t n = std::min({ARM_JOINT_NUM, q.size(), kp.size()});
    for (size_t i = 0; i < n; ++i) {
        SentJoint &last = _lastSent[i];
        // A command without stiffness pulls nowhere: it goes out as it is.
        if (_sentBefore && kp[i] != 0.0) {
            // A joint that had no stiffness may have moved away from its last command, so its
            // first stiff command starts from the measured angle.
            const bool limp = last.kp == 0.0 && i < measuredQ.size() && std::isfinite(measuredQ[i]);
            const double from = limp ? measuredQ[i] : last.q;
            const double step = std::fabs(maxStep[static_cast<Eigen::Index>(i)]);
            const double within = std::clamp(q[i], from - step, from + step);
            if (within != q[i]) {
                limited.set(i);
                q[i] = within;
                // A later hold then repeats the position that was sent, not the farther one
                // requested.
                _lastFinite[i].q = within;
            }
        }
        // Recorded for limp joints too: the zero kp is what selects the measured angle next time.
        last = {q[i], kp[i]};
    }
    _sentBefore = true;
    return limited;
}
