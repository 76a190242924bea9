#ifndef W6_TRAJECTORY_H
#define W6_TRAJECTORY_H

#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "CtrlComponents.h"
#include "armLayout.h"
#include "diagnostics.h"
#include "mathTypes.h"

class ArmDynKineModel;
class CSVTool;

// A timed motion, asked for one command per control cycle on the state
// machine's thread. A set-up arms it; the first command after it starts its
// time, every later command advances it by one control period (a test's
// trajectoryClock instead, when one is set), and the first command past the
// path time ends it. The base command bodies write nothing. A set-up whose
// targets or speeds are not finite numbers is refused: it prints a message,
// clears _setCorrectly and plans no motion.
class Trajectory {
public:
    explicit Trajectory(CtrlComponents *ctrlComp);
    explicit Trajectory(ArmDynKineModel *armModel);
    Trajectory(ArmDynKineModel *armModel, CSVTool *csvTool);
    virtual ~Trajectory() = default;

    virtual bool getJointCmd(Vec6 &q, Vec6 &qd);
    virtual bool getJointCmd(Vec6 &q, Vec6 &qd, double &gripperQ, double &gripperQd);
    virtual bool getCartesionCmd(Vec6 endPosture, Vec6 &posture, Vec6 &postureVel);

    // Read and written directly by the states and the trajectory manager.
    CtrlComponents *_ctrlComp;   // not owned; null when built from a model
    ArmDynKineModel *_armModel;  // not owned
    CSVTool *_csvTool;           // not owned; the saved postures, null when none was given
    bool _started;
    bool _reachedEnd;
    bool _ikFailed;
    bool _setCorrectly;  // false for good once a set-up step failed
    double _clockStart;  // s
    double _clockNow;    // s
    double _pathTime;    // s
    double _elapsed;     // s, clamped to _pathTime
    Vec6 _startQ;
    Vec6 _endQ;
    HomoMat _startHomo;
    HomoMat _endHomo;
    double _startGripperQ;  // written by the caller
    double _endGripperQ;    // written by the caller
    std::size_t _dof;
    bool _hasKinematics;

protected:
    // One tick of the trajectory's time: starts it on the first command
    // after a set-up, sets _reachedEnd (strictly past _pathTime) and _elapsed.
    void _runClock();
    // A speed that a set-up can plan with.
    static bool _isPositiveFinite(double x) { return std::isfinite(x) && x > 0.0; }
    // Quintic time scaling coefficients for the path time.
    static void _quinticCoefficients(double pathTime, double &a3, double &a4, double &a5);
    // Coefficients c0, c1, c2 of the parabola through start (s = 0),
    // middle (s = middleS) and end (s = 1).
    static void _parabolaCoefficients(const Vec6 &start, const Vec6 &middle, double middleS,
                                      const Vec6 &end, std::vector<Vec6> &coef);
    // q(s) = sum ck s^k and its derivative times ds.
    static void _evaluatePath(const std::vector<Vec6> &coef, double s, double ds, Vec6 &q,
                              Vec6 &qd);
    // Looks a saved posture up; prints and clears _setCorrectly when there is
    // no table or no such label.
    bool _lookUpPosture(const std::string &label, Vec6 &q, HomoMat *homo);
};

// Joint-space motion along a polynomial path q(s) with quintic time scaling;
// the duration follows from the largest joint travel and the speed limits.
class JointSpaceTraj : public Trajectory {
public:
    explicit JointSpaceTraj(CtrlComponents *ctrlComp);
    explicit JointSpaceTraj(ArmDynKineModel *armModel);
    JointSpaceTraj(ArmDynKineModel *armModel, CSVTool *csvTool);
    ~JointSpaceTraj() override = default;

    void setJointTraj(Vec6 startQ, Vec6 endQ, double speed);
    void setJointTraj(Vec6 startQ, std::string endLabel, double speed);
    void setJointTraj(std::string startLabel, std::string endLabel, double speed);
    void setJointTraj(Vec6 startQ, Vec6 middleQ, double middleS, Vec6 endQ, double speed);
    void setJointTraj(std::string startLabel, std::string middleLabel, double middleS,
                      std::string endLabel, double speed);
    void setJointTraj(std::vector<Vec6> stateQ, std::vector<double> stateS, double pathTime);

