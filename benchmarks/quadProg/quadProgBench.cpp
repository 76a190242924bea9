// One solve of the arm's joint-speed problem: six speeds, position limits
// after one period and speed bounds (24 inequality columns), G = 2 J^T J.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "QuadProg.h"
#include "heapAllocations.h"

namespace {

struct JointSpeedProblem {
    Eigen::MatrixXd G0, G, CE, CI;
    Eigen::VectorXd g0, ce0, ci0, x;

    // twistScale picks how many speed bounds end up active.
    explicit JointSpeedProblem(double twistScale) {
        std::mt19937 rng(2027);
        std::uniform_real_distribution<double> uniform(-1.0, 1.0);
        Eigen::MatrixXd J(6, 6);
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) J(i, j) = uniform(rng) + (i == j ? 2.0 : 0.0);
        Eigen::VectorXd twist(6);
        for (int i = 0; i < 6; ++i) twist[i] = twistScale * uniform(rng);
        G0 = 2.0 * J.transpose() * J;
        G0 = 0.5 * (G0 + G0.transpose());
        g0 = -2.0 * J.transpose() * twist;
        const double dt = 0.002, vmax = M_PI;
        CE = Eigen::MatrixXd(6, 0);
        ce0 = Eigen::VectorXd(0);
        CI = Eigen::MatrixXd::Zero(6, 24);
        ci0 = Eigen::VectorXd(24);
        for (int i = 0; i < 6; ++i) {
            const double qPast = 0.3 * uniform(rng);
            CI(i, i) = dt;
            ci0[i] = qPast + 2.5;
            CI(i, 6 + i) = -dt;
            ci0[6 + i] = 2.5 - qPast;
            CI(i, 12 + i) = 1.0;
            ci0[12 + i] = vmax;
            CI(i, 18 + i) = -1.0;
            ci0[18 + i] = vmax;
        }
        G = G0;
        x = Eigen::VectorXd(6);
    }
};

double maxOf(const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); }

void solveJointSpeeds(benchmark::State &state) {
    JointSpeedProblem pb(state.range(0) == 0 ? 0.5 : 40.0);
    w6qp::solve_quadprog(pb.G, pb.g0, pb.CE, pb.ce0, pb.CI, pb.ci0, pb.x);  // sizes the workspace
    const long before = heapAllocations();
    for (auto _ : state) {
        pb.G = pb.G0;  // the solver factorises G in place
        benchmark::DoNotOptimize(
            w6qp::solve_quadprog(pb.G, pb.g0, pb.CE, pb.ce0, pb.CI, pb.ci0, pb.x));
        benchmark::DoNotOptimize(pb.x.data());
    }
    if (heapAllocationsCounted())
        state.counters["allocsPerSolve"] = static_cast<double>(heapAllocations() - before) /
                                           static_cast<double>(state.iterations());
}
// 0: the unconstrained minimum is feasible; 1: a large twist saturates speed bounds.
BENCHMARK(solveJointSpeeds)
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("max", maxOf);

}  // namespace

BENCHMARK_MAIN();
