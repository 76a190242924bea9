#include "SimArm.h"

#include <BulletDynamics/Featherstone/btMultiBody.h>
#include <BulletDynamics/Featherstone/btMultiBodyConstraintSolver.h>
#include <BulletDynamics/Featherstone/btMultiBodyDynamicsWorld.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>

namespace w6standin {

namespace {

// The arm's link table: joints 1 to 6. Centres of mass and axes in the link
// frame, which sits at the joint and is parallel to the base in the zero
// pose; joint positions in the base frame in the zero pose; inertias about
// the centre of mass as Ixx, Ixy, Ixz, Iyy, Iyz, Izz.
struct LinkRow {
    double mass;
    double com[3];
    double axis[3];
    double jointPos[3];
    double qMin, qMax;
    double inertia[6];
};

// clang-format off
constexpr LinkRow kLinks[kSimJointNum] = {
    {0.67332551, {2.47e-06, -0.00025198, 0.02317169}, {0, 0, 1}, {0, 0, 0.0585},
     -2.6179938779914944, 2.6179938779914944, {0.00128328, 6e-08, 4e-07, 0.00071931, -5e-07, 0.00083936}},
    {1.19132258, {-0.11012601, 0.00240029, 0.00158266}, {0, 1, 0}, {0, 0, 0.1035},
     0, 3.141592653589793, {0.00102138, -0.00062358, -5.13e-06, 0.02429457, 2.1e-06, 0.02466114}},
    {0.83940874, {0.10609208, -0.00541815, 0.03476383}, {0, 1, 0}, {-0.35, 0, 0.1035},
     -2.885592653589793, 0, {0.00108061, 8.669e-05, 0.00208102, 0.00954238, 1.332e-05, 0.00886621}},
    {0.56404563, {0.04366681, 0.00364738, -0.00170192}, {0, 1, 0}, {-0.132, 0, 0.1605},
     -1.7453292519943295, 1.5707963267948966, {0.00031576, -8.13e-05, -4.091e-05, 0.00092996, 5.96e-06, 0.00097912}},
    {0.38938492, {0.03121533, 0, 0.00646316}, {0, 0, 1}, {-0.062, 0, 0.1605},
     -1.5533430342749535, 1.5533430342749535, {0.00017605, -4e-07, -5.689e-05, 0.00055896, 1.3e-07, 0.0005386}},
    {0.28875807, {0.0241569, -0.00017355, 0.00143876}, {1, 0, 0}, {-0.0128, 0, 0.1605},
     -2.792526803190927, 2.792526803190927, {0.00018328, -1.22e-06, -5.4e-07, 0.0001475, -8e-08, 0.0001468}},
};
// clang-format on
constexpr double kFlangeOffset[3] = {0.1, 0, 0};  // from joint 6, in its link frame

// Reflected rotor inertia of each geared joint motor, about the joint axis.
// Without it the lightest links (joint 6: 1.8e-4 kg·m²) cannot take the
// controller's damping gains at a 1 ms step; it adds no weight, so the
// gravity torques stay those of the table.
constexpr double kRotorInertia = 0.003;  // kg·m²

// The joints' mechanical stops, past the table's limits.
constexpr double kStopStiffness = 200;  // N·m per rad
constexpr double kStopDamping = 2;      // N·m per rad/s

btVector3 vec(const double v[3]) { return btVector3(v[0], v[1], v[2]); }

double stopTorque(double q, double dq, double qMin, double qMax) {
    if (q < qMin) return kStopStiffness * (qMin - q) - (dq < 0 ? kStopDamping * dq : 0.0);
    if (q > qMax) return kStopStiffness * (qMax - q) - (dq > 0 ? kStopDamping * dq : 0.0);
    return 0.0;
}

bool finite(const SimMotorCmd &c) {
    return std::isfinite(c.q) && std::isfinite(c.dq) && std::isfinite(c.tau) &&
           std::isfinite(c.kp) && std::isfinite(c.kd);
}

}  // namespace

struct SimArm::Bullet {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btMultiBodyConstraintSolver solver;
    btMultiBodyDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    std::unique_ptr<btMultiBody> body;

