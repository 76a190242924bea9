#ifndef W6_END_HOMO_TRAJ_H
#define W6_END_HOMO_TRAJ_H

#include <string>

#include "CtrlComponents.h"
#include "SCurve.h"
#include "Trajectory.h"
#include "diagnostics.h"
#include "mathTypes.h"

class ArmDynKineModel;

// A trajectory given by the end effector's own motion. A derived class gives
// the target pose and twist of each cycle; this base turns them into joints
// through the inverse kinematics, seeded with the previous solution, and the
// inverse Jacobian. When the inverse kinematics fails, the target freezes for
// good and the last solved joint vector is commanded at rest (qd = 0, and no
// gripper rate); the failure repeats every cycle and is reported for the
// first one, then counted at most once a second. A set-up whose pose, motion or speed is not a
// finite number is refused (not set correctly, with a message) and plans no motion.
class EndHomoTraj : public Trajectory {
public:
    explicit EndHomoTraj(CtrlComponents *ctrlComp);
    explicit EndHomoTraj(ArmDynKineModel *armModel);
    ~EndHomoTraj() override = default;

    bool getJointCmd(Vec6 &q, Vec6 &qd) override;
    bool getJointCmd(Vec6 &q, Vec6 &qd, double &gripperQ, double &gripperQd) override;

protected:
    // Target pose and twist [angular; linear] for the current time; true once
    // the path time has passed.
    virtual bool _getEndTraj(HomoMat &homo, Vec6 &twist) = 0;
    // Start and end joint vectors of a set-up by the inverse kinematics (all-zero
    // seed, only solutions nearer than 1.0 to it); true when both were found.
    bool _solveEnds();
    // The twist of the model's Jacobian point, in base coordinates, for a
    // flange at homo moving with linear velocity flangeVel and angular
    // velocity omega (both base coordinates).
    void _jacobianPointTwist(const HomoMat &homo, const Vec3 &omega, const Vec3 &flangeVel,
                             Vec6 &twist) const;

    HomoMat _homoCmd;
    Vec6 _twistCmd;
    Vec6 _qPast;      // latest successful inverse kinematics; seed of the next
    SCurve *_sCurve;  // the driving profile; ownership is the derived class's
    WarningLimiter _ikWarning;
};

// A straight line with a rotation about a fixed axis, both given in the start
// pose's frame; the longer of the two profiles drives both.
class EndLineTraj : public EndHomoTraj {
public:
    explicit EndLineTraj(CtrlComponents *ctrlComp);
    explicit EndLineTraj(ArmDynKineModel *armModel);
    ~EndLineTraj() override = default;
    // _sCurve points into this object: a copy would drive the original's profile.
    EndLineTraj(const EndLineTraj &) = delete;
    EndLineTraj &operator=(const EndLineTraj &) = delete;

    void setEndLineTraj(HomoMat startHomo, Vec3 deltaPos, Vec3 deltaRot, double posSpeed,
                        double oriSpeed);
    void setEndLineTraj(std::string label, Vec3 deltaPos, Vec3 deltaRot, double posSpeed,
                        double oriSpeed);

protected:
    bool _getEndTraj(HomoMat &homo, Vec6 &twist) override;

    Vec3 _posDirection;
    Vec3 _rotAxis;
    double _posLength;
    double _rotAngle;
    Vec3 _deltaPos;
    Vec3 _deltaRot;
    Vec3 _linVel;
    Vec3 _angVel;
    SCurve _posSCurve;
    SCurve _rotSCurve;
};

// Turns the end effector about a spatial axis by an angle; its orientation
// turns with it or stays that of the start (keepOrientation).
class EndCircleTraj : public EndHomoTraj {
public:
    explicit EndCircleTraj(CtrlComponents *ctrlComp);
    explicit EndCircleTraj(ArmDynKineModel *armModel);
    ~EndCircleTraj() override;
    EndCircleTraj(const EndCircleTraj &) = delete;
    EndCircleTraj &operator=(const EndCircleTraj &) = delete;

    void setEndRoundTraj(HomoMat startHomo, Vec3 axisPointFromStart, Vec3 axisDirection,
                         double maxSpeed, double angle, bool keepOrientation);
    void setEndRoundTraj(std::string label, Vec3 axisPointFromStart, Vec3 axisDirection,
                         double maxSpeed, double angle, bool keepOrientation);

protected:
    bool _getEndTraj(HomoMat &homo, Vec6 &twist) override;
    HomoMat _poseAt(double theta) const;

    Vec3 _center;
    double _radius;
    HomoMat _circleFrame;
    HomoMat _startInFrame;
    Mat3 _startRot;
    double _maxSpeed;
    double _angle;
    double _dTheta;
    double _theta;
    Vec3 _axis;
    bool _keepOrientation;
};

#endif  // W6_END_HOMO_TRAJ_H
