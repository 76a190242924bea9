/*
 * Maps one joint onto the one or two motors that drive it. Commands are passed to each motor, with
 * gains and torque scaled by _share(), and states are combined from the motors' joint-side values.
 * The calibration offset is applied here, while direction, gear ratio and bias are left to Motor.
 * Commands and replies travel in vectors shared by the whole arm, in which each motor uses its own
 * slot.
 */
#include "Joint.h"

Joint::Joint(MotorMountType mountType) : _mountType(mountType) {}

// The joint owns the motors that its derived constructors create.
Joint::~Joint() {
    for (Motor *m : _motors) {
        delete m;
    }
}

void Joint::setJointKp(double kp) {
    for (Motor *m : _motors) m->setMotorKp(_share() * kp);
}
void Joint::setJointKd(double kd) {
    for (Motor *m : _motors) m->setMotorKd(_share() * kd);
}
void Joint::setJointTau(double tau) {
    for (Motor *m : _motors) m->setMotorTau(_share() * tau);
}
// Removes the offset that getJointQ() adds. With an offset of 0.5, a target of 0.7 reaches the
// motors as 0.2. Speed needs no such step, as a constant offset does not change it.
void Joint::setJointQ(double q) {
    for (Motor *m : _motors) m->setMotorQ(q - _caliOffset);
}
void Joint::setJointDq(double dq) {
    for (Motor *m : _motors) m->setMotorDq(dq);
}

double Joint::getJointQ() const {
    double sum = 0.0;
    for (const Motor *m : _motors) sum += m->jointQState();
    // The offset is added once, after the motors are combined. With a share of one half, readings
    // of 0.4 and 0.6 and an offset of 0.1 give 0.6.
    return _share() * sum + _caliOffset;
}
double Joint::getJointDq() const {
    double sum = 0.0;
    for (const Motor *m : _motors) sum += m->jointDqState();
    return _share() * sum;
}
double Joint::getJointDDq() const {
    double sum = 0.0;
    for (const Motor *m : _motors) sum += m->jointDDqState();
    return _share() * sum;
}
double Joint::getJointTau() const {
    // Two motors both carry the joint: their torques add.
    double sum = 0.0;
    for (const Motor *m : _motors) sum += m->jointTauState();
    return sum;
}

void Joint::getMotorQ(std::vector<double> &q) const {
    for (const Motor *m : _motors) m->getMotorQ(q);
}
void Joint::getMotorDq(std::vector<double> &dq) const {
    for (const Motor *m : _motors) m->getMotorDq(dq);
}
void Joint::getMotorDDq(std::vector<double> &ddq) const {
    for (const Motor *m : _motors) m->getMotorDDq(ddq);
}
void Joint::getMotorTau(std::vector<double> &tau) const {
    for (const Motor *m : _motors) m->getMotorTau(tau);
}
void Joint::getCmd(std::vector<MOTOR_send> &sendVec) {
    for (Motor *m : _motors) m->getCmd(sendVec);
}
void Joint::setState(std::vector<MOTOR_recv> &recvVec) {
    for (Motor *m : _motors) m->setState(recvVec);
}

// Affects later setJointQ() calls only; a target already stored in the motors keeps the old values
// until it is set again.
void Joint::setCaliBias(double offset, const std::vector<double> &motorQBias) {
    _caliOffset = offset;
    for (Motor *m : _motors) m->setQBias(motorQBias);
}

Jointw6::Jointw6(int id, double direction) : Jointw6(id, id, direction) {}

// The id goes into the motor's command, while the index picks its slot in the command, reply and
// bias vectors.
Jointw6::Jointw6(int id, int index, double direction) : Joint(SINGLE_MOTOR) {
    _motors.push_back(new Motorw6(id, index, SINGLE_MOTOR, direction));
    _motorNum = 1;
}

Jointw6::Jointw6(int id1, int id2, double direction1, double direction2)
    : Jointw6(id1, id2, id1, id2, direction1, direction2) {}

Jointw6::Jointw6(int id1, int id2, int index1, int index2, double direction1, double direction2)
    : Joint(DOUBLE_MOTOR) {
    _motors.push_back(new Motorw6(id1, index1, DOUBLE_MOTOR, direction1));
    _motors.push_back(new Motorw6(id2, index2, DOUBLE_MOTOR, direction2));
    _motorNum = 2;
}

JointWolfCrest::JointWolfCrest(int id, double direction) : JointWolfCrest(id, id, direction) {}

JointWolfCrest::JointWolfCrest(int id, int index, double direction) : Joint(SINGLE_MOTOR) {
    _motors.push_back(new MotorRv4(id, index, SINGLE_MOTOR, direction));
    _motorNum = 1;
}
