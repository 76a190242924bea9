#ifndef W6_CARTESIAN_MOVE_STEPS_H
#define W6_CARTESIAN_MOVE_STEPS_H

// The steps that the line and circle moves share, for S = State_MoveL or
// State_MoveC, which befriend this helper. The states keep their own
// members; these steps work on them. Not part of the shipped interface.

#include <cstdio>
#include <sstream>
#include <vector>

#include "ArmDynKineModel.h"
#include "cartesianTools.h"
#include "diagnostics.h"

struct __attribute__((visibility("hidden"))) CartesianMoveSteps {
    // The reachability check of a posture row from the measured joints.
    template <class S>
    static bool reachable(S &s, const std::vector<double> &row) {
        Vec6 scratch = Vec6::Zero();
        return s._armModel->invKinematics(homoMatrixPosture(Eigen::Map<const Vec6>(row.data())),
                                          firstJoints(s._lowState->q), scratch, true);
    }

    // The start posture of a segment: the pose of the joints commanded last.
    template <class S>
    static Vec6 commandedPosture(S &s) {
        return homoToPosture(
            s._armModel->forwardKinematics(s._lowCmd->getQ(), ArmDynKineModel::FLANGE_INDEX));
    }

    // The first segment starts from the joints commanded last, at rest.
    template <class S>
    static Vec6 startFromCommand(S &s) {
        s._qPast = s._lowCmd->getQ();
        s._qdPast.setZero();
        s._prevPosture = commandedPosture(s);
        return s._prevPosture;
    }

    template <class S>
    static void enter(S &s) {
        s._rowSource->beginEntry();
        s._waiting = !s._setUp();
        if (!s._waiting) accept(s);
    }

    // While the state waits: one more attempt, else the arm is held. True
    // when this cycle held the arm.
    template <class S>
    static bool heldWaiting(S &s) {
        if (!s._waiting) return false;
        s._waiting = !s._setUp();
        if (s._waiting) {
            s._holdPosition();
            return true;
        }
        accept(s);
        return false;
    }

    template <class S>
    static void exit(S &s) {
        s._rowSource->endEntry();
        s._normLine.clear();
    }

    // This cycle's joints for the commanded posture; the status line; true
    // when the reach test holds.
    template <class S>
    static bool track(S &s) {
        s.quadprogArea();
        const Vec6 pq =
            homoToPosture(s._armModel->forwardKinematics(s._qCmd, ArmDynKineModel::FLANGE_INDEX));
        const double rNorm = (pq.template head<3>() - s._cmdPosture.template head<3>()).norm();
        const double pNorm = (pq.template tail<3>() - s._cmdPosture.template tail<3>()).norm();
        // A line in every cycle: rate-limited, so that a slow or unread
        // output cannot hold up the cycle.
        char line[96];
        std::snprintf(line, sizeof line, " R.norm:%g  P.norm:%g", rNorm, pNorm);
        s._normLine.warn(line);
        return cartesianMoveReached(s._trajReached, rNorm, pNorm);
    }

    template <class S>
    static void printReached(S &s) {
        // Eigen sets the width of the stream it prints to: a local one.
        std::ostringstream text;
        text << "[State] Reached Goal State: \n" << s._cmdPosture.transpose();
        printLine(text.str());
    }

    // The end of every moving cycle: the command becomes the past one, then
    // the pipeline and the exchange.
    template <class S>
    static void endCycle(S &s) {
        s._reachedBefore = s._reached;
        s._qPast = s._qCmd;
        s._qdPast = s._qdCmd;
        s._prevPosture = s._cmdPosture;
        s._armCtrl();
        s._gripperCmd();
        s._gripperCtrl();
        s._sendRecv();
    }

    template <class S>
    static void quadprogArea(S &s) {
        const double dt = s._ctrlComp->controlPeriod;
        s._trackGain << 0.1, 0.1, 0.1, 5.0, 5.0, 5.0;
        s._endHomoMeasured = s._armModel->forwardKinematics(firstJoints(s._lowState->q),
                                                            ArmDynKineModel::FLANGE_INDEX);
        const HomoMat E = homoMatrixInverse(s._endHomoMeasured) * homoMatrixPosture(s._cmdPosture);
        s._poseError << rotMatToSo3(E.template block<3, 3>(0, 0)),
            s._cmdPosture.template tail<3>() - s._endHomoMeasured.template block<3, 1>(0, 3);
        s._twist += s._trackGain.cwiseProduct(s._poseError);

        const Vec3 w =
            s._armModel->forwardKinematics(s._lowCmd->getQ(), 4).template block<3, 1>(0, 3);
        const bool nearAxis =
            nearBaseAxis(w.x() * w.x() + w.y() * w.y(), CARTESIAN_MOVE_NEAR_AXIS_SQ);
        s._armModel->solveQP(s._twist, s._qPast, s._qdCmd, dt, nearAxis, false);
        // A target or measurement gone bad must not move the arm: hold instead.
        if (!s._qdCmd.allFinite()) s._qdCmd.setZero();
        s._qCmd = s._qPast + s._qdCmd * dt;
    }

private:
    // Targets accepted: flags cleared, the gains and a resting command.
    template <class S>
    static void accept(S &s) {
        s._rowSource->endEntry();
        s._trajReached = false;
        s._reached = false;
        s._reachedBefore = false;
        s._finished = false;
        s._lowCmd->setControlGain();
        s._lowCmd->setZeroDq();
        s._lowCmd->setZeroTau();
        s._lowCmd->setQ(s._lowCmd->getQ());
    }
};

#endif  // W6_CARTESIAN_MOVE_STEPS_H
