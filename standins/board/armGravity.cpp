#include "armGravity.h"

#include <cmath>

namespace w6standin {

namespace {

using Vec = std::array<double, 3>;
using Mat = std::array<Vec, 3>;  // rows

constexpr double kGravity = 9.81;  // m/s², along -z of the base

struct Link {
    double mass;       // kg
    Vec com;           // in the link frame, m
    int axis;          // 0 x, 1 y, 2 z of the link frame
    Vec zeroPosition;  // of the joint, base frame, zero pose, m
};

// Joints 1 to 6; link frames are parallel to the base in the zero pose.
constexpr std::array<Link, kArmJoints> kLinks = {{
    {0.67332551, {2.47e-06, -0.00025198, 0.02317169}, 2, {0, 0, 0.0585}},
    {1.19132258, {-0.11012601, 0.00240029, 0.00158266}, 1, {0, 0, 0.1035}},
    {0.83940874, {0.10609208, -0.00541815, 0.03476383}, 1, {-0.35, 0, 0.1035}},
    {0.56404563, {0.04366681, 0.00364738, -0.00170192}, 1, {-0.132, 0, 0.1605}},
    {0.38938492, {0.03121533, 0, 0.00646316}, 2, {-0.062, 0, 0.1605}},
    {0.28875807, {0.0241569, -0.00017355, 0.00143876}, 0, {-0.0128, 0, 0.1605}},
}};
constexpr Vec kFlangeInLastLink = {0.1, 0, 0};

Vec add(const Vec &a, const Vec &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec sub(const Vec &a, const Vec &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec apply(const Mat &r, const Vec &v) {
    Vec out{};
    for (int i = 0; i < 3; ++i) out[i] = r[i][0] * v[0] + r[i][1] * v[1] + r[i][2] * v[2];
    return out;
}
Mat times(const Mat &a, const Mat &b) {
    Mat out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return out;
}
// A turn by angle about one coordinate axis.
Mat turn(int axis, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    Mat r{};
    r[axis][axis] = 1;
    r[a][a] = c;
    r[a][b] = -s;
    r[b][a] = s;
    r[b][b] = c;
    return r;
}

// Where each joint, link centre of mass and the flange are, in the base
// frame, with each joint's axis.
struct Placement {
    std::array<Vec, kArmJoints> joint, axis, com;
    Vec flange;
};

Placement place(const ArmVector &q) {
    Placement p{};
    Mat r = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (int k = 0; k < kArmJoints; ++k) {
        const Link &link = kLinks[static_cast<size_t>(k)];
        const size_t i = static_cast<size_t>(k);
        p.joint[i] = k == 0 ? link.zeroPosition
                            : add(p.joint[i - 1],
                                  apply(r, sub(link.zeroPosition, kLinks[i - 1].zeroPosition)));
        r = times(r, turn(link.axis, q[i]));
        p.axis[i] = {r[0][link.axis], r[1][link.axis], r[2][link.axis]};
        p.com[i] = add(p.joint[i], apply(r, link.com));
    }
    p.flange = add(p.joint[kArmJoints - 1], apply(r, kFlangeInLastLink));
    return p;
}

}  // namespace

double armPotentialEnergy(const ArmVector &q, double loadMass) {
    const Placement p = place(q);
    double energy = loadMass * kGravity * p.flange[2];
    for (size_t i = 0; i < kLinks.size(); ++i) energy += kLinks[i].mass * kGravity * p.com[i][2];
    return energy;
}

ArmVector armGravityTorques(const ArmVector &q, double loadMass) {
    // Joint i holds every mass beyond it: the moment about its axis of their
    // weights, sign turned.
    const Placement p = place(q);
    ArmVector tau{};
    for (size_t i = 0; i < kLinks.size(); ++i) {
        auto moment = [&](const Vec &at, double mass) {
            const Vec arm = sub(at, p.joint[i]);
            const Vec &a = p.axis[i];
            // a · (arm × (0, 0, -m g)) = -m g (a_x arm_y - a_y arm_x)
            return -mass * kGravity * (a[0] * arm[1] - a[1] * arm[0]);
        };
        double t = moment(p.flange, loadMass);
        for (size_t k = i; k < kLinks.size(); ++k) t += moment(p.com[k], kLinks[k].mass);
        tau[i] = -t;
    }
    return tau;
}

}  // namespace w6standin
