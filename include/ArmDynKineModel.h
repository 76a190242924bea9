#ifndef W6_ARM_DYN_KINE_MODEL_H
#define W6_ARM_DYN_KINE_MODEL_H

#include <vector>

#include <kdl/chain.hpp>
#include <kdl/joint.hpp>
#include <kdl/rigidbodyinertia.hpp>

#include "armLayout.h"
#include "diagnostics.h"
#include "mathTools.h"
#include "mathTypes.h"

// Kinematic and dynamic model of the serial arm, shared by the states and the
// trajectories through CtrlComponents. Built once by a derived class that fills
// the link table; afterwards only the working storage below changes.
//
// Frames: the link frame of joint k sits at joint k and, in the zero pose, has the
// base axes; it turns with joint k. Twists are [angular; linear velocity of the
// Jacobian point _endPosLocal on the last link], both in base coordinates. The end
// force of invDynamics is a spatial force [moment about the base origin; force]
// in base coordinates acting on the last link.
//
// The chain in _model is the arm's rigid-body description in the library; the
// per-cycle operations compute on the fixed-size table directly (the same
// recursions, with single-axis turns and no copies), which the tests check
// against the library's own solvers on that chain.
//
// Not safe for concurrent calls: the Jacobian, the external forces and the
// inverse-kinematics and QP storage are members. Used on the state machine's thread.
class ArmDynKineModel {
public:
    ArmDynKineModel(int dof, Vec3 endPosLocal, double loadMass, Vec3 loadCOM, Mat3 loadInertia);
    virtual ~ArmDynKineModel();
    ArmDynKineModel(const ArmDynKineModel &) = delete;
    ArmDynKineModel &operator=(const ArmDynKineModel &) = delete;

    // Ends the process with exit code -1 unless _dof is 6.
    void _dofCheck();
    // True when every joint lies within [_jointQMin, _jointQMax], bounds included.
    bool _checkAngle(Vec6 q);

    // Pose of the frame of joint index + 1 (index 0 ... n-1) or of the flange
    // (index n). A negative index gives the identity; an index above n prints
    // "out of index range!" and gives the identity.
    HomoMat forwardKinematics(Vec6 q, int index);
    // The index of the flange on the six-joint arm.
    static constexpr int FLANGE_INDEX = static_cast<int>(ARM_JOINT_NUM);
    // Joint torques for qdd at (q, qd) under gravity with endForce on the last link.
    Vec6 invDynamics(Vec6 q, Vec6 qd, Vec6 qdd, Vec6 endForce);
    // Twist of the Jacobian point for joint speeds qd.
    Vec6 forDerivativeKinematice(Vec6 q, Vec6 qd);
    // Joint speeds for a twist of the Jacobian point (no singularity test).
    Vec6 invDerivativeKinematice(Vec6 q, Vec6 twist);
    // Closed-form inverse kinematics of the flange pose T; the candidate nearest
    // to qPast is written to q. With checkInWorkSpace false only a candidate
    // nearer than 1.0 (Euclidean, rad) is taken. q is untouched on false.
    bool invKinematics(HomoMat T, Vec6 qPast, Vec6 &q, bool checkInWorkSpace);
    // Joint speeds whose twist at qPast comes closest to twist, keeping the joints
    // inside their position limits after dt and their speeds inside the bounds
    // (a tenth of the limit for joint 1 with slowFirstJoint, for all joints with
    // slowAllJoints). A non-finite twist, qPast or dt (or a problem that
    // overflows) gives qd = 0 with a warning.
    void solveQP(Vec6 twist, Vec6 qPast, Vec6 &qd, double dt, bool slowFirstJoint,
                 bool slowAllJoints);

    // Flag of the Cartesian-jog state; the model itself never reads or writes it.
    bool _ikValid;
    int _dof;

