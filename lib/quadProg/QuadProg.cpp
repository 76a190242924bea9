// Goldfarb-Idnani dual active-set method.
//
// With G = L L^T, the method keeps J = L^-T Q and an upper triangular R such
// that J^T N = [R; 0] for the normals N of the active constraints. Then, for a
// constraint normal np and d = J^T np, the primal step direction is
// z = J2 d2 (the columns and entries past the active count) and the change of
// the active multipliers per unit step is -r with r = R^-1 d1. It starts at the
// unconstrained minimum, adds the equalities, then repeatedly adds the most
// violated inequality, dropping active inequalities whose multiplier would turn
// negative on the way.
#include "QuadProg.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace w6qp {
namespace {

// A Cholesky pivot at or below this fraction of its diagonal entry means G is
// singular to working precision: the factor would amplify rounding without bound.
constexpr double kPivotTolerance = 1e-12;
// Allowed difference between G(i, j) and G(j, i), relative to the largest diagonal entry.
constexpr double kSymmetryTolerance = 1e-10;
// A normal whose part outside the span of the active normals is below this
// fraction (squared, in the metric of G^-1) is treated as dependent on them.
constexpr double kDependenceTolerance = 1e-20;
// Residual a constraint may have and still count as met, relative to its terms.
constexpr double kFeasibilityTolerance = 1e-12;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Storage of one thread's solves; it grows with the largest problem seen and
// is never given back, so repeated solves of one size do not allocate.
struct Workspace {
    std::vector<double> L;  // n x n, row-major, lower triangle
    std::vector<double> J;  // n x n, row-major
    std::vector<double> R;  // n x n, column-major, upper triangle
    std::vector<double> d, z, r, u;
    std::vector<int>
        active;  // constraint of each active position; equalities 0..p-1, inequality j as p + j
    std::vector<unsigned char> isActive;  // per inequality
    std::vector<double> normalNorm;       // 1-norm of each inequality's normal

    void size(int n, int m) {
        const std::size_t nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
        L.resize(nn);
        J.resize(nn);
        R.resize(nn);
        d.resize(n);
        z.resize(n);
        r.resize(n);
        u.resize(n);
        active.resize(n);
        isActive.assign(static_cast<std::size_t>(m), 0);
        normalNorm.resize(static_cast<std::size_t>(m));
    }
};

Workspace &workspace() {
    thread_local Workspace w;
    return w;
}

// sqrt(a^2 + b^2) without std::hypot's cost, which guards against overflow
// that only values beyond 1e150 would reach.
double radius(double a, double b) {
    const double h = std::sqrt(a * a + b * b);
    return std::isfinite(h) && h != 0.0 ? h : std::hypot(a, b);
}

class Solver {
public:
    Solver(Workspace &w, int n) : _w(w), _n(n) {}

    double &L(int i, int j) { return _w.L[static_cast<std::size_t>(i * _n + j)]; }
    double &J(int i, int j) { return _w.J[static_cast<std::size_t>(i * _n + j)]; }
    double &R(int i, int j) { return _w.R[static_cast<std::size_t>(j * _n + i)]; }

    // d = J^T np, z = J2 d2, r = R^-1 d1; returns |d2|^2 (= z^T np) and sets dNorm2 = |d|^2.
    double step(const double *np, double &dNorm2) {
        dNorm2 = 0.0;
        for (int j = 0; j < _n; ++j) {
            double sum = 0.0;
            for (int i = 0; i < _n; ++i) sum += J(i, j) * np[i];
            _w.d[j] = sum;
            dNorm2 += sum * sum;
        }
        double d2Norm2 = 0.0;
        for (int j = _q; j < _n; ++j) d2Norm2 += _w.d[j] * _w.d[j];
        for (int i = 0; i < _n; ++i) {
            double sum = 0.0;
            for (int j = _q; j < _n; ++j) sum += J(i, j) * _w.d[j];
            _w.z[i] = sum;
        }
        for (int i = _q - 1; i >= 0; --i) {
            double sum = _w.d[i];
            for (int k = i + 1; k < _q; ++k) sum -= R(i, k) * _w.r[k];
            _w.r[i] = sum / R(i, i);
        }
        return d2Norm2;
    }

