#ifndef W6_QUAD_PROG_H
#define W6_QUAD_PROG_H

#include <Eigen/Dense>

namespace quadprogpp {

// Dense strictly convex quadratic program, Goldfarb-Idnani dual active-set method:
//
//   minimise    1/2 x^T G x + g0^T x
//   subject to  CE^T x + ce0 = 0      (CE is n x p)
//               CI^T x + ci0 >= 0     (CI is n x m)
//
// Returns the optimal cost, or +infinity when the constraints cannot be met
// (x then holds the last iterate). G must be symmetric positive definite; it is
// overwritten by its Cholesky factorisation. A G that is not positive definite,
// or arguments of mismatched sizes, throw std::logic_error before anything is
// solved. Working storage is kept per thread and only grows, so repeated calls
// of one size do not allocate.
double solve_quadprog(Eigen::MatrixXd& G, Eigen::VectorXd& g0,
                      const Eigen::MatrixXd& CE, const Eigen::VectorXd& ce0,
                      const Eigen::MatrixXd& CI, const Eigen::VectorXd& ci0,
                      Eigen::VectorXd& x);

}  // namespace quadprogpp

#endif  // W6_QUAD_PROG_H
