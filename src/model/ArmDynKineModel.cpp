#include "ArmDynKineModel.h"

#include <cstdlib>
#include <iostream>

#include <kdl/segment.hpp>

namespace {

const double kGravityZ = -9.81;  // m/s^2, along the base z axis

KDL::Vector toKdl(const Vec3 &v) { return KDL::Vector(v(0), v(1), v(2)); }

// Parallel-axis term |d|^2 E - d d^T.
Mat3 parallelAxis(const Vec3 &d) {
    return d.squaredNorm() * Mat3::Identity() - d * d.transpose();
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
      _jacobian(MatX::Zero(6, dof)),
      _fext(static_cast<std::size_t>(dof) + 1, Vec6::Zero()),
      _linkVec(static_cast<std::size_t>(dof) + 1, Vec3::Zero()),
      _linkLength(static_cast<std::size_t>(dof), 0.0),
      _elbowOffsetAngle(0.0),
      _qMax(Vec6::Zero()),
      _qMin(Vec6::Zero()),
      _jacSolver(nullptr),
      _idSolver(nullptr),
      _kdlQ(static_cast<unsigned int>(dof)),
      _kdlQd(static_cast<unsigned int>(dof)),
      _kdlQdd(static_cast<unsigned int>(dof)),
      _kdlTau(static_cast<unsigned int>(dof)),
      _kdlJacobian(static_cast<unsigned int>(dof)),
      _kdlFext(static_cast<std::size_t>(dof), KDL::Wrench::Zero()),
      _qpG(Mat6::Zero()),
      _qpg0(Vec6::Zero()),
      _qpCI(Eigen::Matrix<double, 6, 24>::Zero()),
      _qpci0(Eigen::Matrix<double, 24, 1>::Zero()),
      _qdHi(Vec6::Zero()),
      _qdLo(Vec6::Zero()),
      _G(6, 6),
      _CE(6, 0),
      _CI(6, 24),
      _g0(6),
      _ce0(0),
      _ci0(24),
      _x(6) {
    _ikCandidates.reserve(8);
}

ArmDynKineModel::~ArmDynKineModel() {
    // The solvers refer to the chain: they go first.
    delete _idSolver;
    delete _jacSolver;
    delete _model;
}

void ArmDynKineModel::_dofCheck() {
    if (_dof != 6) {
        std::cout << "[ERROR] This ArmDynKineModel's dof is " << _dof << " but not 6" << std::endl;
        std::exit(-1);
    }
}

bool ArmDynKineModel::_checkAngle(Vec6 q) {
    // Six joints at most, and no more than the model has (no joint-count check here).
    for (int i = 0; i < 6 && i < _dof; ++i) {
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

    delete _idSolver;
    delete _jacSolver;
    _idSolver = nullptr;
    _jacSolver = nullptr;
    *_model = KDL::Chain();
    for (std::size_t i = 0; i < n; ++i) {
        const Mat3 &Ic = _linkInertia[i];
        // KDL's argument order is Ixx, Iyy, Izz, Ixy, Ixz, Iyz.
        const KDL::RotationalInertia rot(Ic(0, 0), Ic(1, 1), Ic(2, 2), Ic(0, 1), Ic(0, 2), Ic(1, 2));
        _body[i] = KDL::RigidBodyInertia(_linkMass[i], toKdl(_linkCOM[i]), rot);
        const Vec3 placement = (i == 0) ? _jointPos[0] : Vec3(_jointPos[i] - _jointPos[i - 1]);
        // Joint at the segment's start, tip at the placement: the segment frame sits at
        // the joint and turns with it, as the link frames do.
        _joint[i] = KDL::Joint(toKdl(placement), toKdl(_jointAxis[i]), KDL::Joint::RotAxis);
        _model->addSegment(KDL::Segment(_joint[i], KDL::Frame(toKdl(placement)), _body[i]));
        _bodyID[i] = static_cast<unsigned int>(i + 1);
    }
    _jacSolver = new KDL::ChainJntToJacSolver(*_model);
    _idSolver = new KDL::ChainIdSolver_RNE(*_model, KDL::Vector(0.0, 0.0, kGravityZ));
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

KDL::Frame ArmDynKineModel::_lastFrame() const {
    KDL::Frame F = KDL::Frame::Identity();
    for (unsigned int i = 0; i < _model->getNrOfSegments(); ++i) {
        F = F * _model->getSegment(i).pose(_kdlQ(i));
    }
    return F;
}

void ArmDynKineModel::_updateJacobian(const Vec6 &q) {
    for (unsigned int i = 0; i < 6; ++i) {
        _kdlQ(i) = q(static_cast<Eigen::Index>(i));
    }
    // KDL: base axes, reference point at the last segment's origin, linear rows first.
    _jacSolver->JntToJac(_kdlQ, _kdlJacobian, static_cast<int>(_bodyID[static_cast<std::size_t>(_dof) - 1]));
    const KDL::Frame F = _lastFrame();
    _kdlJacobian.changeRefPoint(F.M * toKdl(_endPosLocal));
    _jacobian.setZero();
    _jacobian.topRows(3) = _kdlJacobian.data.bottomRows(3);
    _jacobian.bottomRows(3) = _kdlJacobian.data.topRows(3);
}

Vec6 ArmDynKineModel::forDerivativeKinematice(Vec6 q, Vec6 qd) {
    _dofCheck();
    _updateJacobian(q);
    Vec6 twist;
    twist.noalias() = _jacobian * qd;
    return twist;
}

Vec6 ArmDynKineModel::invDerivativeKinematice(Vec6 q, Vec6 twist) {
    _dofCheck();
    _updateJacobian(q);
    const Mat6 J = _jacobian;
    const Eigen::PartialPivLU<Mat6> lu(J);
    return lu.solve(twist);
}

Vec6 ArmDynKineModel::invDynamics(Vec6 q, Vec6 qd, Vec6 qdd, Vec6 endForce) {
    _dofCheck();
    const unsigned int n = static_cast<unsigned int>(_dof);
    for (unsigned int i = 0; i < n; ++i) {
        const Eigen::Index k = static_cast<Eigen::Index>(i);
        _kdlQ(i) = q(k);
        _kdlQd(i) = qd(k);
        _kdlQdd(i) = qdd(k);
    }
    _fext[n] = endForce;

    // KDL wants each body's wrench [force; moment] in its own frame about its origin;
    // ours are [moment about the base origin; force] in base coordinates.
    // The base entry acts on the fixed base and moves nothing.
    unsigned int loaded = 0;  // segments up to the last loaded one need their frames
    for (unsigned int i = 0; i < n; ++i) {
        if (!_fext[i + 1].isZero(0.0)) {
            loaded = i + 1;
        }
    }
    KDL::Frame F = KDL::Frame::Identity();
    for (unsigned int i = 0; i < n; ++i) {
        const Vec6 &f = _fext[i + 1];
        if (i < loaded) {
            F = F * _model->getSegment(i).pose(_kdlQ(i));
        }
        if (f.isZero(0.0)) {
            _kdlFext[i] = KDL::Wrench::Zero();
        } else {
            const KDL::Wrench base(KDL::Vector(f(3), f(4), f(5)), KDL::Vector(f(0), f(1), f(2)));
            _kdlFext[i] = F.Inverse(base);
        }
    }
    _idSolver->CartToJnt(_kdlQ, _kdlQd, _kdlQdd, _kdlFext, _kdlTau);

    Vec6 tau;
    for (unsigned int i = 0; i < n; ++i) {
        tau(static_cast<Eigen::Index>(i)) = _kdlTau(i);
    }
    return tau;
}
