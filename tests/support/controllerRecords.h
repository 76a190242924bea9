#ifndef W6_TESTS_CONTROLLER_RECORDS_H
#define W6_TESTS_CONTROLLER_RECORDS_H

// What a host builds between its link and its states: the command and state
// records sized for the arm, the three filters of the measured values, and
// the control components that hand them to the states.

#include "ArmDynKineModel.h"
#include "CtrlComponents.h"
#include "IOInterface.h"
#include "LPFilter.h"
#include "LowlevelCmd.h"
#include "LowlevelState.h"
#include "armLayout.h"

struct ControllerRecords {
    ControllerRecords(IOInterface *io, ArmDynKineModel *model, double period)
        : qFilter(period, kCutOffHz, ARM_RECORD_NUM),
          dqFilter(period, kCutOffHz, ARM_RECORD_NUM),
          tauFilter(period, kCutOffHz, ARM_RECORD_NUM) {
        for (auto *v : {&cmd.q, &cmd.dq, &cmd.tau, &cmd.kp, &cmd.kd})
            v->assign(ARM_RECORD_NUM, 0.0);
        for (auto *v : {&state.q, &state.dq, &state.ddq, &state.tau, &state.qFiltered,
                        &state.dqFiltered, &state.tauFiltered})
            v->assign(ARM_RECORD_NUM, 0.0);
        state.qFilter = &qFilter;
        state.dqFilter = &dqFilter;
        state.tauFilter = &tauFilter;
        comp.dof = ARM_JOINT_NUM;
        comp.lowlevelCmd = &cmd;
        comp.lowlevelState = &state;
        comp.ioInterface = io;
        comp.dynKineModel = model;
        comp.controlPeriod = period;
    }
    ControllerRecords(const ControllerRecords &) = delete;
    ControllerRecords &operator=(const ControllerRecords &) = delete;

    static constexpr double kCutOffHz = 20.0;
    LPFilter qFilter, dqFilter, tauFilter;
    LowlevelCmd cmd;
    LowlevelState state;
    CtrlComponents comp;
};

#endif  // W6_TESTS_CONTROLLER_RECORDS_H
