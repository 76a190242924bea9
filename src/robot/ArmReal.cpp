/*
 * Drives a set of joints over one IOPort and brings them to a calibrated, limp start. Setters and
 * getters pass joint values to the Joint objects, which hold them until armComm() collects all
 * commands, exchanges them with the motors and hands the replies back. A command therefore takes
 * effect, and a reading changes, only with the next armComm(). Calibration has to precede position
 * commands, because the motor bias and joint offset are worked into a target at the moment it is
 * set.
 */
#include "ArmReal.h"

#include <unistd.h>

#include <iostream>
#include <string>

#include "diagnostics.h"

namespace {

constexpr useconds_t kWaitPauseUs = 5000;

// Used for commands, where the vector must match the joint count exactly; the getters accept a
// longer vector and leave its extra entries alone.
void checkExact(const std::vector<double> &v, int n, const char *name) {
    if (static_cast<int>(v.size()) != n) {
        exitWithError(std::string("[ERROR] The size of ") + name + " is error, which is " +
                      std::to_string(v.size()));
    }
}

void checkAtLeast(const std::vector<double> &v, int n, const char *name) {
    if (static_cast<int>(v.size()) < n) {
        exitWithError(std::string("[ERROR] The size of ") + name + " is error");
    }
}

}  // namespace

// The joint slots start out null. A derived constructor has to fill each of them before it calls a
// setter, a getter or armComm(), since these dereference the pointers unchecked.
ArmReal::ArmReal(int jointNum, int motorNum, IOPort *ioPort)
    : _motorNum(motorNum),
      _jointNum(jointNum),
      _joints(static_cast<size_t>(jointNum), nullptr),
      _jointCaliQ(static_cast<size_t>(jointNum), 0.0),
      _motorQBias(static_cast<size_t>(motorNum), 0.0),
      _sendVec(static_cast<size_t>(motorNum)),
      _recvVec(static_cast<size_t>(motorNum)),
      _ioPort(ioPort) {}

// The joints are owned here; a slot that was never filled is null, which delete accepts.
ArmReal::~ArmReal() {
    for (Joint *j : _joints) {
        delete j;
    }
}

void ArmReal::setJointKp(const std::vector<double> &kp) {
    checkExact(kp, _jointNum, "jointKp");
    for (int i = 0; i < _jointNum; ++i) _joints[i]->setJointKp(kp[i]);
}
void ArmReal::setJointKd(const std::vector<double> &kd) {
    checkExact(kd, _jointNum, "jointKd");
    for (int i = 0; i < _jointNum; ++i) _joints[i]->setJointKd(kd[i]);
}
void ArmReal::setJointQ(const std::vector<double> &q) {
    checkExact(q, _jointNum, "jointQ");
    for (int i = 0; i < _jointNum; ++i) _joints[i]->setJointQ(q[i]);
}
void ArmReal::setJointDq(const std::vector<double> &dq) {
    checkExact(dq, _jointNum, "jointDq");
    for (int i = 0; i < _jointNum; ++i) _joints[i]->setJointDq(dq[i]);
}
void ArmReal::setJointTau(const std::vector<double> &tau) {
    checkExact(tau, _jointNum, "jointTau");
    for (int i = 0; i < _jointNum; ++i) _joints[i]->setJointTau(tau[i]);
}

void ArmReal::getJointQ(std::vector<double> &q) const {
    checkAtLeast(q, _jointNum, "jointQState");
    for (int i = 0; i < _jointNum; ++i) q[i] = _joints[i]->getJointQ();
}
void ArmReal::getJointDq(std::vector<double> &dq) const {
    checkAtLeast(dq, _jointNum, "jointDqState");
    for (int i = 0; i < _jointNum; ++i) dq[i] = _joints[i]->getJointDq();
}
void ArmReal::getJointDDq(std::vector<double> &ddq) const {
    checkAtLeast(ddq, _jointNum, "jointDDqState");
    for (int i = 0; i < _jointNum; ++i) ddq[i] = _joints[i]->getJointDDq();
}
void ArmReal::getJointTau(std::vector<double> &tau) const {
    checkAtLeast(tau, _jointNum, "jointTauState");
    for (int i = 0; i < _jointNum; ++i) tau[i] = _joints[i]->getJointTau();
}

