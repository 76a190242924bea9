// The solver against an exhaustive oracle: every active set of a small problem
// is solved as an equality-constrained KKT system, and the feasible point with
// non-negative multipliers of the smallest cost is the optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "QuadProg.h"

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// Slack for rounding, used both when the oracle accepts a point and when the solver's answer is
// compared with it.
constexpr double kTol = 1e-9;
// The solver returns this cost for an infeasible problem; it is also the starting cost that any
// accepted candidate beats.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Minimise 1/2 x^T G x + g0^T x subject to CE^T x + ce0 = 0 and CI^T x + ci0 >= 0. Constraints are
// stored by column, so CE and CI have as many rows as x has entries. For example, x0 <= 0.5 is the
// column -e_0 with offset 0.5, read as -x0 + 0.5 >= 0.
struct Problem {
    MatrixXd G;
    VectorXd g0;
    MatrixXd CE;
    VectorXd ce0;
    MatrixXd CI;
    VectorXd ci0;
};

// While found is false the cost stays infinite and x is empty, so a comparison by cost alone picks
// the first valid candidate.
struct Answer {
    bool found = false;
    VectorXd x;
    double cost = kInf;
};

double costOf(const Problem &pb, const VectorXd &x) { return 0.5 * x.dot(pb.G * x) + pb.g0.dot(x); }

// Takes the problem by value because the solver overwrites G with its Cholesky factor; the
// caller's copy stays intact for the oracle and the cost check.
double solve(Problem pb, VectorXd &x) {
    return w6qp::solve_quadprog(pb.G, pb.g0, pb.CE, pb.ce0, pb.CI, pb.ci0, x);
}

// Minimum of the problem with the equalities and the inequality columns
// `active` held as equalities; accepted only if every inequality holds and
// the multipliers of the active inequalities are non-negative.
bool kktPoint(const Problem &pb, const std::vector<int> &active, Answer &out) {
    const int n = static_cast<int>(pb.G.rows());
    const int p = static_cast<int>(pb.CE.cols());
    const int a = static_cast<int>(active.size());
    // The unknowns are x, then the p equality multipliers, then the a active inequality
    // multipliers. The first n rows state G x - CE u - CI_active v = -g0, and the rows below put x
    // on each held constraint. The minus signs make a valid inequality multiplier come out
    // non-negative.
    MatrixXd M = MatrixXd::Zero(n + p + a, n + p + a);
    VectorXd rhs = VectorXd::Zero(n + p + a);
    M.topLeftCorner(n, n) = pb.G;
    rhs.head(n) = -pb.g0;
    for (int k = 0; k < p; ++k) {
        M.block(0, n + k, n, 1) = -pb.CE.col(k);
        M.block(n + k, 0, 1, n) = pb.CE.col(k).transpose();
        rhs[n + k] = -pb.ce0[k];
    }
    for (int k = 0; k < a; ++k) {
        M.block(0, n + p + k, n, 1) = -pb.CI.col(active[k]);
        M.block(n + p + k, 0, 1, n) = pb.CI.col(active[k]).transpose();
        rhs[n + p + k] = -pb.ci0[active[k]];
    }
    // Linearly dependent held columns make the system singular, for instance more than n of them.
    // Such a set can be skipped, since the optimum is also reached from an independent subset.
    Eigen::FullPivLU<MatrixXd> lu(M);
    if (!lu.isInvertible()) return false;
    const VectorXd sol = lu.solve(rhs);
    const VectorXd x = sol.head(n);
    // Only the inequality multipliers are checked; those of the equalities may take either sign.
    for (int k = 0; k < a; ++k)
        if (sol[n + p + k] < -kTol) return false;
    // Tests all inequality columns, not just the active ones, because the point may have left the
    // feasible region through a column not held.
    if (pb.CI.cols() > 0 && ((pb.CI.transpose() * x + pb.ci0).array() < -kTol).any()) return false;
    out.found = true;
    out.x = x;
    out.cost = costOf(pb, x);
    return true;
}

// Exhaustive oracle over a problem whose inequalities are, per variable, one
// lower and one upper bound column (lower[i], upper[i]; -1 for none) plus a few
// general columns: 3^(bounded variables) x 2^(general columns) active sets.
Answer oracle(const Problem &pb, const std::vector<int> &lower, const std::vector<int> &upper,
              const std::vector<int> &general) {
    const int nb = static_cast<int>(lower.size());
    int combos = 1;
    // Three states per variable: six variables give 729 combinations, and three general columns
    // raise that to 5832 active sets.
    for (int i = 0; i < nb; ++i) combos *= 3;
    Answer best;
    std::vector<int> active;
    for (int code = 0; code < combos; ++code) {
        for (int mask = 0; mask < (1 << general.size()); ++mask) {
            active.clear();
            int c = code;
            bool usable = true;
            // Digit i of code in base 3 is the state of variable i: 0 free, 1 on its lower bound,
            // 2 on its upper. Code 5 = 2 + 1 * 3 holds variable 0 at its upper and variable 1 at
            // its lower bound. Both bounds of one variable are never held together.
            for (int i = 0; i < nb; ++i, c /= 3) {
                const int state = c % 3;
                // -2 marks a free variable and -1 a bound that does not exist. A set asking for a
                // missing bound is dropped, as it would only repeat the free case.
                const int col = state == 1 ? lower[i] : state == 2 ? upper[i] : -2;
                if (col == -1) usable = false;
                if (col >= 0) active.push_back(col);
            }
            if (!usable) continue;
            for (std::size_t g = 0; g < general.size(); ++g)
                if (mask & (1 << g)) active.push_back(general[g]);
            Answer candidate;
            // kktPoint fills the candidate only when it accepts the point, and the strict
            // comparison keeps the first of equal costs.
            if (kktPoint(pb, active, candidate) && candidate.cost < best.cost) best = candidate;
        }
    }
    return best;
}

