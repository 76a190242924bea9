// The smallest host of the installed library: the arm model's flange pose
// of the zero posture.
#include <cstdio>

#include "ArmDynKineModel.h"

int main() {
    W6DynKineModel model(Vec3(0.1, 0.0, 0.0), 0.0, Vec3::Zero(), Mat3::Zero());
    const HomoMat flange = model.forwardKinematics(Vec6::Zero(), 6);
    std::printf("flange x y z: %.4f %.4f %.4f\n", flange(0, 3), flange(1, 3), flange(2, 3));
    return 0;
}
