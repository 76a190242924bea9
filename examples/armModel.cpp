// Example host: builds the arm model with a load at the flange and prints the
// flange pose and the gravity torques of one posture.
//
//   arm_model                  the zero pose
//   arm_model q1 q2 q3 q4 q5 q6  six joint angles in radians

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ArmDynKineModel.h"
#include "mathTools.h"

namespace {

// A small tool at the flange: 0.2 kg, its centre of mass at the flange, roughly
// a 3 cm sphere. The Jacobian point is the flange itself.
const Vec3 kEndPosLocal(0.1, 0.0, 0.0);
const double kLoadMass = 0.2;
const Vec3 kLoadCOM(0.0, 0.0, 0.0);
const double kLoadInertia = 0.4 * 0.2 * 0.03 * 0.03;  // kg m^2 about each axis

void printUsage(const char *program) {
    std::printf(
        "usage: %s [q1 q2 q3 q4 q5 q6]   (joint angles in rad; none: the zero pose)\n"
        "       %s --help\n",
        program, program);
}

// An argument that starts like an option and is no number.
bool looksLikeOption(const char *text) { return text[0] == '-' && text[1] == '-'; }

// A whole argument as a finite number, or false.
bool parseAngle(const char *text, double &value) {
    errno = 0;
    char *end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && errno != ERANGE && std::isfinite(value);
}

// Rounding residue such as -1e-17 prints as 0.
double shown(double v) { return std::fabs(v) < 5e-7 ? 0.0 : v; }

}  // namespace

int main(int argc, char **argv) {
    Vec6 q = Vec6::Zero();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            printUsage(argv[0]);
            return 0;
        }
        if (looksLikeOption(argv[i])) {
            std::printf("[ERROR] arm_model: unknown option '%s'\n", argv[i]);
            printUsage(argv[0]);
            return 2;
        }
    }
    if (argc != 1 && argc != 7) {
        std::printf("[ERROR] arm_model takes six joint angles or none, got %d arguments\n",
                    argc - 1);
        printUsage(argv[0]);
        return 1;
    }
    if (argc == 7) {
        for (int i = 0; i < 6; ++i) {
            if (!parseAngle(argv[i + 1], q(i))) {
                std::printf("[ERROR] joint %d: \"%s\" is not a number\n", i + 1, argv[i + 1]);
                printUsage(argv[0]);
                return 1;
            }
        }
    }

    W6DynKineModel model(kEndPosLocal, kLoadMass, kLoadCOM, kLoadInertia * Mat3::Identity());

    std::printf("joint angles (rad): ");
    for (int i = 0; i < 6; ++i) std::printf("%s%.6f", i ? " " : "", q(i));
    std::printf("\n");
    for (int i = 0; i < 6; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (q(i) < model._jointQMin[k] || q(i) > model._jointQMax[k]) {
            std::printf("[WARNING] joint %d at %.6f rad is outside [%.6f, %.6f]\n", i + 1, q(i),
                        model._jointQMin[k], model._jointQMax[k]);
        }
    }

    const HomoMat T = model.forwardKinematics(q, 6);
    std::printf("flange pose:\n");
    for (int r = 0; r < 4; ++r) {
        std::printf("  % .6f % .6f % .6f % .6f\n", shown(T(r, 0)), shown(T(r, 1)), shown(T(r, 2)),
                    shown(T(r, 3)));
    }
    const Vec6 posture = homoToPosture(T);
    std::printf("flange posture (roll pitch yaw x y z): % .6f % .6f % .6f % .6f % .6f % .6f\n",
                shown(posture(0)), shown(posture(1)), shown(posture(2)), shown(posture(3)),
                shown(posture(4)), shown(posture(5)));

    const Vec6 tau = model.invDynamics(q, Vec6::Zero(), Vec6::Zero(), Vec6::Zero());
    std::printf("gravity torques (N m): % .6f % .6f % .6f % .6f % .6f % .6f\n", shown(tau(0)),
                shown(tau(1)), shown(tau(2)), shown(tau(3)), shown(tau(4)), shown(tau(5)));
    return 0;
}
