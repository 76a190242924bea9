#ifndef W6_MATH_TYPES_H
#define W6_MATH_TYPES_H

#include <Eigen/Dense>

// The shared vector and matrix types of the controller: all of double.
using Vec3 = Eigen::Matrix<double, 3, 1>;
using Vec6 = Eigen::Matrix<double, 6, 1>;
using Mat3 = Eigen::Matrix<double, 3, 3>;
using Mat6 = Eigen::Matrix<double, 6, 6>;
using HomoMat = Eigen::Matrix<double, 4, 4>;
using VecX = Eigen::Matrix<double, Eigen::Dynamic, 1>;
using MatX = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic>;

// pi, written once for the whole controller.
inline constexpr double kPi = 3.141592653589793;
// Rows of a twist or a spatial force: three angular, three linear.
inline constexpr int TWIST_DIM = 6;

#endif  // W6_MATH_TYPES_H
