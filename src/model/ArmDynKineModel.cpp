#include "ArmDynKineModel.h"

#include <array>
#include <iostream>
#include <string>

#include <kdl/segment.hpp>

namespace {

const double kGravityZ = -9.81;  // m/s^2, along the base z axis

KDL::Vector toKdl(const Vec3 &v) { return KDL::Vector(v(0), v(1), v(2)); }

// Parallel-axis term |d|^2 E - d d^T.
Mat3 parallelAxis(const Vec3 &d) { return d.squaredNorm() * Mat3::Identity() - d * d.transpose(); }

// Turn by angle about a unit axis, written out for the base axes (the arm's joints).
Mat3 axisRotation(const Vec3 &axis, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    Mat3 R;
    if (axis == Vec3::UnitX()) {
        R << 1, 0, 0, 0, c, -s, 0, s, c;
    } else if (axis == Vec3::UnitY()) {
        R << c, 0, s, 0, 1, 0, -s, 0, c;
    } else if (axis == Vec3::UnitZ()) {
        R << c, -s, 0, s, c, 0, 0, 0, 1;
    } else {
        R = c * Mat3::Identity() + s * skew(axis) + (1.0 - c) * axis * axis.transpose();
    }
    return R;
}

}  // namespace

ArmDynKineModel::ArmDynKineModel(int dof, Vec3 endPosLocal, double loadMass, Vec3 loadCOM,
                                 Mat3 loadInertia)
    : _ikValid(false),
      _dof(dof),
      _model(new KDL::Chain()),
      _bodyID(static_cast<std::size_t>(dof), 0u),
      _body(static_cast<std::size_t>(dof)),
      _linkMass(static_cast<std::size_t>(dof), 0.0),
      _linkCOM(static_cast<std::size_t>(dof), Vec3::Zero()),
      _linkInertia(static_cast<std::size_t>(dof), Mat3::Zero()),
      _loadMass(loadMass),
      _loadCOM(loadCOM),
      _loadInertia(loadInertia),
      _joint(static_cast<std::size_t>(dof)),
      _jointAxis(static_cast<std::size_t>(dof), Vec3::Zero()),
      _jointPos(static_cast<std::size_t>(dof), Vec3::Zero()),
      _jointQMax(static_cast<std::size_t>(dof), 0.0),
      _jointQMin(static_cast<std::size_t>(dof), 0.0),
      _jointSpeedMax(static_cast<std::size_t>(dof), 0.0),
      _endPosLocal(endPosLocal),
      _flangePos(Vec3::Zero()),
      _flangeOffset(Vec3::Zero()),
      _jacobian(MatX::Zero(TWIST_DIM, dof)),
      _fext(static_cast<std::size_t>(dof) + 1, Vec6::Zero()),
      _linkVec(static_cast<std::size_t>(dof) + 1, Vec3::Zero()),
      _linkLength(static_cast<std::size_t>(dof), 0.0),
      _elbowOffsetAngle(0.0),
      _qMax(Vec6::Zero()),
      _qMin(Vec6::Zero()),
      _qpG(QpG::Zero()),
      _qpg0(QpVector::Zero()),
      _qpCE(),
      _qpce0(),
      _qpCI(QpInequalities::Zero()),
      _qpci0(QpBounds::Zero()),
      _qpX(QpVector::Zero()),
      _qdHi(Vec6::Zero()),
      _qdLo(Vec6::Zero()) {
    _ikCandidates.reserve(8);
}

ArmDynKineModel::~ArmDynKineModel() { delete _model; }

void ArmDynKineModel::_dofCheck() {
    if (_dof != static_cast<int>(ARM_JOINT_NUM)) {
        exitWithError("[ERROR] This ArmDynKineModel's dof is " + std::to_string(_dof) +
                      " but not " + std::to_string(ARM_JOINT_NUM));
    }
}

