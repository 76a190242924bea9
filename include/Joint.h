#ifndef W6_JOINT_H
#define W6_JOINT_H

#include <vector>

#include "Motor.h"

// One joint on one motor, or on two motors that share it (each takes half of
// the gains and the torque; the joint reads their mean angle and summed torque).
class Joint {
public:
    virtual ~Joint();
    Joint(const Joint &) = delete;
    Joint &operator=(const Joint &) = delete;

    void setJointKp(double kp);
    void setJointKd(double kd);
    void setJointTau(double tau);
    void setJointQ(double q);
    void setJointDq(double dq);

    double getJointQ() const;
    double getJointDq() const;
    double getJointDDq() const;
    double getJointTau() const;

    void getMotorQ(std::vector<double> &q) const;
    void getMotorDq(std::vector<double> &dq) const;
    void getMotorDDq(std::vector<double> &ddq) const;
    void getMotorTau(std::vector<double> &tau) const;
    void getCmd(std::vector<MOTOR_send> &sendVec);
    void setState(std::vector<MOTOR_recv> &recvVec);

    void setCaliBias(double offset, const std::vector<double> &motorQBias);

    const std::vector<Motor *> &motors() const { return _motors; }

protected:
    explicit Joint(MotorMountType mountType);
    // Share of a gain or torque each motor takes.
    double _share() const { return _mountType == SINGLE_MOTOR ? 1.0 : 0.5; }

    MotorMountType _mountType;
    int _motorNum = 0;
    double _caliOffset = 0.0;      // joint angle of the calibration pose
    std::vector<Motor *> _motors;  // owned
};

class Jointw6 : public Joint {
public:
    Jointw6(int id, double direction);
    Jointw6(int id, int index, double direction);
    Jointw6(int id1, int id2, double direction1, double direction2);
    Jointw6(int id1, int id2, int index1, int index2, double direction1, double direction2);
};

class JointWolfCrest : public Joint {
public:
    JointWolfCrest(int id, double direction);
    JointWolfCrest(int id, int index, double direction);
};

#endif  // W6_JOINT_H
