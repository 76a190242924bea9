// The state table against the states themselves: every state of the system
// is built with the number and the display name of its row.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "State_BackToStart.h"
#include "State_Calibration.h"
#include "State_Cartesian.h"
#include "State_JointSpace.h"
#include "State_MoveC.h"
#include "State_MoveJ.h"
#include "State_MoveL.h"
#include "State_Passive.h"
#include "State_SaveState.h"
#include "State_Teach.h"
#include "State_TeachRepeat.h"
#include "State_ToState.h"
#include "armStateTable.h"
#include "stateRig.h"

TEST(StateTableStates, EveryStateCarriesTheNumberAndTheNameOfItsRow) {
    StateRig rig;
    CtrlComponents *c = &rig.comp;
    std::vector<std::unique_ptr<FSMState>> states;
    states.push_back(std::make_unique<State_Passive>(c));
    states.push_back(std::make_unique<State_JointSpace>(c));
    states.push_back(std::make_unique<State_Cartesian>(c));
    states.push_back(std::make_unique<State_MoveJ>(c));
    states.push_back(std::make_unique<State_MoveL>(c));
    states.push_back(std::make_unique<State_MoveC>(c));
    states.push_back(std::make_unique<State_ToState>(c));
    states.push_back(std::make_unique<State_SaveState>(c));
    states.push_back(std::make_unique<State_Teach>(c));
    states.push_back(std::make_unique<State_TeachRepeat>(c));
    states.push_back(std::make_unique<State_Calibration>(c));
    states.push_back(std::make_unique<State_BackToStart>(c));

    std::set<int> built;
    for (const auto &s : states) {
        SCOPED_TRACE(s->stateText());
        const ArmStateRow *row = armStateRow(s->stateEnum());
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(s->stateText(), row->name);
        EXPECT_TRUE(built.insert(row->state).second) << "two states of number " << row->state;
    }
    // Every row with a display name is a state of the system; the others
    // are the host's to build and name.
    std::set<int> named;
    for (const ArmStateRow &row : ARM_STATE_TABLE) {
        if (*row.name) named.insert(row.state);
    }
    EXPECT_EQ(built, named);
}