bool ArmDynKineModel::_checkAngle(Vec6 q) {
    // The arm's joints at most, and no more than the model has (no joint-count check here).
    for (int i = 0; i < static_cast<int>(ARM_JOINT_NUM) && i < _dof; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        // Written so that a NaN angle is refused too.
        if (!(_jointQMin[k] <= q(i) && q(i) <= _jointQMax[k])) {
            return false;
        }
    }
    return true;
}

void ArmDynKineModel::_buildModel() {
    const std::size_t n = static_cast<std::size_t>(_dof);
    const std::size_t last = n - 1;

    // Merge the load into the last link (parallel-axis theorem about the new centre of mass).
    const double m = _linkMass[last];
    const Vec3 c = _linkCOM[last];
    const Mat3 I = _linkInertia[last];
    const Vec3 cL = _flangeOffset + _loadCOM;
    const double mSum = m + _loadMass;
    const Vec3 cSum = (m * c + _loadMass * cL) / mSum;
    const Vec3 d1 = c - cSum;
    const Vec3 d2 = cL - cSum;
    _linkMass[last] = mSum;
    _linkCOM[last] = cSum;
    _linkInertia[last] = I + m * parallelAxis(d1) + _loadInertia + _loadMass * parallelAxis(d2);

    *_model = KDL::Chain();
    for (std::size_t i = 0; i < n; ++i) {
        const Mat3 &Ic = _linkInertia[i];
        // KDL's argument order is Ixx, Iyy, Izz, Ixy, Ixz, Iyz.
        const KDL::RotationalInertia rot(Ic(0, 0), Ic(1, 1), Ic(2, 2), Ic(0, 1), Ic(0, 2),
                                         Ic(1, 2));
        _body[i] = KDL::RigidBodyInertia(_linkMass[i], toKdl(_linkCOM[i]), rot);
        const Vec3 placement = (i == 0) ? _jointPos[0] : Vec3(_jointPos[i] - _jointPos[i - 1]);
        // Joint at the segment's start, tip at the placement: the segment frame sits at
        // the joint and turns with it, as the link frames do.
        _joint[i] = KDL::Joint(toKdl(placement), toKdl(_jointAxis[i]), KDL::Joint::RotAxis);
        _model->addSegment(KDL::Segment(_joint[i], KDL::Frame(toKdl(placement)), _body[i]));
        _bodyID[i] = static_cast<unsigned int>(i + 1);
    }
}

HomoMat ArmDynKineModel::forwardKinematics(Vec6 q, int index) {
    _dofCheck();
    HomoMat T = HomoMat::Identity();
    if (index < 0) {
        return T;
    }
    if (index > _dof) {
        std::cout << "out of index range!" << std::endl;
        return T;
    }
    // Rigid products written blockwise: T * [Ri li; 0 1] = [R Ri, R li + p; 0 1].
    Mat3 R = Mat3::Identity();
    Vec3 p = Vec3::Zero();
    const int joints = (index == _dof) ? _dof : index + 1;
    for (int i = 0; i < joints; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        p += R * _linkVec[k];
        R = R * so3ToRotMat(_jointAxis[k] * q(i));
    }
    if (index == _dof) {
        p += R * _linkVec[static_cast<std::size_t>(_dof)];
    }
    T.block<3, 3>(0, 0) = R;
    T.block<3, 1>(0, 3) = p;
    return T;
}

void ArmDynKineModel::_updateJacobian(const Vec6 &q) {
    // Joint axes and positions in base coordinates; column i is the twist of the
    // Jacobian point for a unit speed of joint i.
    const std::size_t n = ARM_JOINT_NUM;
    std::array<Vec3, ARM_JOINT_NUM> axis;
    std::array<Vec3, ARM_JOINT_NUM> origin;
    Mat3 R = Mat3::Identity();
    Vec3 p = Vec3::Zero();
    for (std::size_t i = 0; i < n; ++i) {
        p += R * _linkVec[i];
        origin[i] = p;
        axis[i] = R * _jointAxis[i];  // a turn about the axis leaves the axis where it is
        R = R * axisRotation(_jointAxis[i], q(static_cast<Eigen::Index>(i)));
    }
    const Vec3 point = p + R * _endPosLocal;
    for (std::size_t i = 0; i < n; ++i) {
        const Eigen::Index col = static_cast<Eigen::Index>(i);
        _jacobian.block<3, 1>(0, col) = axis[i];
        _jacobian.block<3, 1>(3, col) = axis[i].cross(point - origin[i]);
    }
}