// A^T A has no negative eigenvalue, so adding conditioning times the identity lifts the smallest
// to at least that value, 0.1 by default. This keeps G clear of the solver's rejection of matrices
// that are not positive definite.
MatrixXd randomPositiveDefinite(std::mt19937 &rng, int n, double conditioning = 0.1) {
    std::normal_distribution<double> normal(0.0, 1.0);
    MatrixXd A(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) A(i, j) = normal(rng);
    MatrixXd G = A.transpose() * A + conditioning * MatrixXd::Identity(n, n);
    // Averaging with the transpose makes both halves equal bit for bit; the solver refuses an
    // asymmetric G.
    return 0.5 * (G + G.transpose());
}

// The distribution is new in each call, so no value cached from an earlier pair carries over and
// the result depends on the generator's state alone.
VectorXd randomVector(std::mt19937 &rng, int n, double scale) {
    std::normal_distribution<double> normal(0.0, scale);
    VectorXd v(n);
    for (int i = 0; i < n; ++i) v[i] = normal(rng);
    return v;
}

// Bounds lo <= x <= hi as columns +e_i (ci0 = -lo) and -e_i (ci0 = hi), i = 0..n-1 and n..2n-1.
Problem boundProblem(const MatrixXd &G, const VectorXd &g0, const VectorXd &lo,
                     const VectorXd &hi) {
    const int n = static_cast<int>(G.rows());
    // Without equalities CE still has n rows and zero columns, because the solver checks row
    // counts even for an empty block.
    Problem pb{G, g0, MatrixXd(n, 0), VectorXd(0), MatrixXd::Zero(n, 2 * n), VectorXd(2 * n)};
    for (int i = 0; i < n; ++i) {
        pb.CI(i, i) = 1.0;
        pb.ci0[i] = -lo[i];
        pb.CI(i, n + i) = -1.0;
        pb.ci0[n + i] = hi[i];
    }
    return pb;
}

// Must follow the column order of boundProblem: lower bounds first, upper bounds n columns later.
// For n = 6, variable 2 has columns 2 and 8.
void boundColumns(int n, std::vector<int> &lower, std::vector<int> &upper) {
    lower.resize(n);
    upper.resize(n);
    for (int i = 0; i < n; ++i) {
        lower[i] = i;
        upper[i] = n + i;
    }
}

// Counts variables, not columns, so a variable pinned between equal bounds counts once.
int activeBounds(const VectorXd &x, const VectorXd &lo, const VectorXd &hi) {
    int count = 0;
    for (Eigen::Index i = 0; i < x.size(); ++i)
        if (std::fabs(x[i] - lo[i]) < 1e-9 || std::fabs(x[i] - hi[i]) < 1e-9) ++count;
    return count;
}

// The cost tolerance grows with the cost once that exceeds 1: a cost of -250 allows 2.5e-7. A
// failed assertion here leaves only this helper, and the caller's loop goes on to the next case.
void expectMatches(const Answer &expected, const VectorXd &x, double cost, const char *what,
                   int caseNo) {
    ASSERT_TRUE(expected.found) << what << " case " << caseNo;
    EXPECT_LE((x - expected.x).lpNorm<Eigen::Infinity>(), kTol)
        << what << " case " << caseNo << "\n"
        << x.transpose() << "\n"
        << expected.x.transpose();
    EXPECT_NEAR(cost, expected.cost, kTol * std::fmax(1.0, std::fabs(expected.cost)))
        << what << " case " << caseNo;
}