    // Rigid-body model: one segment per link, created by the constructor, owned.
    KDL::Chain *_model;
    std::vector<unsigned int> _bodyID;  // rigid-body index of each link (1 ... n; 0 is the base)
    std::vector<KDL::RigidBodyInertia> _body;  // inertia handed to each segment
    std::vector<double> _linkMass;             // kg
    std::vector<Vec3> _linkCOM;                // link frame, m
    std::vector<Mat3> _linkInertia;            // about the centre of mass, link axes, kg m^2
    double _loadMass;                          // kg
    Vec3 _loadCOM;                             // relative to the flange, last link's axes, m
    Mat3 _loadInertia;                         // about the load's centre of mass, kg m^2
    std::vector<KDL::Joint> _joint;            // revolute joint of each segment
    std::vector<Vec3> _jointAxis;              // unit axis in the link frame
    std::vector<Vec3> _jointPos;               // base frame, zero pose, m
    std::vector<double> _jointQMax;            // rad
    std::vector<double> _jointQMin;            // rad
    std::vector<double> _jointSpeedMax;        // rad/s
    Vec3 _endPosLocal;                         // Jacobian point, last link's frame, m
    Vec3 _flangePos;                           // base frame, zero pose, m
    Vec3 _flangeOffset;                        // _flangePos - _jointPos[n-1]
    MatX _jacobian;                            // 6 x n, of the latest Jacobian call
    std::vector<Vec6> _fext;     // n + 1 spatial forces [moment about base origin; force], base
                                 // coordinates; 0 is the base
    std::vector<Vec3> _linkVec;  // n + 1 offsets joint to joint, last to the flange
    std::vector<double> _linkLength;  // |_linkVec[i + 1]|
    double _elbowOffsetAngle;         // rad, at joint 3 between joints 2 and 4

protected:
    // Merges the load into the last link and builds the chain and its solvers;
    // called once, by the derived constructor, after it has filled the table.
    void _buildModel();

    // Fixed-size copies of the position limits for the QP, made by the derived constructor.
    Vec6 _qMax;
    Vec6 _qMin;

    // Inverse-kinematics working storage: accepted candidates (at most eight).
    std::vector<Vec6> _ikCandidates;

private:
    // Updates the Jacobian at q (base axes, reference point _endPosLocal, angular rows first).
    void _updateJacobian(const Vec6 &q);

    // QP sizes: one variable per joint; per joint a lower and an upper position
    // bound after one period, then a lower and an upper speed bound.
    static constexpr int QP_VAR_NUM = static_cast<int>(ARM_JOINT_NUM);
    static constexpr int QP_INEQ_NUM = 4 * QP_VAR_NUM;
    using QpG = Eigen::Matrix<double, QP_VAR_NUM, QP_VAR_NUM>;
    using QpVector = Eigen::Matrix<double, QP_VAR_NUM, 1>;
    using QpInequalities = Eigen::Matrix<double, QP_VAR_NUM, QP_INEQ_NUM>;
    using QpBounds = Eigen::Matrix<double, QP_INEQ_NUM, 1>;

    // QP working storage, fixed-size, handed to the solver as it is.
    QpG _qpG;  // 2 J^T J, damped at a singular pose
    QpVector _qpg0;
    Eigen::Matrix<double, QP_VAR_NUM, 0> _qpCE;  // no equalities
    Eigen::Matrix<double, 0, 1> _qpce0;
    QpInequalities _qpCI;
    QpBounds _qpci0;
    QpVector _qpX;
    Vec6 _qdHi;
    Vec6 _qdLo;
    WarningLimiter _qpWarning;  // non-finite input to solveQP
};

// The six-joint arm: the link table and limits are fixed here.
class W6DynKineModel : public ArmDynKineModel {
public:
    W6DynKineModel(Vec3 endPosLocal, double loadMass, Vec3 loadCOM, Mat3 loadInertia);
};

#endif  // W6_ARM_DYN_KINE_MODEL_H
