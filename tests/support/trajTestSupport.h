#ifndef W6_TESTS_TRAJ_TEST_SUPPORT_H
#define W6_TESTS_TRAJ_TEST_SUPPORT_H

// A model, a control-components record, a saved-postures table and a clock
// that the test steps by hand, for the trajectory tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "ArmDynKineModel.h"
#include "CSVTool.h"
#include "CtrlComponents.h"
#include "mathTools.h"
#include "tempDir.h"
#include "wallClock.h"

namespace trajtest {

inline double &fakeNow() {
    static double now = 0.0;
    return now;
}
inline double fakeClock() { return fakeNow(); }

// Process-ending errors print on standard output; death tests match
// standard error, so the dying child sends one into the other.
#define STDOUT_TO_STDERR() (std::cout.flush(), dup2(STDERR_FILENO, STDOUT_FILENO))

// A joint vector well inside the limits, less than 1.0 from the zero vector
// (so that the end-effector set-ups accept its inverse kinematics).
inline Vec6 inner() {
    Vec6 q;
    q << 0.1, 0.4, -0.5, 0.2, 0.15, 0.1;
    return q;
}

class TrajFixture : public ::testing::Test {
protected:
    TrajFixture() : model(Vec3(0.1, 0.0, 0.0), 0.0, Vec3::Zero(), Mat3::Zero()) {}

    void SetUp() override {
        ASSERT_TRUE(temp.ok());
        dir = temp.path();
        { CSVTool create(dir + "/postures.csv", CREATE); }
        table = new CSVTool(dir + "/postures.csv", READ_WRITE);
        ctrl.dof = 6;
        ctrl.dynKineModel = &model;
        ctrl.savedPostures = table;
        ctrl.controlPeriod = 0.002;
        savePosture("inner", inner());
        savedClock = trajectoryClock;
        fakeNow() = 0.0;
        trajectoryClock = fakeClock;
    }
    void TearDown() override {
        trajectoryClock = savedClock;
        delete table;
    }

    void savePosture(const std::string &label, const Vec6 &q) {
        HomoMat T = model.forwardKinematics(q, 6);
        table->modifyLineDirect(label, true, q, T);
    }
    // Sets the test clock to t seconds.
    static void at(double t) { fakeNow() = t; }

    W6DynKineModel model;
    CtrlComponents ctrl;
    CSVTool *table = nullptr;
    TempDir temp{"w6_traj"};
    std::string dir;
    ClockFunction savedClock = nullptr;
};

}  // namespace trajtest

#endif  // W6_TESTS_TRAJ_TEST_SUPPORT_H