TEST(QuadProgBounds, MatchesExhaustiveOracleOnRandomBoxes) {
    std::mt19937 rng(20270101);
    std::uniform_real_distribution<double> width(0.05, 2.0);
    std::vector<int> lower, upper;
    boundColumns(6, lower, upper);
    std::vector<int> histogram(7, 0);
    for (int c = 0; c < 300; ++c) {
        const MatrixXd G = randomPositiveDefinite(rng, 6);
        // Every third case has a weak linear term, which tends to leave the minimum inside the
        // box; the strong ones push it onto the bounds.
        const VectorXd g0 = randomVector(rng, 6, c % 3 == 0 ? 0.3 : 4.0);
        VectorXd lo(6), hi(6);
        for (int i = 0; i < 6; ++i) {
            // Lower bounds are negative and upper bounds positive, so x = 0 is always feasible and
            // the oracle must find an answer.
            lo[i] = -width(rng);
            hi[i] = width(rng);
        }
        const Problem pb = boundProblem(G, g0, lo, hi);
        VectorXd x;
        const double cost = solve(pb, x);
        expectMatches(oracle(pb, lower, upper, {}), x, cost, "box", c);
        ++histogram[static_cast<std::size_t>(activeBounds(x, lo, hi))];
    }
    // The cases must reach the interior, a few bounds and many bounds.
    EXPECT_GT(histogram[0], 5);
    // If the generator settings change and a range dries up, these counts fail instead of letting
    // the comparison lose its coverage.
    EXPECT_GT(histogram[1] + histogram[2] + histogram[3], 30);
    EXPECT_GT(histogram[4] + histogram[5] + histogram[6], 10);
}

TEST(QuadProgBounds, FeasibleUnconstrainedMinimumIsReturnedUnchanged) {
    std::mt19937 rng(7);
    for (int c = 0; c < 20; ++c) {
        const MatrixXd G = randomPositiveDefinite(rng, 6);
        const VectorXd g0 = randomVector(rng, 6, 1.0);
        const VectorXd xStar = -G.ldlt().solve(g0);
        const VectorXd margin = VectorXd::Constant(6, 0.5);
        // The box reaches 0.5 to each side of the unconstrained minimum, so no bound is active and
        // the answer must be xStar itself.
        const Problem pb = boundProblem(G, g0, xStar - margin, xStar + margin);
        VectorXd x;
        const double cost = solve(pb, x);
        EXPECT_LE((x - xStar).lpNorm<Eigen::Infinity>(), 1e-11) << c;
        // Putting x = -G^-1 g0 into the cost leaves -1/2 g0^T G^-1 g0.
        EXPECT_NEAR(cost, -0.5 * g0.dot(G.ldlt().solve(g0)),
                    1e-11 * std::fmax(1.0, std::fabs(cost)))
            << c;
    }
}

TEST(QuadProgBounds, DiagonalProblemIsTheClampedMinimum) {
    // With G diagonal the variables separate: the optimum is the unconstrained one clamped.
    struct Case {
        double g, g0, lo, hi, expected;
    };
    // The unconstrained minimum of a row is -g0 / g. The first row gives 4 / 2 = 2, which its
    // upper bound cuts to 1.
    const Case cases[] = {
        {2.0, -4.0, -1.0, 1.0, 1.0},    // minimum 2 above the upper bound
        {1.0, 3.0, -1.0, 1.0, -1.0},    // minimum -3 below the lower bound
        {4.0, -2.0, -1.0, 1.0, 0.5},    // inside
        {1.0, -1.0, -1.0, 1.0, 1.0},    // exactly on the upper bound
        {1.0, 0.0, 0.25, 0.25, 0.25},   // pinned: lower equals upper
        {3.0, -6.0, -2.0, -0.5, -0.5},  // minimum 2, interval below zero
    };
    MatrixXd G = MatrixXd::Zero(6, 6);
    VectorXd g0(6), lo(6), hi(6), expected(6);
    for (int i = 0; i < 6; ++i) {
        G(i, i) = cases[i].g;
        g0[i] = cases[i].g0;
        lo[i] = cases[i].lo;
        hi[i] = cases[i].hi;
        expected[i] = cases[i].expected;
    }
    const Problem pb = boundProblem(G, g0, lo, hi);
    VectorXd x;
    const double cost = solve(pb, x);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(x[i], expected[i], 1e-12) << "variable " << i;
    EXPECT_NEAR(cost, costOf(pb, expected), 1e-12);
}