    ~Bullet() {
        if (body) world.removeMultiBody(body.get());
    }
};

SimArm::SimArm(const SimArmOptions &options) : _bullet(std::make_unique<Bullet>()) {
    auto body = std::make_unique<btMultiBody>(kSimJointNum, 0.0, btVector3(0, 0, 0), true, false);
    body->setBaseWorldTransform(btTransform::getIdentity());

    // Each link's body frame sits at its centre of mass along its principal
    // axes, the frame Bullet takes a diagonal inertia in.
    btMatrix3x3 parentAxes = btMatrix3x3::getIdentity();
    btVector3 parentCom(0, 0, 0);  // the base's frame is the base frame
    for (int i = 0; i < kSimJointNum; ++i) {
        const LinkRow &row = kLinks[i];
        double mass = row.mass;
        btVector3 com = vec(row.com);
        const double *I = row.inertia;
        btMatrix3x3 inertia(I[0], I[1], I[2], I[1], I[3], I[4], I[2], I[4], I[5]);
        if (i == kSimJointNum - 1 && options.loadMass > 0) {
            // A point load at the flange, merged by the parallel-axis theorem.
            const btVector3 load = vec(kFlangeOffset);
            const btVector3 merged =
                (mass * com + options.loadMass * load) / (mass + options.loadMass);
            auto shift = [](const btVector3 &d) {
                const btMatrix3x3 outer(d.x() * d.x(), d.x() * d.y(), d.x() * d.z(), d.y() * d.x(),
                                        d.y() * d.y(), d.y() * d.z(), d.z() * d.x(), d.z() * d.y(),
                                        d.z() * d.z());
                const double l = d.length2();
                return btMatrix3x3(l, 0, 0, 0, l, 0, 0, 0, l) - outer;
            };
            const btMatrix3x3 a = shift(com - merged), b = shift(load - merged);
            for (int r = 0; r < 3; ++r) inertia[r] += mass * a[r] + options.loadMass * b[r];
            mass += options.loadMass;
            com = merged;
        }
        const btVector3 axis = vec(row.axis);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) inertia[r][c] += kRotorInertia * axis[r] * axis[c];

        btMatrix3x3 axes;  // principal axes, as columns in link (= base) coordinates
        btMatrix3x3 diagonal = inertia;
        diagonal.diagonalize(axes, 1e-14, 64);
        const btVector3 principal(diagonal[0][0], diagonal[1][1], diagonal[2][2]);

        btQuaternion parentToThis;
        (axes.transpose() * parentAxes).getRotation(parentToThis);
        const btVector3 jointPos = vec(row.jointPos);
        const btVector3 pivotFromParentCom = parentAxes.transpose() * (jointPos - parentCom);
        body->setupRevolute(i, mass, principal, i - 1, parentToThis, axes.transpose() * axis,
                            pivotFromParentCom, axes.transpose() * com, true);
        parentAxes = axes;
        parentCom = jointPos + com;
    }
    body->finalizeMultiDof();
    body->setLinearDamping(0);
    body->setAngularDamping(0);
    body->setMaxCoordinateVelocity(1e3);
    body->setCanSleep(false);
    body->setHasSelfCollision(false);
    body->setUseGyroTerm(true);
    for (int i = 0; i < kSimJointNum; ++i) {
        body->setJointPos(i, options.initialQ[static_cast<size_t>(i)]);
        body->setJointVel(i, 0);
        _state[static_cast<size_t>(i)].q = options.initialQ[static_cast<size_t>(i)];
    }
    _state[kSimJointNum].q = options.initialQ[kSimJointNum];

    _bullet->world.setGravity(btVector3(0, 0, -options.gravity));
    _bullet->world.addMultiBody(body.get());
    _bullet->body = std::move(body);
}

SimArm::~SimArm() = default;

bool SimArm::setCommand(int index, const SimMotorCmd &cmd) {
    if (index < 0 || index >= kSimControllerNum || !finite(cmd)) return false;
    _cmd[static_cast<size_t>(index)] = cmd;
    return true;
}

void SimArm::step() {
    btMultiBody *body = _bullet->body.get();
    std::array<double, kSimJointNum> dqBefore{};
    for (int i = 0; i < kSimJointNum; ++i) {
        const auto k = static_cast<size_t>(i);
        const double q = body->getJointPos(i), dq = body->getJointVel(i);
        const SimMotorCmd &c = _cmd[k];
        const double motor = c.tau + c.kp * (c.q - q) + c.kd * (c.dq - dq);
        body->addJointTorque(i, motor + stopTorque(q, dq, kLinks[i].qMin, kLinks[i].qMax));
        _state[k].tau = motor;
        dqBefore[k] = dq;
    }
    _bullet->world.stepSimulation(kStep, 0, kStep);
    for (int i = 0; i < kSimJointNum; ++i) {
        const auto k = static_cast<size_t>(i);
        _state[k].q = body->getJointPos(i);
        _state[k].dq = body->getJointVel(i);
        _state[k].ddq = (_state[k].dq - dqBefore[k]) / kStep;
    }

    // The gripper: one damped joint, integrated implicitly in its own gains
    // and damping so that any gain is stable at this step.
    SimMotorState &g = _state[kSimJointNum];
    const SimMotorCmd &c = _cmd[kSimJointNum];
    const double h = kStep / kGripperInertia;
    const double drive = c.tau + c.kp * (c.q - g.q) + c.kd * c.dq +
                         stopTorque(g.q, g.dq, kGripperQMin, kGripperQMax);
    const double dq = (g.dq + h * drive) / (1 + h * (kGripperDamping + c.kd + kStep * c.kp));
    g.ddq = (dq - g.dq) / kStep;
    g.q += kStep * dq;
    g.dq = dq;
    g.tau = c.tau + c.kp * (c.q - g.q) + c.kd * (c.dq - g.dq);
    _time += kStep;
}

SimMotorState SimArm::state(int index) const {
    if (index < 0 || index >= kSimControllerNum) return SimMotorState();
    return _state[static_cast<size_t>(index)];
}

}  // namespace w6standin