// Sized by motors, not joints: a joint with two motors supplies two entries, each motor writing
// its own.
void ArmReal::getMotorQ(std::vector<double> &q) const {
    checkAtLeast(q, _motorNum, "getMotorQ");
    for (const Joint *j : _joints) j->getMotorQ(q);
}
void ArmReal::getMotorDq(std::vector<double> &dq) const {
    checkAtLeast(dq, _motorNum, "getMotorDq");
    for (const Joint *j : _joints) j->getMotorDq(dq);
}
void ArmReal::getMotorTau(std::vector<double> &tau) const {
    checkAtLeast(tau, _motorNum, "getMotorTau");
    for (const Joint *j : _joints) j->getMotorTau(tau);
}

void ArmReal::_getCmd(std::vector<MOTOR_send> &sendVec) {
    for (Joint *j : _joints) j->getCmd(sendVec);
}
void ArmReal::_setState(std::vector<MOTOR_recv> &recvVec) {
    for (Joint *j : _joints) j->setState(recvVec);
}
void ArmReal::_getMotorQBias() {
    for (const Joint *j : _joints) j->getMotorQ(_motorQBias);
}
void ArmReal::_setCaliBias() {
    for (int i = 0; i < _jointNum; ++i) _joints[i]->setCaliBias(_jointCaliQ[i], _motorQBias);
}

// One full exchange. The result tells whether it succeeded, and _setState() runs in either case,
// so check the result before relying on the joint states.
bool ArmReal::armComm() {
    _getCmd(_sendVec);
    _connected = _ioPort->sendRecv(_sendVec, _recvVec);
    _setState(_recvVec);
    return _connected;
}

// Blocks without a time limit, repeating the exchange and printing the line after each failure.
void ArmReal::_commUntilConnected(const char *waitLine) {
    while (!armComm()) {
        std::cout << waitLine << std::endl;
        usleep(kWaitPauseUs);
    }
}

// Takes the arm's present pose as the reference: the angles the motors report now become their
// biases, so each joint then reads its _jointCaliQ value. The arm must already stand in that pose
// when this is called.
void ArmReal::armCalibration() {
    const std::vector<double> zeros(static_cast<size_t>(_jointNum), 0.0);
    // With gains and torque at zero, the commands sent while waiting ask the motors for no effort.
    setJointKp(zeros);
    setJointKd(zeros);
    setJointTau(zeros);
    _commUntilConnected("[WAIT] ArmReal::armCalibration(), Waiting for connection to all motors");

    // Needs the successful exchange above, which supplied the motor angles.
    _getMotorQBias();
    std::cout << "motor init angle: " << std::endl;
    for (double bias : _motorQBias) {
        std::cout << bias << ", ";
    }
    std::cout << std::endl;
    _setCaliBias();
    _init();
}

// Calibrates with known biases instead of measured ones, so the arm's present pose does not
// matter.
void ArmReal::armCalibration(const std::vector<double> &motorQBias) {
    // Every motor reads its bias at its index: a shorter vector would be read past its end.
    checkAtLeast(motorQBias, _motorNum, "motorQBias");
    _motorQBias = motorQBias;
    _setCaliBias();
    _init();
}

// Must follow _setCaliBias(), as setJointQ() uses the new offset and bias. The zero position
// target does not pull the arm, because Kp is zero too; the Kd of 1.0 leaves only damping.
void ArmReal::_init() {
    const std::vector<double> zeros(static_cast<size_t>(_jointNum), 0.0);
    setJointQ(zeros);
    setJointDq(zeros);
    setJointTau(zeros);
    setJointKp(zeros);
    setJointKd(std::vector<double>(static_cast<size_t>(_jointNum), 1.0));
    _commUntilConnected("[WAIT] ArmReal::_init(), Waiting for connection to all motors");
}

w6Real::w6Real(IOPort *ioPort) : ArmReal(JOINT_NUM, MOTOR_NUM, ioPort) {
    _joints[0] = new Jointw6(0, 0, 1.0);
    // Two motors turn this joint, mounted in opposite directions. From here on the motor index is
    // one ahead of the joint index.
    _joints[1] = new Jointw6(1, 2, 1, 2, -1.0, 1.0);
    _joints[2] = new Jointw6(3, 3, -1.0);
    _joints[3] = new Jointw6(4, 4, 1.0);
    _joints[4] = new Jointw6(5, 5, 1.0);
    _joints[5] = new Jointw6(6, 6, 1.0);
    _joints[ARM_GRIPPER_INDEX] = new Jointw6(7, 7, 1.0);  // the gripper
    // Joint angles of the calibration pose, in joint order; only the fourth differs from zero.
    _jointCaliQ = {0.0, 0.0, 0.0, JOINT4_CALIBRATION_ANGLE, 0.0, 0.0, 0.0};
    // Comes last because it uses every joint, and returns only after all motors have answered.
    armCalibration();
}