// The joint-speed problem of the arm: position limits after one period dt and
// speed bounds, 24 columns; the oracle takes the tighter of each pair.
TEST(QuadProgBounds, JointSpeedProblemMatchesOracle) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const double dt = 0.002;
    const double vmax = M_PI;
    int onLimit = 0;
    for (int c = 0; c < 150; ++c) {
        MatrixXd Jac(6, 6);
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) Jac(i, j) = 2.0 * uniform(rng) - 1.0;
        const VectorXd twist = randomVector(rng, 6, c % 2 ? 0.5 : 5.0);
        // G and g0 come from expanding |Jac x - twist|^2. The constant twist^T twist is left out,
        // so the cost can be negative while the minimiser is the same.
        MatrixXd G = 2.0 * Jac.transpose() * Jac;
        G = 0.5 * (G + G.transpose());
        const VectorXd g0 = -2.0 * Jac.transpose() * twist;
        VectorXd qMin = VectorXd::Constant(6, -2.0), qMax = VectorXd::Constant(6, 2.0), qPast(6),
                 lo(6), hi(6);
        for (int i = 0; i < 6; ++i) {
            // Some joints on or beside a limit, so that the position columns bind.
            const double r = uniform(rng);
            // About 15% of the joints start on the upper limit, 15% on the lower and 10% half a
            // full-speed step below the upper. In that last case the position column allows 0.5 *
            // vmax, about 1.57 rad/s, and is tighter than the speed bound of 3.14.
            qPast[i] = r < 0.15  ? qMax[i]
                       : r < 0.3 ? qMin[i]
                       : r < 0.4 ? qMax[i] - 0.5 * dt * vmax
                                 : 3.8 * uniform(rng) - 1.9;
            // Joint 0 gets a much lower speed bound in every fifth case, so that the bounds are
            // not all alike.
            const double bound = (c % 5 == 0 && i == 0) ? 0.1 * vmax : vmax;
            lo[i] = -bound;
            hi[i] = bound;
        }
        // Four blocks of six columns: position above qMin, position below qMax, speed above lo,
        // speed below hi. The position rows read qPast + dt * x against the limit.
        Problem pb{G, g0, MatrixXd(6, 0), VectorXd(0), MatrixXd::Zero(6, 24), VectorXd(24)};
        std::vector<int> lower(6), upper(6);
        for (int i = 0; i < 6; ++i) {
            pb.CI(i, i) = dt;
            pb.ci0[i] = qPast[i] - qMin[i];
            pb.CI(i, 6 + i) = -dt;
            pb.ci0[6 + i] = qMax[i] - qPast[i];
            pb.CI(i, 12 + i) = 1.0;
            pb.ci0[12 + i] = -lo[i];
            pb.CI(i, 18 + i) = -1.0;
            pb.ci0[18 + i] = hi[i];
            // Dividing the distance to the limit by dt turns it into a speed that can be compared
            // with the speed bound. The oracle then needs one column per side, 3^6 sets, while
            // kktPoint still checks feasibility against all 24 columns.
            lower[i] = (qMin[i] - qPast[i]) / dt > lo[i] ? i : 12 + i;
            upper[i] = (qMax[i] - qPast[i]) / dt < hi[i] ? 6 + i : 18 + i;
        }
        VectorXd x;
        const double cost = solve(pb, x);
        expectMatches(oracle(pb, lower, upper, {}), x, cost, "joint speed", c);
        for (int i = 0; i < 6; ++i) {
            EXPECT_LE(std::fabs(x[i]), hi[i] + 1e-12);
            // Exact comparison works here because qPast was assigned from qMax itself. A joint on
            // its limit may stay or move back, but not further out.
            if (qPast[i] == qMax[i]) {
                EXPECT_LE(x[i], 1e-12);
                ++onLimit;
            }
            if (qPast[i] == qMin[i]) {
                EXPECT_GE(x[i], -1e-12);
            }
        }
    }
    // Makes sure enough joints really started on their upper limit for the check above to mean
    // something.
    EXPECT_GT(onLimit, 50);
}

// Redundant and degenerate columns must not change the answer of the plain box.
TEST(QuadProgBounds, RedundantColumnsLeaveTheOptimumAlone) {
    struct Extra {
        const char *name;
        bool scaledCopies;  // add each bound again, scaled by 2 (same half-space)
        bool exactCopies;   // add each bound again unchanged
        bool zeroColumn;    // add 0^T x + 1 >= 0
    };
    const Extra extras[] = {{"scaled copies", true, false, false},
                            {"exact copies", false, true, false},
                            {"zero column", false, false, true},
                            {"all of them", true, true, true}};
    std::mt19937 rng(31);
    std::vector<int> lower, upper;
    boundColumns(6, lower, upper);
    for (const Extra &e : extras) {
        for (int c = 0; c < 30; ++c) {
            // Both sides keep at least 0.4 from zero, so no box is empty or pinned.
            const VectorXd lo =
                -VectorXd::Constant(6, 0.4) - 0.5 * randomVector(rng, 6, 1.0).cwiseAbs();
            const VectorXd hi =
                VectorXd::Constant(6, 0.4) + 0.5 * randomVector(rng, 6, 1.0).cwiseAbs();
            const Problem box =
                boundProblem(randomPositiveDefinite(rng, 6), randomVector(rng, 6, 4.0), lo, hi);
            Problem pb = box;
            // conservativeResize keeps the columns already there but leaves the new one
            // uninitialised, so column and offset are filled in straight away.
            auto append = [&pb](const VectorXd &column, double offset) {
                const Eigen::Index m = pb.CI.cols();
                pb.CI.conservativeResize(6, m + 1);
                pb.ci0.conservativeResize(m + 1);
                pb.CI.col(m) = column;
                pb.ci0[m] = offset;
            };
            for (int k = 0; k < 12; ++k) {
                // The columns are read from box, not pb, because append resizes pb.CI while the
                // loop runs. Column and offset are doubled together: x0 + 0.4 >= 0 and 2 x0 + 0.8
                // >= 0 describe the same half-space.
                if (e.scaledCopies) append(2.0 * box.CI.col(k), 2.0 * box.ci0[k]);
                if (e.exactCopies) append(box.CI.col(k), box.ci0[k]);
            }
            if (e.zeroColumn) append(VectorXd::Zero(6), 1.0);
            VectorXd x;
            const double cost = solve(pb, x);
            // The oracle solves the plain box: the added columns change no feasible point, and
            // copies held together would make its system singular.
            expectMatches(oracle(box, lower, upper, {}), x, cost, e.name, c);
        }
    }
}

