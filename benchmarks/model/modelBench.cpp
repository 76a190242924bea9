/*
 * Times the arm model's dynamics, kinematics and speed solver, with the bare KDL solvers run on
 * the model's own chain for comparison, and reports heap allocations per iteration beside the
 * time. The benchmarks share one model, and those that vary the posture share one table; both are
 * built on first use. Each benchmark finishes its setup, creates an AllocCounter and then enters
 * its loop, so building solvers and tables is not charged to the result.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <random>

#include <kdl/chainidsolver_recursive_newton_euler.hpp>
#include <kdl/chainjnttojacsolver.hpp>

#include "ArmDynKineModel.h"
#include "heapAllocations.h"

namespace {

// Reports the allocations of the timed loop per iteration.
struct AllocCounter {
    explicit AllocCounter(benchmark::State &s) : state(s), start(heapAllocations()) {}
    // Runs when the benchmark function returns, after the loop has ended. The counter must
    // therefore be the last local created before the loop; anything allocated between the two
    // would be counted.
    ~AllocCounter() {
        // kAvgIterations makes the library divide the total by the iteration count: 3000
        // allocations in 1000 iterations show as 3.
        state.counters["allocs"] = benchmark::Counter(
            static_cast<double>(heapAllocations() - start), benchmark::Counter::kAvgIterations);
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
    // A function-local static is ready whenever postures() asks for it, whatever the order of the
    // file's other globals.
    static W6DynKineModel m(Vec3(0.1, 0, 0), 0.2, Vec3::Zero(), Mat3::Zero());
    return m;
}

// Seeded postures inside the limits, cycled through by the model's and the
// library's benchmarks alike (a fixed posture would let the library reuse
// the rotations it caches per joint).
constexpr std::size_t kPostureNum = 64;
struct Postures {
    std::array<Vec6, kPostureNum> q;
    std::array<KDL::JntArray, kPostureNum> kdlQ;
    Postures() {
        // The fixed seed gives the same postures on every run of one build, which keeps timings
        // comparable between runs.
        std::mt19937 rng(7);
        W6DynKineModel &m = model();
        for (std::size_t k = 0; k < kPostureNum; ++k) {
            // A default JntArray has no elements and writing to one does not grow it, so it is
            // sized before the inner loop fills it.
            kdlQ[k] = KDL::JntArray(6);
            for (int i = 0; i < 6; ++i) {
                const std::size_t j = static_cast<std::size_t>(i);
                // Keeps 0.1 clear of both limits: a joint limited to -1 and 1 would draw from -0.9
                // to 0.9. The limits must lie more than 0.2 apart, or the distribution's range is
                // invalid.
                q[k](i) = std::uniform_real_distribution<double>(m._jointQMin[j] + 0.1,
                                                                 m._jointQMax[j] - 0.1)(rng);
                kdlQ[k](static_cast<unsigned int>(i)) = q[k](i);
            }
        }
    }
};
const Postures &postures() {
    static const Postures p;
    return p;
}

const Vec6 kQd = joints(0.1, -0.2, 0.3, -0.1, 0.2, 0.5);
const Vec6 kQdd = joints(1, -1, 0.5, 0.2, -0.3, 0.1);
const Vec6 kEndForce = joints(0.1, 0.2, -0.1, 1.0, -2.0, 3.0);

KDL::JntArray toKdl(const Vec6 &v) {
    KDL::JntArray a(6);
    for (int i = 0; i < 6; ++i) a(static_cast<unsigned int>(i)) = v(i);
    return a;
}

// The library alone on the model's chain: inverse dynamics with the wrenches
// already in its own form (segment frame, about the segment's origin).
void runRawKdlInvDynamics(benchmark::State &state, const KDL::Wrench &endWrench) {
    const Postures &p = postures();
    const KDL::Chain &chain = *model()._model;
    KDL::ChainIdSolver_RNE solver(chain, KDL::Vector(0.0, 0.0, -9.81));
    const KDL::JntArray qd = toKdl(kQd), qdd = toKdl(kQdd);
    KDL::JntArray tau(6);
    KDL::Wrenches fext(6, KDL::Wrench::Zero());
    // The solver expects one external wrench per segment; index 5 is the last of the six, and the
    // others stay zero.
    fext[5] = endWrench;
    std::size_t k = 0;
    AllocCounter allocs(state);
    for (auto _ : state) {
        // The index wraps after the last posture: iteration 63 uses entry 63, iteration 64 uses
        // entry 0 again.
        solver.CartToJnt(p.kdlQ[k++ % kPostureNum], qd, qdd, fext, tau);
        benchmark::DoNotOptimize(tau.data.data());
    }
}

void BM_RawKdlInvDynamics(benchmark::State &state) {
    runRawKdlInvDynamics(state, KDL::Wrench::Zero());
}
BENCHMARK(BM_RawKdlInvDynamics);

void BM_RawKdlInvDynamicsWithEndForce(benchmark::State &state) {
    // KDL::Wrench takes the force first and the torque second, so the two halves of kEndForce
    // appear here in swapped order.
    runRawKdlInvDynamics(state,
                         KDL::Wrench(KDL::Vector(1.0, -2.0, 3.0), KDL::Vector(0.1, 0.2, -0.1)));
}
BENCHMARK(BM_RawKdlInvDynamicsWithEndForce);

// The library's Jacobian at the last segment's origin (no change of reference point).
void BM_RawKdlJacobian(benchmark::State &state) {
    const Postures &p = postures();
    KDL::ChainJntToJacSolver solver(*model()._model);
    KDL::Jacobian J(6);
    std::size_t k = 0;
    AllocCounter allocs(state);
    for (auto _ : state) {
        solver.JntToJac(p.kdlQ[k++ % kPostureNum], J);
        benchmark::DoNotOptimize(J.data.data());
    }
}
BENCHMARK(BM_RawKdlJacobian);

void runInvDynamics(benchmark::State &state, const Vec6 &endForce) {
    W6DynKineModel &m = model();
    const Postures &p = postures();
    std::size_t k = 0;
    AllocCounter allocs(state);
    for (auto _ : state) {
        Vec6 tau = m.invDynamics(p.q[k++ % kPostureNum], kQd, kQdd, endForce);
        benchmark::DoNotOptimize(tau);
    }
}

// A zero force goes through the same call as a real one, so the gap to the next benchmark is the
// cost of a nonzero end force.
void BM_InvDynamics(benchmark::State &state) { runInvDynamics(state, Vec6::Zero()); }
BENCHMARK(BM_InvDynamics);

void BM_InvDynamicsWithEndForce(benchmark::State &state) { runInvDynamics(state, kEndForce); }
BENCHMARK(BM_InvDynamicsWithEndForce);

void BM_Jacobian(benchmark::State &state) {
    W6DynKineModel &m = model();
    const Postures &p = postures();
    std::size_t k = 0;
    AllocCounter allocs(state);
    for (auto _ : state) {
        // The result is a twist, so the time covers applying the joint speeds as well, unlike the
        // raw library run, which stops at the matrix.
        Vec6 twist = m.forDerivativeKinematice(p.q[k++ % kPostureNum], kQd);
        benchmark::DoNotOptimize(twist);
    }
}
BENCHMARK(BM_Jacobian);

void BM_ForwardKinematicsFlange(benchmark::State &state) {
    W6DynKineModel &m = model();
    Vec6 q = kPosture;
    AllocCounter allocs(state);
    for (auto _ : state) {
        // The posture is fixed here, so the compiler is made to treat it as changed; otherwise it
        // could move the call out of the loop.
        benchmark::DoNotOptimize(q);
        HomoMat T = m.forwardKinematics(q, 6);
        benchmark::DoNotOptimize(T);
    }
}
BENCHMARK(BM_ForwardKinematicsFlange);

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
    const Postures &p = postures();
    std::array<HomoMat, kPostureNum> T;
    // Targets come from the model's own forward kinematics, so each one is reachable, and they are
    // computed before counting starts.
    for (std::size_t k = 0; k < kPostureNum; ++k) T[k] = m.forwardKinematics(p.q[k], 6);
    Vec6 q = Vec6::Zero();
    std::size_t k = 0;
    AllocCounter allocs(state);
    for (auto _ : state) {
        const std::size_t i = k++ % kPostureNum;
        // The second argument is the very posture the target was made from, so this times the case
        // where a known solution is passed in.
        bool ok = m.invKinematics(T[i], p.q[i], q, false);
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
        // qPast is not advanced by qd, so each iteration passes the same inputs instead of
        // following a motion.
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
        // The fifth argument is true here and false in BM_SolveQP, so a difference between the two
        // times is not due to the larger twist alone.
        m.solveQP(twist, qPast, qd, 0.002, true, false);
        benchmark::DoNotOptimize(qd);
    }
}
BENCHMARK(BM_SolveQPActiveBounds);

}  // namespace

BENCHMARK_MAIN();
