// One command of each trajectory kind per iteration, on the wall clock as in
// the product. The end-effector kinds include their inverse kinematics and
// Jacobian map. Every benchmark counts the heap allocations made by the
// commands of its timed loop (counter "allocs", expected 0).
#include <benchmark/benchmark.h>

#include <vector>

#include "ArmDynKineModel.h"
#include "CSVTool.h"
#include "CtrlComponents.h"
#include "EndHomoTraj.h"
#include "Trajectory.h"
#include "TrajectoryManager.h"
#include "heapAllocations.h"
#include "mathTools.h"

namespace {

// The model and postures that the trajectory benchmarks share. ctrl holds a pointer to the model
// inside the same object, so a copied or moved Setup would still point at the old one; setup()
// hands out a reference to a single static instance.
struct Setup {
    Setup() : model(Vec3(0.1, 0, 0), 0.0, Vec3::Zero(), Mat3::Zero()) {
        ctrl.dof = 6;
        ctrl.dynKineModel = &model;
        ctrl.controlPeriod = 0.002;
        q0 << 0.1, 0.4, -0.5, 0.2, 0.15, 0.1;
        q1 = q0;
        q1(0) += 0.3;
        q1(2) -= 0.2;
        start = model.forwardKinematics(q0, 6);
        // Posture order is roll, pitch, yaw, x, y, z: indices 0 to 2 are angles and 3 to 5 are
        // positions. The Cartesian benchmarks below offset p0 by these indices.
        p0 = homoToPosture(start);
    }
    W6DynKineModel model;
    CtrlComponents ctrl;
    Vec6 q0, q1, p0;
    HomoMat start;
};

Setup &setup() {
    static Setup s;
    return s;
}

// Runs the command once per iteration; re-arms the trajectory when it ends so
// that every measured command is one of a running trajectory.
template <typename Command, typename Rearm>
void runCommands(benchmark::State &state, Command command, Rearm rearm) {
    for (int i = 0; i < 100; ++i) {
        if (command()) rearm();  // warm-up: the first calls may size storage
    }
    // Read after the warm-up, so storage sized by the first calls is not counted.
    const long before = heapAllocations();
    for (auto _ : state) {
        const bool ended = command();
        // Re-arming happens inside the timed loop, so its time and any allocation it makes count
        // too.
        if (ended) rearm();
        benchmark::DoNotOptimize(ended);
    }
    // A total over the whole loop, not a mean per command, so a single allocation among millions
    // of commands still shows as 1.
    state.counters["allocs"] = static_cast<double>(heapAllocations() - before);
}

// Clears only the two run flags. The planned path stays as it was set, so a restart needs no new
// planning.
void rearm(Trajectory &t) {
    t._started = false;
    t._reachedEnd = false;
}

void BM_JointSpaceTraj(benchmark::State &state) {
    Setup &s = setup();
    JointSpaceTraj traj(&s.ctrl);
    // Joint 1 has the farthest to go, 0.3 rad, and 0.3 / 0.005 = 60 s. Ends are therefore rare and
    // nearly every timed command falls inside the motion.
    traj.setJointTraj(s.q0, s.q1, 0.005);  // about a minute long
    Vec6 q, qd;
    runCommands(
        state, [&] { return traj.getJointCmd(q, qd); }, [&] { rearm(traj); });
}

void BM_JointSpaceTrajGripper(benchmark::State &state) {
    Setup &s = setup();
    JointSpaceTraj traj(&s.ctrl);
    traj.setJointTraj(s.q0, s.q1, 0.005);
    traj._endGripperQ = 1.0;
    Vec6 q, qd;
    double g = 0, gd = 0;
    runCommands(
        state, [&] { return traj.getJointCmd(q, qd, g, gd); }, [&] { rearm(traj); });
}

void BM_CartesionSpaceTraj(benchmark::State &state) {
    Setup &s = setup();
    CartesionSpaceTraj traj(&s.ctrl);
    Vec6 end = s.p0;
    // Moves the target 5 cm along x; the next line turns it by 0.2 rad in yaw.
    end(3) += 0.05;
    end(2) += 0.2;
    traj.setCartesionTraj(s.p0, end, 0.004, 0.001);
    Vec6 pose, vel;
    runCommands(
        state, [&] { return traj.getCartesionCmd(end, pose, vel); }, [&] { rearm(traj); });
}

void BM_CartesionSpaceTrajMoveC(benchmark::State &state) {
    Setup &s = setup();
    CartesionSpaceTraj traj(&s.ctrl);
    Vec6 mid = s.p0, end = s.p0;
    // In x and y relative to the start, the path goes from (0, 0) through (0.03, 0.03) to (0,
    // 0.06). These points lie on a circle of radius 0.03 about (0, 0.03), so the arc is a half
    // circle. Three points in a line would define no circle.
    mid(3) += 0.03;
    mid(4) += 0.03;
    end(4) += 0.06;
    traj.setCartesionTrajMoveC(s.p0, mid, end, 0.01, 0.002);
    Vec6 pose, vel;
    runCommands(
        state, [&] { return traj.getCartesionCmdMoveC(end, pose, vel); }, [&] { rearm(traj); });
}

void BM_StopForTime(benchmark::State &state) {
    Setup &s = setup();
    StopForTime traj(&s.ctrl);
    traj.setStop(s.q0, 60.0);
    traj._endGripperQ = 1.0;
    Vec6 q, qd;
    double g = 0, gd = 0;
    runCommands(
        state, [&] { return traj.getJointCmd(q, qd, g, gd); }, [&] { rearm(traj); });
}

void BM_TrajectoryManager(benchmark::State &state) {
    Setup &s = setup();
    JointSpaceTraj there(&s.ctrl), back(&s.ctrl);
    there.setJointTraj(s.q0, s.q1, 0.005);
    // Starts at q1, where the first trajectory ends, and returns to q0, so the looped sequence
    // closes without a jump in the joint targets.
    back.setJointTraj(s.q1, s.q0, 0.005);
    TrajectoryManager manager(&s.ctrl);
    manager.addTrajectory(&there);
    manager.addTrajectory(&back);
    manager.setLoop(0.5);
    manager.restartTraj();
    Vec6 q, qd;
    double g = 0, gd = 0;
    // Restarts through the manager rather than with rearm(), which resets the flags of just one
    // trajectory.
    runCommands(
        state, [&] { return manager.getJointCmd(q, qd, g, gd); }, [&] { manager.restartTraj(); });
}

void BM_EndLineTraj(benchmark::State &state) {
    Setup &s = setup();
    EndLineTraj traj(&s.ctrl);
    traj.setEndLineTraj(s.start, Vec3(0.02, -0.01, 0.015), Vec3(0.05, 0, -0.1), 0.0004, 0.002);
    Vec6 q, qd;
    // Skipping here does not return: the warm-up in runCommands still issues its commands, and
    // then the timed loop runs no iterations.
    if (!traj._setCorrectly) state.SkipWithError("set-up failed");
    runCommands(
        state, [&] { return traj.getJointCmd(q, qd); }, [&] { rearm(traj); });
    // Read once after the loop, so the check adds nothing to the timed commands.
    if (traj._ikFailed) state.SkipWithError("inverse kinematics failed");
}

void BM_EndCircleTraj(benchmark::State &state) {
    Setup &s = setup();
    EndCircleTraj traj(&s.ctrl);
    traj.setEndRoundTraj(s.start, Vec3(0, 0.03, 0), Vec3(0, 0, 1), 0.002, 0.1, false);
    Vec6 q, qd;
    if (!traj._setCorrectly) state.SkipWithError("set-up failed");
    runCommands(
        state, [&] { return traj.getJointCmd(q, qd); }, [&] { rearm(traj); });
    if (traj._ikFailed) state.SkipWithError("inverse kinematics failed");
}

// The counter itself: one allocation per iteration must show as such.
void BM_CounterSelfCheck(benchmark::State &state) {
    const long before = heapAllocations();
    for (auto _ : state) {
        std::vector<double> v(16);
        // Letting the pointer escape keeps the compiler from removing the unused vector together
        // with its allocation.
        benchmark::DoNotOptimize(v.data());
        benchmark::ClobberMemory();
    }
    state.counters["allocs"] = static_cast<double>(heapAllocations() - before);
    // Tests for fewer, not for unequal, because the count covers the whole program and an
    // allocation made elsewhere may add to it.
    if (heapAllocations() - before < static_cast<long>(state.iterations()))
        state.SkipWithError("allocation counter is broken");
}
// Registered ahead of the trajectory benchmarks, so by default its verdict comes before the counts
// that rely on it.
BENCHMARK(BM_CounterSelfCheck);

// Gives 0 for an empty list; otherwise starts from the first value, so negative input works as
// well.
double maxOf(const std::vector<double> &v) {
    double m = v.empty() ? 0.0 : v[0];
    for (double x : v) m = x > m ? x : m;
    return m;
}

// The statistics cover the counters as well as the times. If "allocs" came out as 0, 0, 0, 0 and
// 5, the median would be 0 and the mean 1, while "max" shows the 5.
#define W6_TRAJ_BENCH(fn) \
    BENCHMARK(fn)->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics("max", maxOf)

W6_TRAJ_BENCH(BM_JointSpaceTraj);
W6_TRAJ_BENCH(BM_JointSpaceTrajGripper);
W6_TRAJ_BENCH(BM_CartesionSpaceTraj);
W6_TRAJ_BENCH(BM_CartesionSpaceTrajMoveC);
W6_TRAJ_BENCH(BM_StopForTime);
W6_TRAJ_BENCH(BM_TrajectoryManager);
W6_TRAJ_BENCH(BM_EndLineTraj);
W6_TRAJ_BENCH(BM_EndCircleTraj);

}  // namespace

BENCHMARK_MAIN();