TEST(QuadProgBounds, EveryVariablePinned) {
    std::mt19937 rng(37);
    const VectorXd pin = randomVector(rng, 6, 1.0);
    // Equal lower and upper bounds leave pin as the one feasible point, with all 12 columns tight
    // on six variables. The solver has to cope with pairs of opposite columns and not call the
    // problem infeasible.
    const Problem pb =
        boundProblem(randomPositiveDefinite(rng, 6), randomVector(rng, 6, 3.0), pin, pin);
    VectorXd x;
    const double cost = solve(pb, x);
    EXPECT_LE((x - pin).lpNorm<Eigen::Infinity>(), 1e-12);
    EXPECT_NEAR(cost, costOf(pb, pin), 1e-12 * std::fmax(1.0, std::fabs(cost)));
}

TEST(QuadProgInfeasible, ViolatedZeroColumn) {
    // 0^T x - 1 >= 0 holds for no x.
    Problem pb = boundProblem(MatrixXd::Identity(6, 6), VectorXd::Ones(6),
                              VectorXd::Constant(6, -1.0), VectorXd::Constant(6, 1.0));
    pb.CI.conservativeResize(6, 13);
    pb.ci0.conservativeResize(13);
    // The box alone contains x = 0, so the infinite cost can come only from this column.
    pb.CI.col(12).setZero();
    pb.ci0[12] = -1.0;
    VectorXd x;
    EXPECT_EQ(solve(pb, x), kInf);
}

TEST(QuadProgGeneral, BoxWithGeneralInequalitiesMatchesOracle) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> width(0.3, 2.0);
    int generalActive = 0;
    for (int c = 0; c < 60; ++c) {
        const MatrixXd G = randomPositiveDefinite(rng, 6);
        const VectorXd g0 = randomVector(rng, 6, 3.0);
        VectorXd lo(6), hi(6);
        for (int i = 0; i < 6; ++i) {
            lo[i] = -width(rng);
            hi[i] = width(rng);
        }
        Problem pb = boundProblem(G, g0, lo, hi);
        const int general = 3;
        pb.CI.conservativeResize(6, 12 + general);
        pb.ci0.conservativeResize(12 + general);
        std::vector<int> generalColumns;
        for (int k = 0; k < general; ++k) {
            pb.CI.col(12 + k) = randomVector(rng, 6, 1.0);
            pb.ci0[12 + k] = 0.2 + std::fabs(randomVector(rng, 1, 0.5)[0]);  // x = 0 stays feasible
            generalColumns.push_back(12 + k);
        }
        std::vector<int> lower, upper;
        boundColumns(6, lower, upper);
        VectorXd x;
        const double cost = solve(pb, x);
        expectMatches(oracle(pb, lower, upper, generalColumns), x, cost, "general", c);
        // Slack of the general columns at the solution; a value near zero means the column is
        // active.
        const VectorXd s = pb.CI.rightCols(general).transpose() * x + pb.ci0.tail(general);
        generalActive += static_cast<int>((s.array().abs() < 1e-9).count());
    }
    // Without active general columns the test would only repeat the plain box.
    EXPECT_GT(generalActive, 20);
}

TEST(QuadProgEquality, KnownAnswers) {
    // Minimise 1/2 |x|^2 with x0 + x1 + x2 = 3: x = (1, 1, 1), cost 3/2.
    Problem pb{MatrixXd::Identity(3, 3),    VectorXd::Zero(3), MatrixXd::Ones(3, 1),
               VectorXd::Constant(1, -3.0), MatrixXd(3, 0),    VectorXd(0)};
    VectorXd x;
    double cost = solve(pb, x);
    EXPECT_LE((x - VectorXd::Ones(3)).lpNorm<Eigen::Infinity>(), 1e-12);
    EXPECT_NEAR(cost, 1.5, 1e-12);

    // Adding x0 <= 0.5 moves the rest onto the other two: x = (0.5, 1.25, 1.25).
    pb.CI = MatrixXd::Zero(3, 1);
    pb.CI(0, 0) = -1.0;
    pb.ci0 = VectorXd::Constant(1, 0.5);
    cost = solve(pb, x);
    EXPECT_LE((x - Eigen::Vector3d(0.5, 1.25, 1.25)).lpNorm<Eigen::Infinity>(), 1e-12);
    // 1/2 * (0.25 + 1.5625 + 1.5625) = 1.6875, more than the 1.5 reached without the bound.
    EXPECT_NEAR(cost, 1.6875, 1e-12);

    // The same equality twice is redundant, not infeasible.
    pb.CE = MatrixXd::Ones(3, 2);
    pb.ce0 = VectorXd::Constant(2, -3.0);
    cost = solve(pb, x);
    EXPECT_NEAR(cost, 1.6875, 1e-12);

    // Two parallel equalities that disagree cannot be met.
    pb.ce0[1] = -4.0;
    EXPECT_EQ(solve(pb, x), kInf);
}