    // Rotates columns a and b of J by (c, s).
    void rotateJ(int a, int b, double c, double s) {
        for (int i = 0; i < _n; ++i) {
            const double ja = J(i, a);
            const double jb = J(i, b);
            J(i, a) = c * ja + s * jb;
            J(i, b) = -s * ja + c * jb;
        }
    }

    // Appends the constraint whose d = J^T np was computed by the last step();
    // its part outside the active span must be non-zero.
    void add(int constraint, double multiplier) {
        for (int j = _n - 1; j > _q; --j) {
            const double a = _w.d[j - 1];
            const double b = _w.d[j];
            if (b == 0.0) continue;
            const double h = radius(a, b);
            const double c = a / h;
            const double s = b / h;
            _w.d[j - 1] = h;
            _w.d[j] = 0.0;
            rotateJ(j - 1, j, c, s);
        }
        for (int i = 0; i <= _q; ++i) R(i, _q) = _w.d[i];
        _w.active[_q] = constraint;
        _w.u[_q] = multiplier;
        ++_q;
    }

    // Removes active position k and restores R to triangular form.
    void drop(int k) {
        for (int c = k; c < _q - 1; ++c) {
            for (int i = 0; i <= c + 1; ++i) R(i, c) = R(i, c + 1);
            _w.active[c] = _w.active[c + 1];
            _w.u[c] = _w.u[c + 1];
        }
        --_q;
        for (int j = k; j < _q; ++j) {
            const double a = R(j, j);
            const double b = R(j + 1, j);
            if (b == 0.0) continue;
            const double h = radius(a, b);
            const double c = a / h;
            const double s = b / h;
            for (int col = j; col < _q; ++col) {
                const double ra = R(j, col);
                const double rb = R(j + 1, col);
                R(j, col) = c * ra + s * rb;
                R(j + 1, col) = -s * ra + c * rb;
            }
            R(j + 1, j) = 0.0;
            rotateJ(j, j + 1, c, s);
        }
    }

