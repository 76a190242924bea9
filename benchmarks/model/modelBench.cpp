#include <benchmark/benchmark.h>

#include <cstddef>

#include "ArmDynKineModel.h"
#include "heapAllocations.h"

namespace {

// Reports the allocations of the timed loop per iteration.
struct AllocCounter {
    explicit AllocCounter(benchmark::State &s) : state(s), start(heapAllocations()) {}
    ~AllocCounter() {
        state.counters["allocs"] =
            benchmark::Counter(static_cast<double>(heapAllocations() - start), benchmark::Counter::kAvgIterations);
    }
    benchmark::State &state;
    long start;
};

Vec6 joints(double a, double b, double c, double d, double e, double f) {
    return (Vec6() << a, b, c, d, e, f).finished();
}

// A posture in the middle of the workspace, away from every singular pose.
const Vec6 kPosture = joints(0.3, 1.2, -1.5, 0.2, 0.3, 0.4);

W6DynKineModel &model() {
    static W6DynKineModel m(Vec3(0.1, 0, 0), 0.2, Vec3::Zero(), Mat3::Zero());
    return m;
}

void BM_ForwardKinematicsFlange(benchmark::State &state) {
    W6DynKineModel &m = model();
    Vec6 q = kPosture;
    AllocCounter allocs(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(q);
        HomoMat T = m.forwardKinematics(q, 6);
        benchmark::DoNotOptimize(T);
    }
}
BENCHMARK(BM_ForwardKinematicsFlange);

void BM_InvDynamics(benchmark::State &state) {
    W6DynKineModel &m = model();
    Vec6 q = kPosture, qd = joints(0.1, -0.2, 0.3, -0.1, 0.2, 0.5), qdd = joints(1, -1, 0.5, 0.2, -0.3, 0.1);
    Vec6 endForce = Vec6::Zero();
    AllocCounter allocs(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(q);
        Vec6 tau = m.invDynamics(q, qd, qdd, endForce);
        benchmark::DoNotOptimize(tau);
    }
}
BENCHMARK(BM_InvDynamics);

void BM_InvDynamicsWithEndForce(benchmark::State &state) {
    W6DynKineModel &m = model();
    Vec6 q = kPosture, qd = joints(0.1, -0.2, 0.3, -0.1, 0.2, 0.5), qdd = joints(1, -1, 0.5, 0.2, -0.3, 0.1);
    Vec6 endForce = joints(0.1, 0.2, -0.1, 1.0, -2.0, 3.0);
    AllocCounter allocs(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(q);
        Vec6 tau = m.invDynamics(q, qd, qdd, endForce);
        benchmark::DoNotOptimize(tau);
    }
}
BENCHMARK(BM_InvDynamicsWithEndForce);

void BM_InvDerivativeKinematice(benchmark::State &state) {
    W6DynKineModel &m = model();
    Vec6 q = kPosture, twist = joints(0.1, -0.1, 0.2, 0.05, 0.02, -0.03);
    AllocCounter allocs(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(q);
        Vec6 qd = m.invDerivativeKinematice(q, twist);
        benchmark::DoNotOptimize(qd);
    }
}
BENCHMARK(BM_InvDerivativeKinematice);

void BM_InvKinematics(benchmark::State &state) {
    W6DynKineModel &m = model();
    const HomoMat T = m.forwardKinematics(kPosture, 6);
    Vec6 seed = kPosture, q = Vec6::Zero();
    AllocCounter allocs(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(seed);
        bool ok = m.invKinematics(T, seed, q, false);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(BM_InvKinematics);

void BM_SolveQP(benchmark::State &state) {
    W6DynKineModel &m = model();
    Vec6 qPast = kPosture, twist = joints(0.1, -0.1, 0.2, 0.05, 0.02, -0.03), qd;
    AllocCounter allocs(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(qPast);
        m.solveQP(twist, qPast, qd, 0.002, false, false);
        benchmark::DoNotOptimize(qd);
    }
}
BENCHMARK(BM_SolveQP);

// A twist that drives joints onto their speed bounds: the solver adds constraints.
void BM_SolveQPActiveBounds(benchmark::State &state) {
    W6DynKineModel &m = model();
    Vec6 qPast = kPosture, twist = joints(3, -2, 4, 1.5, 1.0, -2.0), qd;
    AllocCounter allocs(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(qPast);
        m.solveQP(twist, qPast, qd, 0.002, true, false);
        benchmark::DoNotOptimize(qd);
    }
}
BENCHMARK(BM_SolveQPActiveBounds);

}  // namespace

BENCHMARK_MAIN();