TEST(QuadProgEquality, RandomEqualitiesWithBoundsMatchOracle) {
    std::mt19937 rng(5);
    for (int c = 0; c < 40; ++c) {
        const MatrixXd G = randomPositiveDefinite(rng, 6);
        const VectorXd g0 = randomVector(rng, 6, 3.0);
        Problem pb = boundProblem(G, g0, VectorXd::Constant(6, -1.0), VectorXd::Constant(6, 1.0));
        // Equalities through a point inside the box keep the problem feasible.
        const VectorXd inside = randomVector(rng, 6, 0.2);
        pb.CE = MatrixXd(6, 2);
        pb.ce0 = VectorXd(2);
        for (int k = 0; k < 2; ++k) {
            pb.CE.col(k) = randomVector(rng, 6, 1.0);
            // The offset is chosen so that CE^T x + ce0 is zero at x = inside.
            pb.ce0[k] = -pb.CE.col(k).dot(inside);
        }
        std::vector<int> lower, upper;
        boundColumns(6, lower, upper);
        VectorXd x;
        const double cost = solve(pb, x);
        expectMatches(oracle(pb, lower, upper, {}), x, cost, "equality", c);
        // Checked separately and more tightly than the match with the oracle, since equalities
        // must hold and not merely come close to its answer.
        EXPECT_LE((pb.CE.transpose() * x + pb.ce0).lpNorm<Eigen::Infinity>(), 1e-10);
    }
}

TEST(QuadProgInfeasible, CrossedBoundsReturnInfinity) {
    std::mt19937 rng(11);
    for (int c = 0; c < 20; ++c) {
        const MatrixXd G = randomPositiveDefinite(rng, 6);
        const VectorXd g0 = randomVector(rng, 6, 1.0);
        VectorXd lo = VectorXd::Constant(6, -1.0), hi = VectorXd::Constant(6, 1.0);
        // The crossed pair, lower 0.6 above upper 0.4, moves through all six variables, so the
        // result does not hang on the position of the column.
        const int crossed = c % 6;
        lo[crossed] = 0.6;
        hi[crossed] = 0.4;
        VectorXd x;
        EXPECT_EQ(solve(boundProblem(G, g0, lo, hi), x), kInf) << c;
        // Even without a solution x must come back with the right size and finite entries.
        EXPECT_EQ(x.size(), 6);
        EXPECT_TRUE(x.allFinite());
    }
}

TEST(QuadProgInfeasible, JointBeyondItsLimitByMoreThanOneStep) {
    // Joint 0 lies 0.1 rad beyond its upper limit; at pi rad/s one period of 2 ms cannot bring it
    // back.
    const double dt = 0.002;
    Problem pb{MatrixXd::Identity(1, 1), VectorXd::Zero(1), MatrixXd(1, 0), VectorXd(0),
               MatrixXd(1, 2),           VectorXd(2)};
    pb.CI << -dt, 1.0;  // position after one period below the limit 2; speed above -pi
    // The first column reads -0.002 x - 0.1 >= 0, so x <= -50 rad/s, while the second requires x
    // >= -3.14.
    pb.ci0 << 2.0 - 2.1, M_PI;
    VectorXd x;
    EXPECT_EQ(solve(pb, x), kInf);
    ASSERT_EQ(x.size(), 1);
    EXPECT_TRUE(std::isfinite(x[0]));
}

struct BadMatrixCase {
    const char *name;
    MatrixXd G;
};