    int q() const { return _q; }

private:
    Workspace &_w;
    int _n;
    int _q = 0;
};

using ConstMatrixRef = Eigen::Ref<const Eigen::MatrixXd>;
using ConstVectorRef = Eigen::Ref<const Eigen::VectorXd>;

void requireSize(bool ok, const char *what) {
    if (!ok) throw std::logic_error(std::string("solve_quadprog: ") + what);
}

double dot(const double *normal, const Eigen::Ref<Eigen::VectorXd> &x) {
    double sum = 0.0;
    for (Eigen::Index i = 0; i < x.size(); ++i) sum += normal[i] * x[i];
    return sum;
}

double norm1(const double *v, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += std::fabs(v[i]);
    return sum;
}

// Residual a constraint may show and still count as met: relative to the
// size of its terms, |n|_1 |x|_inf bounding the product.
double feasibilityTolerance(double offset, double normalNorm1, double xNormInf) {
    return kFeasibilityTolerance * (1.0 + std::fabs(offset) + normalNorm1 * xNormInf);
}

// The sizes of one problem with an n x n G (or L); n is returned.
int checkSizes(Eigen::Index rows, Eigen::Index cols, const ConstVectorRef &g0,
               const ConstMatrixRef &CE, const ConstVectorRef &ce0, const ConstMatrixRef &CI,
               const ConstVectorRef &ci0) {
    requireSize(cols == rows, "G is not square");
    requireSize(g0.size() == rows, "g0 does not match G");
    requireSize(CE.cols() == 0 || CE.rows() == rows, "CE does not have one row per variable");
    requireSize(ce0.size() == CE.cols(), "ce0 does not match the columns of CE");
    requireSize(CI.cols() == 0 || CI.rows() == rows, "CI does not have one row per variable");
    requireSize(ci0.size() == CI.cols(), "ci0 does not match the columns of CI");
    // Positions are int; n * n must fit.
    requireSize(rows <= 40000 && CE.cols() <= 1000000000 && CI.cols() <= 1000000000,
                "problem too large");
    return static_cast<int>(rows);
}

// Cholesky factor of G into the solver's L; G itself is not touched.
void factorise(const Eigen::Ref<Eigen::MatrixXd> &G, int n, Solver &solver) {
    double diagScale = 0.0;
    for (int i = 0; i < n; ++i)
        diagScale = std::max(diagScale, std::fabs(G(i, i)));  // NaN is caught below
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (!(std::fabs(G(i, j) - G(j, i)) <= kSymmetryTolerance * diagScale))
                throw std::logic_error("solve_quadprog: G is not symmetric");
    for (int j = 0; j < n; ++j) {
        double pivot = G(j, j);
        for (int k = 0; k < j; ++k) pivot -= solver.L(j, k) * solver.L(j, k);
        if (!(G(j, j) > 0.0) || !(pivot > kPivotTolerance * G(j, j)))
            throw std::logic_error("solve_quadprog: G is not positive definite");
        const double ljj = std::sqrt(pivot);
        solver.L(j, j) = ljj;
        for (int i = j + 1; i < n; ++i) {
            double sum = G(i, j);
            for (int k = 0; k < j; ++k) sum -= solver.L(i, k) * solver.L(j, k);
            solver.L(i, j) = sum / ljj;
        }
    }
}

// The method itself, from the factor in the solver's L.
double solveFromFactor(Workspace &w, Solver &solver, int n, const ConstVectorRef &g0,
                       const ConstMatrixRef &CE, const ConstVectorRef &ce0,
                       const ConstMatrixRef &CI, const ConstVectorRef &ci0,
                       Eigen::Ref<Eigen::VectorXd> x) {
    const int p = static_cast<int>(CE.cols());
    const int m = static_cast<int>(CI.cols());
    // J = L^-T: row c of J is column c of L^-1.
    for (int c = 0; c < n; ++c) {
        for (int i = 0; i < c; ++i) solver.J(c, i) = 0.0;
        solver.J(c, c) = 1.0 / solver.L(c, c);
        for (int i = c + 1; i < n; ++i) {
            double sum = 0.0;
            for (int k = c; k < i; ++k) sum -= solver.L(i, k) * solver.J(c, k);
            solver.J(c, i) = sum / solver.L(i, i);
        }
    }

    // Unconstrained minimum x = -J J^T g0.
    for (int j = 0; j < n; ++j) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i) sum += solver.J(i, j) * g0[i];
        w.d[j] = sum;
    }
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int j = 0; j < n; ++j) sum += solver.J(i, j) * w.d[j];
        x[i] = -sum;
    }

    auto takeStep = [&](double t) {
        for (int i = 0; i < n; ++i) x[i] += t * w.z[i];
    };
    auto shiftMultipliers = [&](double t) {
        for (int k = 0; k < solver.q(); ++k) w.u[k] -= t * w.r[k];
    };

    // Equalities: a full step onto each one in turn.
    for (int i = 0; i < p; ++i) {
        const double *np = CE.col(i).data();
        const double s = dot(np, x) + ce0[i];
        const double tolerance =
            feasibilityTolerance(ce0[i], norm1(np, n), x.lpNorm<Eigen::Infinity>());
        double dNorm2 = 0.0;
        const double zn = solver.step(np, dNorm2);
        if (!(zn > kDependenceTolerance * dNorm2)) {
            if (std::fabs(s) <= tolerance) continue;  // repeats the ones before it
            return kInfinity;
        }
        const double t = -s / zn;
        takeStep(t);
        shiftMultipliers(t);
        solver.add(i, t);
    }
    const int equalities = solver.q();

    for (int j = 0; j < m; ++j)
        w.normalNorm[static_cast<std::size_t>(j)] = norm1(CI.col(j).data(), n);

    const long maxIterations = 50L * (static_cast<long>(n) + p + m) + 50;
    long iterations = 0;
    for (;;) {
        // Most violated inequality that is not active.
        int violated = -1;
        double worst = 0.0;
        const double xNorm = x.lpNorm<Eigen::Infinity>();
        for (int j = 0; j < m; ++j) {
            if (w.isActive[static_cast<std::size_t>(j)]) continue;
            const double s = dot(CI.col(j).data(), x) + ci0[j];
            if (s < worst && s < -feasibilityTolerance(
                                     ci0[j], w.normalNorm[static_cast<std::size_t>(j)], xNorm)) {
                worst = s;
                violated = j;
            }
        }
        if (violated < 0) break;

        const double *np = CI.col(violated).data();
        double multiplier = 0.0;
        for (;;) {
            if (++iterations > maxIterations) return kInfinity;
            const double s = dot(np, x) + ci0[violated];
            double dNorm2 = 0.0;
            const double zn = solver.step(np, dNorm2);
            const bool primal = zn > kDependenceTolerance * dNorm2;

            // Partial step: the first active inequality whose multiplier reaches zero.
            double tPartial = kInfinity;
            int leaving = -1;
            for (int k = equalities; k < solver.q(); ++k) {
                if (w.r[k] > 0.0) {
                    const double ratio = w.u[k] / w.r[k];
                    if (ratio < tPartial) {
                        tPartial = ratio;
                        leaving = k;
                    }
                }
            }
            const double tFull = primal ? std::max(0.0, -s / zn) : kInfinity;
            const double t = std::min(tPartial, tFull);
            if (t == kInfinity) return kInfinity;  // no multiplier bounds the dual step

            if (primal) takeStep(t);
            shiftMultipliers(t);
            multiplier += t;
            if (primal && tFull <= tPartial) {
                w.isActive[static_cast<std::size_t>(violated)] = 1;
                solver.add(p + violated, multiplier);
                break;
            }
            w.isActive[static_cast<std::size_t>(w.active[leaving] - p)] = 0;
            solver.drop(leaving);
        }
    }

    // Cost from the factor: x^T G x = |L^T x|^2.
    double cost = 0.0;
    for (int j = 0; j < n; ++j) {
        double sum = 0.0;
        for (int i = j; i < n; ++i) sum += solver.L(i, j) * x[i];
        cost += 0.5 * sum * sum + g0[j] * x[j];
    }
    return cost;
}

}  // namespace