Vec6 ArmDynKineModel::forDerivativeKinematice(Vec6 q, Vec6 qd) {
    _dofCheck();
    _updateJacobian(q);
    Vec6 twist;
    twist.noalias() = Eigen::Map<const Mat6>(_jacobian.data()) * qd;
    return twist;
}

Vec6 ArmDynKineModel::invDerivativeKinematice(Vec6 q, Vec6 twist) {
    _dofCheck();
    _updateJacobian(q);
    const Eigen::PartialPivLU<Mat6> lu(Eigen::Map<const Mat6>(_jacobian.data()));
    return lu.solve(twist);
}

// Recursive Newton-Euler in the link frames: velocities and accelerations
// outwards, forces and moments (about each link's origin) inwards. Gravity
// enters as an upward acceleration of the base.
Vec6 ArmDynKineModel::invDynamics(Vec6 q, Vec6 qd, Vec6 qdd, Vec6 endForce) {
    _dofCheck();
    const std::size_t n = ARM_JOINT_NUM;
    _fext[n] = endForce;

    // The external forces, [moment about the base origin; force] in base
    // coordinates, need the links' poses in the base up to the last loaded one.
    std::size_t loaded = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!_fext[i + 1].isZero(0.0)) {
            loaded = i + 1;
        }
    }

    std::array<Mat3, ARM_JOINT_NUM> rot;  // link i's axes in its parent's
    std::array<Vec3, ARM_JOINT_NUM>
        force;  // net force and moment on link i, less the external ones, own axes
    std::array<Vec3, ARM_JOINT_NUM> moment;
    Vec3 w = Vec3::Zero();
    Vec3 wd = Vec3::Zero();
    Vec3 a(0.0, 0.0, -kGravityZ);
    Mat3 baseRot = Mat3::Identity();
    Vec3 basePos = Vec3::Zero();
    for (std::size_t i = 0; i < n; ++i) {
        const Eigen::Index k = static_cast<Eigen::Index>(i);
        const Vec3 &z = _jointAxis[i];
        const Vec3 &p = _linkVec[i];
        rot[i] = axisRotation(z, q(k));
        const Mat3 toLink = rot[i].transpose();
        a = toLink * (a + wd.cross(p) + w.cross(w.cross(p)));
        const Vec3 wParent = toLink * w;
        w = wParent + z * qd(k);
        wd = toLink * wd + z * qdd(k) + wParent.cross(z * qd(k));

        const Vec3 &c = _linkCOM[i];
        const Mat3 &I = _linkInertia[i];
        const Vec3 f = _linkMass[i] * (a + wd.cross(c) + w.cross(w.cross(c)));
        force[i] = f;
        moment[i] = I * wd + w.cross(I * w) + c.cross(f);

        if (i < loaded) {
            basePos += baseRot * p;
            baseRot = baseRot * rot[i];
            const Vec6 &fe = _fext[i + 1];
            const Vec3 fBase = fe.tail<3>();
            force[i] -= baseRot.transpose() * fBase;
            moment[i] -= baseRot.transpose() * Vec3(fe.head<3>() - basePos.cross(fBase));
        }
    }

    Vec6 tau;
    Vec3 f = Vec3::Zero();  // what link i + 1 takes from link i, in link i + 1's axes
    Vec3 m = Vec3::Zero();
    for (std::size_t i = n; i-- > 0;) {
        Vec3 fi = force[i];
        Vec3 mi = moment[i];
        if (i + 1 < n) {
            const Vec3 fChild = rot[i + 1] * f;
            fi += fChild;
            mi += rot[i + 1] * m + _linkVec[i + 1].cross(fChild);
        }
        f = fi;
        m = mi;
        tau(static_cast<Eigen::Index>(i)) = _jointAxis[i].dot(mi);
    }
    return tau;
}