TEST(QuadProgRejects, MatricesThatAreNotPositiveDefinite) {
    MatrixXd indefinite = MatrixXd::Identity(6, 6);
    indefinite(3, 3) = -1.0;
    MatrixXd zero = MatrixXd::Zero(6, 6);
    MatrixXd rankDeficient(6, 6);
    {
        std::mt19937 rng(3);
        MatrixXd Jac = randomPositiveDefinite(rng, 6);
        // Two equal rows bring Jac down to rank 5, and Jac^T Jac with it.
        Jac.row(5) = Jac.row(4);  // a singular Jacobian
        rankDeficient = 2.0 * Jac.transpose() * Jac;
        rankDeficient = 0.5 * (rankDeficient + rankDeficient.transpose());
    }
    MatrixXd repeatedColumn = MatrixXd::Identity(6, 6);
    // Variables 0 and 1 now share the same row and column, so the leading 2 x 2 block has
    // determinant 0.
    repeatedColumn.block(0, 0, 2, 2) = MatrixXd::Ones(2, 2);
    MatrixXd withNaN = MatrixXd::Identity(6, 6);
    withNaN(4, 1) = withNaN(1, 4) = std::numeric_limits<double>::quiet_NaN();
    MatrixXd nanDiagonal = MatrixXd::Identity(6, 6);
    nanDiagonal(5, 5) = std::numeric_limits<double>::quiet_NaN();
    MatrixXd infinite = MatrixXd::Identity(6, 6);
    infinite(2, 2) = kInf;
    MatrixXd asymmetric = MatrixXd::Identity(6, 6);
    // Only one half is changed. A factorisation that reads just the lower triangle would see the
    // identity and accept it, so symmetry needs a check of its own.
    asymmetric(0, 5) = 0.5;
    const BadMatrixCase cases[] = {{"indefinite", indefinite},
                                   {"zero", zero},
                                   {"rank-deficient", rankDeficient},
                                   {"repeated column", repeatedColumn},
                                   {"NaN off the diagonal", withNaN},
                                   {"NaN on the diagonal", nanDiagonal},
                                   {"infinite", infinite},
                                   {"asymmetric", asymmetric}};
    for (const BadMatrixCase &bad : cases) {
        Problem pb = boundProblem(bad.G, VectorXd::Ones(6), VectorXd::Constant(6, -1.0),
                                  VectorXd::Constant(6, 1.0));
        // The value 7 is a marker: any write to x before the throw would show.
        VectorXd x = VectorXd::Constant(6, 7.0);
        MatrixXd G = pb.G;
        EXPECT_THROW(w6qp::solve_quadprog(G, pb.g0, pb.CE, pb.ce0, pb.CI, pb.ci0, x),
                     std::logic_error)
            << bad.name;
        // Rejected before anything is written.
        EXPECT_TRUE(G.cwiseEqual(pb.G).count() + G.array().isNaN().count() == 36) << bad.name;
        EXPECT_EQ(x, VectorXd::Constant(6, 7.0)) << bad.name;
    }
}

TEST(QuadProgRejects, MismatchedSizes) {
    const Problem good = boundProblem(MatrixXd::Identity(3, 3), VectorXd::Zero(3),
                                      VectorXd::Constant(3, -1.0), VectorXd::Constant(3, 1.0));
    // Each copy gets one size that does not fit the others, apart from bad[2], where ce0 matches
    // CE and the row count of CE is what is wrong.
    std::vector<Problem> bad(6, good);
    bad[0].G = MatrixXd::Identity(3, 2);
    bad[1].g0 = VectorXd::Zero(4);
    bad[2].CE = MatrixXd::Zero(2, 1);
    bad[2].ce0 = VectorXd::Zero(1);
    bad[3].ce0 = VectorXd::Zero(1);
    bad[4].CI = MatrixXd::Zero(4, 6);
    bad[5].ci0 = VectorXd::Zero(5);
    for (std::size_t k = 0; k < bad.size(); ++k) {
        VectorXd x;
        EXPECT_THROW(solve(bad[k], x), std::logic_error) << k;
    }
    VectorXd x;
    // The untouched problem is accepted, so the throws above come from the changed sizes. Its
    // minimum lies at the origin with cost 0.
    EXPECT_EQ(solve(good, x), 0.0);
}

TEST(QuadProgFactor, GIsOverwrittenByItsCholeskyFactor) {
    std::mt19937 rng(17);
    const MatrixXd G0 = randomPositiveDefinite(rng, 6);
    MatrixXd G = G0;
    VectorXd g0 = randomVector(rng, 6, 1.0), x;
    w6qp::solve_quadprog(G, g0, MatrixXd(6, 0), VectorXd(0), MatrixXd(6, 0), VectorXd(0), x);
    // The strict upper triangle has to be zero too, or the product below would not give G0 back.
    EXPECT_TRUE(G.isLowerTriangular());
    EXPECT_LE((G * G.transpose() - G0).lpNorm<Eigen::Infinity>(), 1e-12);
    // With no constraints the gradient G0 x + g0 vanishes at the minimum. It needs the saved G0,
    // as G now holds the factor.
    EXPECT_LE((G0 * x + g0).lpNorm<Eigen::Infinity>(), 1e-12);
}

// Fixed-size storage and a factor computed by the caller give the dynamic
// entry's answers bit for bit, with and without active bounds.
TEST(QuadProgFactor, FixedSizeAndFactoredEntriesGiveTheSameAnswer) {
    using Mat = Eigen::Matrix<double, 6, 6>;
    using Vec = Eigen::Matrix<double, 6, 1>;
    std::mt19937 rng(19);
    for (int c = 0; c < 30; ++c) {
        const Problem pb =
            boundProblem(randomPositiveDefinite(rng, 6), randomVector(rng, 6, c % 2 ? 0.3 : 6.0),
                         VectorXd::Constant(6, -1.0), VectorXd::Constant(6, 1.0));
        VectorXd expected;
        const double expectedCost = solve(pb, expected);

        Mat G = pb.G;
        const Eigen::Matrix<double, 6, 12> CI = pb.CI;
        const Eigen::Matrix<double, 12, 1> ci0 = pb.ci0;
        const Eigen::Matrix<double, 6, 0> CE;
        const Eigen::Matrix<double, 0, 1> ce0;
        const Vec g0 = pb.g0;
        // Filled with 9, outside the box, so an x that the solver left untouched could not pass.
        Vec x = Vec::Constant(9.0);
        // Compared exactly: fixed-size storage must not change a single rounding step.
        EXPECT_EQ(w6qp::solve_quadprog(G, g0, CE, ce0, CI, ci0, x), expectedCost) << c;
        EXPECT_EQ(VectorXd(x), expected) << c;

        // This factor comes from Eigen's LLT and may round differently from the solver's own, so
        // the two results below are compared within 1e-12.
        const Mat L = Eigen::LLT<Mat>(Mat(pb.G)).matrixL();
        Vec xf = Vec::Constant(9.0);
        const double cost = w6qp::solve_quadprog_factored(L, g0, CE, ce0, CI, ci0, xf);
        EXPECT_NEAR(cost, expectedCost, 1e-12 * std::fmax(1.0, std::fabs(expectedCost))) << c;
        EXPECT_LE((VectorXd(xf) - expected).lpNorm<Eigen::Infinity>(), 1e-12) << c;
    }
}

