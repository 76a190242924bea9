/*
 * Fills the arm model's tables from constants, one row per joint, when a W6DynKineModel is
 * constructed. Masses, inertias, axes and limits are copied as they stand, while link vectors,
 * link lengths and the elbow angle are derived from the joint positions in the zero pose.
 * invKinematics takes its geometry from these derived values, and solveQP its position and speed
 * bounds from the limits. _buildModel() comes last, once the tables are filled.
 */
#include "ArmDynKineModel.h"

#include <cmath>

namespace {

struct LinkRow {
    double mass;        // kg
    double com[3];      // link frame, m
    double axis[3];     // link frame
    double pos[3];      // base frame, zero pose, m
    double qMin, qMax;  // rad
    double speedMax;    // rad/s
    // about the centre of mass, kg m^2
    double Ixx, Ixy, Ixz, Iyy, Iyz, Izz;
};

// Position limits given in degrees.
constexpr double deg(double degrees) { return degrees * kPi / 180; }

// Joints 1 to 6 of the arm.
const LinkRow kLinks[ARM_JOINT_NUM] = {
    {0.67332551,
     {2.47e-06, -0.00025198, 0.02317169},
     {0, 0, 1},
     {0, 0, 0.0585},
     deg(-150),
     deg(150),
     kPi,
     0.00128328,
     6e-08,
     4e-07,
     0.00071931,
     -5e-07,
     0.00083936},
    {1.19132258,
     {-0.11012601, 0.00240029, 0.00158266},
     {0, 1, 0},
     {0, 0, 0.1035},
     0,
     kPi,
     kPi,
     0.00102138,
     -0.00062358,
     -5.13e-06,
     0.02429457,
     2.1e-06,
     0.02466114},
    {0.83940874,
     {0.10609208, -0.00541815, 0.03476383},
     {0, 1, 0},
     {-0.35, 0, 0.1035},
     0.256 - kPi,
     0,
     kPi,
     0.00108061,
     8.669e-05,
     0.00208102,
     0.00954238,
     1.332e-05,
     0.00886621},
    {0.56404563,
     {0.04366681, 0.00364738, -0.00170192},
     {0, 1, 0},
     {-0.132, 0, 0.1605},
     deg(-100),
     deg(90),
     kPi,
     0.00031576,
     -8.13e-05,
     -4.091e-05,
     0.00092996,
     5.96e-06,
     0.00097912},
    {0.38938492,
     {0.03121533, 0, 0.00646316},
     {0, 0, 1},
     {-0.062, 0, 0.1605},
     deg(-89),
     deg(89),
     kPi,
     0.00017605,
     -4e-07,
     -5.689e-05,
     0.00055896,
     1.3e-07,
     0.0005386},
    {0.28875807,
     {0.0241569, -0.00017355, 0.00143876},
     {1, 0, 0},
     {-0.0128, 0, 0.1605},
     deg(-160),
     deg(160),
     kPi,
     0.00018328,
     -1.22e-06,
     -5.4e-07,
     0.0001475,
     -8e-08,
     0.0001468},
};

const double kFlangePos[3] = {0.0872, 0, 0.1605};  // base frame, zero pose, m

}  // namespace

W6DynKineModel::W6DynKineModel(Vec3 endPosLocal, double loadMass, Vec3 loadCOM, Mat3 loadInertia)
    : ArmDynKineModel(static_cast<int>(ARM_JOINT_NUM), endPosLocal, loadMass, loadCOM,
                      loadInertia) {
    for (std::size_t i = 0; i < ARM_JOINT_NUM; ++i) {
        const LinkRow &r = kLinks[i];
        _linkMass[i] = r.mass;
        _linkCOM[i] = Vec3(r.com[0], r.com[1], r.com[2]);
        Mat3 I;
        // The six stored terms fill a symmetric matrix row by row, so each off-diagonal term is
        // used twice.
        I << r.Ixx, r.Ixy, r.Ixz, r.Ixy, r.Iyy, r.Iyz, r.Ixz, r.Iyz, r.Izz;
        _linkInertia[i] = I;
        _jointAxis[i] = Vec3(r.axis[0], r.axis[1], r.axis[2]);
        _jointPos[i] = Vec3(r.pos[0], r.pos[1], r.pos[2]);
        _jointQMin[i] = r.qMin;
        _jointQMax[i] = r.qMax;
        _jointSpeedMax[i] = r.speedMax;
    }
    for (std::size_t i = 0; i < ARM_JOINT_NUM; ++i) {
        _qMax(static_cast<Eigen::Index>(i)) = _jointQMax[i];
        _qMin(static_cast<Eigen::Index>(i)) = _jointQMin[i];
    }

    _flangePos = Vec3(kFlangePos[0], kFlangePos[1], kFlangePos[2]);
    // From joint 6 to the flange: 0.0872 + 0.0128 = 0.1 m along x.
    _flangeOffset = _flangePos - _jointPos[ARM_JOINT_NUM - 1];

    // Angle at joint 3 between the lines to joints 2 and 4. With (0.35, 0, 0) and (0.218, 0,
    // 0.057) it is about 0.256 rad, the offset also found in joint 3's lower limit; invKinematics
    // subtracts the elbow's inner angle from it to get joint 3.
    const Vec3 toShoulder = _jointPos[1] - _jointPos[2];
    const Vec3 toWrist = _jointPos[3] - _jointPos[2];
    _elbowOffsetAngle = std::acos(toShoulder.dot(toWrist) / (toWrist.norm() * toShoulder.norm()));

    // Steps from one joint to the next, starting at the base origin: in the zero pose they add up
    // to the flange position.
    _linkVec[0] = _jointPos[0];
    for (std::size_t i = 1; i < ARM_JOINT_NUM; ++i) {
        _linkVec[i] = _jointPos[i] - _jointPos[i - 1];
    }
    _linkVec[ARM_JOINT_NUM] = _flangeOffset;
    for (std::size_t i = 0; i < ARM_JOINT_NUM; ++i) {
        // Shifted by one: _linkLength[1] is the 0.35 m between _jointPos[1] and _jointPos[2].
        _linkLength[i] = _linkVec[i + 1].norm();
    }

    _buildModel();
}
