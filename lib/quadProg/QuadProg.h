#ifndef W6_QUAD_PROG_H
#define W6_QUAD_PROG_H

#include <Eigen/Dense>

namespace w6qp {

// Dense strictly convex quadratic program, Goldfarb-Idnani dual active-set method:
//
//   minimise    1/2 x^T G x + g0^T x
//   subject to  CE^T x + ce0 = 0      (CE is n x p)
//               CI^T x + ci0 >= 0     (CI is n x m)
//
// Returns the optimal cost, or +infinity when the constraints cannot be met
// (x then holds the last iterate). x is resized to n.
//
// G must be symmetric positive definite; on success it is overwritten by its
// Cholesky factor L (G = L L^T, L in the lower triangle, zeros above). A G that
// is not symmetric, or whose Cholesky factorisation breaks down (a pivot not
// above 1e-12 of its diagonal entry: singular to working precision, as
// 2 J^T J is for a rank-deficient J), and arguments of mismatched sizes, throw
// std::logic_error; G and x are then left as they were. Non-finite g0 or
// constraint data give a non-finite result.
//
// Working storage is kept per thread and only grows, so repeated calls of one
// size do not allocate; calls on different threads do not share it.
double solve_quadprog(Eigen::MatrixXd &G, Eigen::VectorXd &g0, const Eigen::MatrixXd &CE,
                      const Eigen::VectorXd &ce0, const Eigen::MatrixXd &CI,
                      const Eigen::VectorXd &ci0, Eigen::VectorXd &x);

// The same for storage of any shape (fixed-size matrices included); x must
// already have n entries (std::logic_error otherwise).
double solve_quadprog(Eigen::Ref<Eigen::MatrixXd> G, const Eigen::Ref<const Eigen::VectorXd> &g0,
                      const Eigen::Ref<const Eigen::MatrixXd> &CE,
                      const Eigen::Ref<const Eigen::VectorXd> &ce0,
                      const Eigen::Ref<const Eigen::MatrixXd> &CI,
                      const Eigen::Ref<const Eigen::VectorXd> &ci0, Eigen::Ref<Eigen::VectorXd> x);

// The same for a caller that has factorised G = L L^T already: only the lower
// triangle of L is read, and its diagonal must be positive and finite
// (std::logic_error otherwise); nothing is factorised or overwritten.
double solve_quadprog_factored(const Eigen::Ref<const Eigen::MatrixXd> &L,
                               const Eigen::Ref<const Eigen::VectorXd> &g0,
                               const Eigen::Ref<const Eigen::MatrixXd> &CE,
                               const Eigen::Ref<const Eigen::VectorXd> &ce0,
                               const Eigen::Ref<const Eigen::MatrixXd> &CI,
                               const Eigen::Ref<const Eigen::VectorXd> &ci0,
                               Eigen::Ref<Eigen::VectorXd> x);

}  // namespace w6qp

#endif  // W6_QUAD_PROG_H