TEST(QuadProgRejects, BadFactorOrWrongSizedSolution) {
    const Problem pb = boundProblem(MatrixXd::Identity(3, 3), VectorXd::Ones(3),
                                    VectorXd::Constant(3, -1.0), VectorXd::Constant(3, 1.0));
    MatrixXd zeroPivot = MatrixXd::Identity(3, 3);
    zeroPivot(1, 1) = 0.0;
    MatrixXd nanPivot = MatrixXd::Identity(3, 3);
    nanPivot(2, 2) = std::numeric_limits<double>::quiet_NaN();
    // A zero or NaN on the diagonal of L cannot be divided by; both must be refused before x is
    // written.
    for (const MatrixXd &L : {zeroPivot, nanPivot}) {
        Eigen::Vector3d x = Eigen::Vector3d::Constant(7.0);
        EXPECT_THROW(w6qp::solve_quadprog_factored(L, pb.g0, pb.CE, pb.ce0, pb.CI, pb.ci0, x),
                     std::logic_error);
        EXPECT_EQ(x, Eigen::Vector3d::Constant(7.0));
    }
    // A fixed-size vector of two entries cannot be resized to three, unlike the empty VectorXd
    // passed elsewhere, so both entry points must throw.
    Eigen::Vector2d tooShort;
    EXPECT_THROW(w6qp::solve_quadprog_factored(MatrixXd::Identity(3, 3), pb.g0, pb.CE, pb.ce0,
                                               pb.CI, pb.ci0, tooShort),
                 std::logic_error);
    Eigen::Matrix3d G = Eigen::Matrix3d::Identity();
    EXPECT_THROW(w6qp::solve_quadprog(G, pb.g0, pb.CE, pb.ce0, pb.CI, pb.ci0, tooShort),
                 std::logic_error);
}

TEST(QuadProgWorkspace, SizesMayChangeBetweenCalls) {
    // The per-thread storage grows and is reused; alternating sizes must not mix their data.
    std::mt19937 rng(23);
    // Going from 6 down to 2 and back up means that smaller problems run in storage still holding
    // a larger one's numbers.
    const int sizes[] = {6, 2, 6, 4, 1, 6, 3};
    for (int round = 0; round < 3; ++round) {
        for (const int n : sizes) {
            const Problem pb =
                boundProblem(randomPositiveDefinite(rng, n), randomVector(rng, n, 3.0),
                             VectorXd::Constant(n, -0.5), VectorXd::Constant(n, 0.7));
            std::vector<int> lower, upper;
            boundColumns(n, lower, upper);
            VectorXd x;
            const double cost = solve(pb, x);
            expectMatches(oracle(pb, lower, upper, {}), x, cost, "size", n);
        }
    }
}

TEST(QuadProgWorkspace, ThreadsSolveIndependently) {
    std::mt19937 rng(29);
    std::vector<Problem> problems;
    std::vector<VectorXd> expected;
    for (int c = 0; c < 8; ++c) {
        problems.push_back(boundProblem(randomPositiveDefinite(rng, 6), randomVector(rng, 6, 4.0),
                                        VectorXd::Constant(6, -1.0), VectorXd::Constant(6, 1.0)));
        VectorXd x;
        // Solved one after another on this thread first, as the reference for the parallel runs.
        solve(problems.back(), x);
        expected.push_back(x);
    }
    std::vector<int> mismatches(2, 0);
    auto worker = [&](int id) {
        for (int round = 0; round < 200; ++round) {
            // The threads start three problems apart, 0 and 3, and keep that distance, so they
            // work on different data at the same round and shared storage would show as a
            // mismatch.
            const std::size_t k = static_cast<std::size_t>((round + 3 * id) % 8);
            VectorXd x;
            solve(problems[k], x);
            // Each worker writes only its own counter, and solve copies the problem, so the shared
            // vectors are only read. The total is checked after both joins.
            if ((x - expected[k]).lpNorm<Eigen::Infinity>() > 1e-14)
                ++mismatches[static_cast<std::size_t>(id)];
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    EXPECT_EQ(mismatches[0] + mismatches[1], 0);
}

}  // namespace
