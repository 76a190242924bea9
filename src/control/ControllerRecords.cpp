/*
 * Sizes the command and state vectors to one zeroed entry per record, then bundles them with the
 * filters, interface and model in comp. state and comp hold raw pointers to members of this
 * object, so it must stay at its address while they are used.
 */
#include "ControllerRecords.h"

#include "armLayout.h"

ControllerRecords::ControllerRecords(IOInterface *io, ArmDynKineModel *model, double period)
    : qFilter(period, kCutOffHz, ARM_RECORD_NUM),
      dqFilter(period, kCutOffHz, ARM_RECORD_NUM),
      tauFilter(period, kCutOffHz, ARM_RECORD_NUM) {
    for (auto *v : {&cmd.q, &cmd.dq, &cmd.tau, &cmd.kp, &cmd.kd}) {
        v->assign(ARM_RECORD_NUM, 0.0);
    }
    for (auto *v : {&state.q, &state.dq, &state.ddq, &state.tau, &state.qFiltered,
                    &state.dqFiltered, &state.tauFiltered}) {
        v->assign(ARM_RECORD_NUM, 0.0);
    }
    state.qFilter = &qFilter;
    state.dqFilter = &dqFilter;
    state.tauFilter = &tauFilter;
    comp.dof = static_cast<int>(ARM_JOINT_NUM);
    comp.lowlevelCmd = &cmd;
    comp.lowlevelState = &state;
    comp.ioInterface = io;
    comp.dynKineModel = model;
    comp.controlPeriod = period;
}