double solve_quadprog(Eigen::Ref<Eigen::MatrixXd> G, const ConstVectorRef &g0,
                      const ConstMatrixRef &CE, const ConstVectorRef &ce0, const ConstMatrixRef &CI,
                      const ConstVectorRef &ci0, Eigen::Ref<Eigen::VectorXd> x) {
    const int n = checkSizes(G.rows(), G.cols(), g0, CE, ce0, CI, ci0);
    requireSize(x.size() == n, "x does not have one entry per variable");
    Workspace &w = workspace();
    w.size(n, static_cast<int>(CI.cols()));
    Solver solver(w, n);
    // Into the workspace first, so that a rejected G is left as it was.
    factorise(G, n, solver);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) G(i, j) = j <= i ? solver.L(i, j) : 0.0;
    return solveFromFactor(w, solver, n, g0, CE, ce0, CI, ci0, x);
}

double solve_quadprog(Eigen::MatrixXd &G, Eigen::VectorXd &g0, const Eigen::MatrixXd &CE,
                      const Eigen::VectorXd &ce0, const Eigen::MatrixXd &CI,
                      const Eigen::VectorXd &ci0, Eigen::VectorXd &x) {
    checkSizes(G.rows(), G.cols(), g0, CE, ce0, CI, ci0);
    if (x.size() == G.rows())
        return solve_quadprog(Eigen::Ref<Eigen::MatrixXd>(G), g0, CE, ce0, CI, ci0,
                              Eigen::Ref<Eigen::VectorXd>(x));
    // Solved into new storage, so that a rejected call leaves x alone.
    Eigen::VectorXd sized(G.rows());
    const double cost = solve_quadprog(Eigen::Ref<Eigen::MatrixXd>(G), g0, CE, ce0, CI, ci0,
                                       Eigen::Ref<Eigen::VectorXd>(sized));
    x.swap(sized);
    return cost;
}

double solve_quadprog_factored(const ConstMatrixRef &L, const ConstVectorRef &g0,
                               const ConstMatrixRef &CE, const ConstVectorRef &ce0,
                               const ConstMatrixRef &CI, const ConstVectorRef &ci0,
                               Eigen::Ref<Eigen::VectorXd> x) {
    const int n = checkSizes(L.rows(), L.cols(), g0, CE, ce0, CI, ci0);
    requireSize(x.size() == n, "x does not have one entry per variable");
    for (int i = 0; i < n; ++i)
        if (!(L(i, i) > 0.0) || !std::isfinite(L(i, i)))
            throw std::logic_error("solve_quadprog: the factor's diagonal is not positive");
    Workspace &w = workspace();
    w.size(n, static_cast<int>(CI.cols()));
    Solver solver(w, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) solver.L(i, j) = L(i, j);
    return solveFromFactor(w, solver, n, g0, CE, ce0, CI, ci0, x);
}

}  // namespace w6qp