    // With the joint-limit clamp and the speed warning. Both repeat every
    // cycle while they last: each joint's first line is printed, then counted
    // at most once a second.
    bool getJointCmd(Vec6 &q, Vec6 &qd) override;
    // With the gripper, without checks; the gripper outputs are not written after the end.
    bool getJointCmd(Vec6 &q, Vec6 &qd, double &gripperQ, double &gripperQd) override;

protected:
    void _initLimits();
    void _finishSetUp(double speed, bool pathTimeRule, double pathTime);
    // Unless finite: prints, clears _setCorrectly and makes the trajectory a
    // hold of no duration at startQ (when that is finite); true when refused.
    bool _refusedAsNotFinite(bool finite, const Vec6 &startQ);
    bool _jointAngleWithin(double angle, int i) const;
    std::string _jointAngleMessage(double angle, int i) const;
    // Prints the angle message when outside; for a set-up.
    bool _checkJointAngleValid(double angle, int i);
    bool _checkAngleValid(const Vec6 &q, int k);
    void _generateA345();
    void _runPath(Vec6 &q, Vec6 &qd);

    int _jointNum;
    double _s;
    double _ds;
    double _a3, _a4, _a5;
    std::vector<double> _jointQMax;
    std::vector<double> _jointQMin;
    std::vector<double> _jointSpeedMax;
    int _pathOrder;
    std::vector<Vec6> _pathCoef;
    std::array<WarningLimiter, ARM_JOINT_NUM> _angleWarnings;  // per-cycle, by joint
    std::array<WarningLimiter, ARM_JOINT_NUM> _speedWarnings;
};

// Posture commands (roll, pitch, yaw, x, y, z) along a straight line, a
// parabola or an arc of a circle, with quintic time scaling.
class CartesionSpaceTraj : public Trajectory {
public:
    explicit CartesionSpaceTraj(CtrlComponents *ctrlComp);
    explicit CartesionSpaceTraj(ArmDynKineModel *armModel);
    CartesionSpaceTraj(ArmDynKineModel *armModel, CSVTool *csvTool);
    ~CartesionSpaceTraj() override = default;

    void setCartesionTraj(Vec6 startPosture, Vec6 endPosture, double oriSpeed, double posSpeed);
    void setCartesionTraj(Vec6 startPosture, Vec6 middlePosture, double middleS, Vec6 endPosture,
                          double oriSpeed, double posSpeed);
    void setCartesionTrajMoveC(Vec6 startPosture, Vec6 middlePosture, Vec6 endPosture,
                               double oriSpeed, double posSpeed);

    bool getCartesionCmd(Vec6 endPosture, Vec6 &posture, Vec6 &postureVel) override;
    bool getCartesionCmdMoveC(Vec6 endPosture, Vec6 &posture, Vec6 &postureVel);

    double _radius;  // m; read by the move-circle state (not finite for collinear points)

protected:
    bool _checkPostureValid(const Vec6 &posture, int k);
    // Unless finite: prints, clears _setCorrectly and makes the trajectory a
    // hold of no duration at startPosture (when that is finite); true when refused.
    bool _refusedAsNotFinite(bool finite, const Vec6 &startPosture);
    void _arm();

    double _s;
    double _ds;
    double _a3, _a4, _a5;
    int _pathOrder;
    std::vector<Vec6> _pathCoef;
    Vec3 _center;
    double _arcAngle;
    Vec3 _circleX;
    Vec3 _circleY;
    Vec3 _circleN;
};

// Holds one joint vector for a time while the gripper moves linearly in time.
class StopForTime : public Trajectory {
public:
    explicit StopForTime(CtrlComponents *ctrlComp);
    explicit StopForTime(ArmDynKineModel *armModel);
    StopForTime(ArmDynKineModel *armModel, CSVTool *csvTool);
    ~StopForTime() override = default;

    // Neither re-arms the clock: a hold that already ran keeps its start time.
    void setStop(Vec6 q, double time);
    void setStop(std::string label, double time);

    bool getJointCmd(Vec6 &q, Vec6 &qd) override;
    bool getJointCmd(Vec6 &q, Vec6 &qd, double &gripperQ, double &gripperQd) override;
};

#endif  // W6_TRAJECTORY_H
