#ifndef W6_TESTS_JOG_BINDINGS_H
#define W6_TESTS_JOG_BINDINGS_H

// The bindings a host gives the receiver's key names for joint-space control,
// the move-joint state and one value per record entry: q/a ... y/h for joints
// 1 to 6, up/down for the gripper.

#include <memory>
#include <vector>

#include "CmdPanel.h"
#include "FSMState.h"
#include "armLayout.h"

struct JogBindings {
    JogBindings() {
        const char *up[ARM_RECORD_NUM] = {"q", "w", "e", "r", "t", "y", "up"};
        const char *down[ARM_RECORD_NUM] = {"a", "s", "d", "f", "g", "h", "down"};
        for (size_t i = 0; i < ARM_RECORD_NUM; ++i) {
            values.push_back(std::make_unique<ValueAction>(up[i], down[i], 1.0, 0.0));
        }
    }
    std::vector<KeyAction *> events() {
        std::vector<KeyAction *> list{&toJointSpace, &toMoveJoint};
        for (auto &v : values) list.push_back(v.get());
        return list;
    }

    StateAction toJointSpace{"2", ArmFSMStateName::STATE_JOINT_SPACE, KeyPress::KEY_PRESS};
    StateAction toMoveJoint{"4", ArmFSMStateName::STATE_MOVE_JOINT, KeyPress::KEY_PRESS};
    std::vector<std::unique_ptr<ValueAction>> values;
};

#endif  // W6_TESTS_JOG_BINDINGS_H
