#ifndef W6_SIM_ARM_H
#define W6_SIM_ARM_H

// A stand-in for the arm's simulation: a rigid-body model of the six links,
// built from the arm's link table with Bullet's multibody dynamics (so it
// shares no code with the controller's own model), under gravity, plus the
// gripper as one damped joint. Each of the seven joints applies the motor
// law of its last command:
//     tau_motor = tau + Kp (q* - q) + Kd (dq* - dq).
// No ROS here: SimArmNode puts it on topics.

#include <array>
#include <memory>

namespace w6standin {

constexpr int kSimJointNum = 6;
constexpr int kSimControllerNum = kSimJointNum + 1;  // six joints, then the gripper

struct SimMotorCmd {
    double q = 0, dq = 0, tau = 0, kp = 0, kd = 0;
};

struct SimMotorState {
    double q = 0, dq = 0, ddq = 0, tau = 0;  // tau: the motor torque of the last step
};

struct SimArmOptions {
    std::array<double, kSimControllerNum> initialQ{};  // rad; the gripper last
    double loadMass = 0;                               // kg, a point mass at the flange
    double gravity = 9.81;                             // m/s², along -z
};

class SimArm {
public:
    static constexpr double kStep = 0.001;  // s: the simulation runs at 1 kHz

    explicit SimArm(const SimArmOptions &options = SimArmOptions());
    ~SimArm();
    SimArm(const SimArm &) = delete;
    SimArm &operator=(const SimArm &) = delete;

    // A command that is not finite is refused: the joint keeps the last one.
    // Returns false when refused.
    bool setCommand(int index, const SimMotorCmd &cmd);
    void step();  // one kStep of simulated time
    SimMotorState state(int index) const;
    double time() const { return _time; }

    // Gripper: inertia and damping of its one joint, and its stops.
    static constexpr double kGripperInertia = 0.002;  // kg·m²
    static constexpr double kGripperDamping = 1.0;    // N·m per rad/s
    static constexpr double kGripperQMin = -1.0471975511965976;
    static constexpr double kGripperQMax = 0.0;

private:
    struct Bullet;
    std::unique_ptr<Bullet> _bullet;
    std::array<SimMotorCmd, kSimControllerNum> _cmd{};
    std::array<SimMotorState, kSimControllerNum> _state{};
    double _time = 0;
};

}  // namespace w6standin

#endif  // W6_SIM_ARM_H
