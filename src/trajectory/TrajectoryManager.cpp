/*
 * Plays a list of trajectories one after another and can repeat it. addTrajectory() admits a
 * trajectory if its own set-up succeeded and it starts where the previous one ends; setLoop()
 * comes after the last addition and closes the gap back to the start. Each getJointCmd() asks the
 * trajectory at _trajID for a command, and _advance() then moves the index on. The list holds
 * plain pointers: apart from _loopTraj, which the manager creates and deletes, the trajectories
 * belong to the caller and must outlive their use here.
 */
#include "TrajectoryManager.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>

#include "armLayout.h"

namespace {
void printJoints(std::ostream &out, const Vec6 &q) {
    for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
        if (i > 0) out << " ";
        out << q(static_cast<Eigen::Index>(i));
    }
    out << "\n";
}
}  // namespace

TrajectoryManager::TrajectoryManager(CtrlComponents *ctrlComp)
    : _ctrlComp(ctrlComp),
      _loopTraj(new JointSpaceTraj(ctrlComp)),
      _trajID(0),
      _jointTolerance(0.05),
      _trajCorrect(true),
      _loop(false) {}

TrajectoryManager::TrajectoryManager(ArmDynKineModel *armModel)
    : _ctrlComp(nullptr),
      _loopTraj(new JointSpaceTraj(armModel)),
      _trajID(0),
      _jointTolerance(0.05),
      _trajCorrect(true),
      _loop(false) {}

TrajectoryManager::TrajectoryManager(ArmDynKineModel *armModel, CSVTool *csvTool)
    : _ctrlComp(nullptr),
      _loopTraj(new JointSpaceTraj(armModel, csvTool)),
      _trajID(0),
      _jointTolerance(0.05),
      _trajCorrect(true),
      _loop(false) {}

TrajectoryManager::~TrajectoryManager() { delete _loopTraj; }

// Each joint is compared by itself: with the tolerance of 0.05, a gap of 0.04 in every joint
// passes, while 0.06 in a single joint fails. The gripper is not compared.
bool TrajectoryManager::_continuous(const Vec6 &endQ, const Vec6 &startQ) const {
    for (Eigen::Index i = 0; i < static_cast<Eigen::Index>(ARM_JOINT_NUM); ++i) {
        if (std::fabs(startQ(i) - endQ(i)) > _jointTolerance) return false;
    }
    return true;
}

// Stores the pointer without copying the object, so traj must not be null and has to stay alive
// while it is listed. Both checks run before the decision, so one call can report both problems. A
// refusal leaves the list as it was.
bool TrajectoryManager::addTrajectory(Trajectory *traj) {
    // The index that the new trajectory would get, which is also the number used in the messages.
    const std::size_t n = _trajVec.size();
    bool accepted = true;
    if (!traj->_setCorrectly) {
        accepted = false;
        std::cout << "[ERROR] The No." << n << " trajectory itself has not been setted correctly"
                  << std::endl;
    }
    if (n > 0 && !_continuous(_trajVec.back()->_endQ, traj->_startQ)) {
        accepted = false;
        std::ostringstream report;
        report << "[ERROR] The No." << n - 1 << " and No." << n
               << " trajectory does not continuous. \n";
        report << "The end joint angles of trajectory No." << n - 1 << " is:\n";
        printJoints(report, _trajVec.back()->_endQ);
        report << "The start joint angles of trajectory No." << n << " is:\n";
        printJoints(report, traj->_startQ);
        std::cout << report.str() << std::flush;
    }
    // Operator input and table contents reach here while the arm runs: a
    // broken list is refused, and its owner decides what to do without it.
    if (!accepted) {
        _trajCorrect = false;
        return false;
    }
    _trajVec.push_back(traj);
    return true;
}

// If the last posture is already within tolerance of the first, no segment is added and the list
// simply starts again. Otherwise _loopTraj is appended as the way back at the given speed. When
// addTrajectory() refuses it, _loop is not switched on.
bool TrajectoryManager::setLoop(double speed) {
    if (_trajVec.empty()) {
        std::cout << "[ERROR] TrajectoryManager::setLoop. No trajectory has been added, cannot set "
                     "loop mode."
                  << std::endl;
        return false;
    }
    Trajectory *first = _trajVec.front();
    Trajectory *last = _trajVec.back();
    if (!_continuous(last->_endQ, first->_startQ)) {
        _loopTraj->setJointTraj(last->_endQ, first->_startQ, speed);
        // The gripper goes back the same way the joints do.
        _loopTraj->_startGripperQ = last->_endGripperQ;
        _loopTraj->_endGripperQ = first->_startGripperQ;
        if (!addTrajectory(_loopTraj)) return false;
    }
    _loop = true;
    return true;
}

// With _started cleared, the next _runClock() of each trajectory takes a new start time. Without
// that, a second pass would measure from the first one's start and end at once.
void TrajectoryManager::restartTraj() {
    _trajID = 0;
    for (Trajectory *traj : _trajVec) {
        traj->_started = false;
        traj->_reachedEnd = false;
    }
}

// Drops the pointers without deleting the trajectories. _trajID keeps its value, which is why
// getJointCmd() checks it against the size of the list.
void TrajectoryManager::emptyTraj() { _trajVec.clear(); }

namespace {
// What an accessor of an empty list gives after its message: not a posture
// any motion could head for.
Vec6 notAPosture() { return Vec6::Constant(std::numeric_limits<double>::quiet_NaN()); }
}  // namespace

Vec6 TrajectoryManager::getStartQ() {
    if (_trajVec.empty()) {
        std::cout << "TrajectoryManager::getStartQ, The trajectory is empty, cannot get startQ"
                  << std::endl;
        return notAPosture();
    }
    return _trajVec.front()->_startQ;
}

Vec6 TrajectoryManager::getEndQ() {
    if (_trajVec.empty()) {
        std::cout << "TrajectoryManager::getEndQ, The trajectory is empty, cannot get endQ"
                  << std::endl;
        return notAPosture();
    }
    return _trajVec.back()->_endQ;
}

HomoMat TrajectoryManager::getEndHomo() {
    if (_trajVec.empty()) {
        std::cout << "TrajectoryManager::getEndHomo, The trajectory is empty, cannot get end "
                     "Homogeneous matrix"
                  << std::endl;
        return HomoMat::Constant(std::numeric_limits<double>::quiet_NaN());
    }
    // Without kinematics the stored _endHomo is not handed out; the caller gets a matrix of NaN
    // instead.
    if (!_trajVec.back()->_hasKinematics) {
        std::cout << "[ERROR] This trajectory do not have kinematics" << std::endl;
        return HomoMat::Constant(std::numeric_limits<double>::quiet_NaN());
    }
    return _trajVec.back()->_endHomo;
}

// Takes the answer of the current trajectory and returns true when the whole list is finished.
// With three trajectories, an end at index 2 gives 3: in loop mode the index returns to 0 and the
// result is false, otherwise it goes back to 2 and the result is true. The list must not be empty,
// or the index would become -1.
bool TrajectoryManager::_advance(bool ended) {
    if (ended) ++_trajID;
    const int size = static_cast<int>(_trajVec.size());
    if (_trajID >= size) {
        if (_loop) {
            restartTraj();
            return false;
        }
        _trajID = size - 1;
        return true;
    }
    return false;
}

// An empty list has nothing to command: the outputs stay as they are. An
// index left beyond a list that was emptied and refilled asks the last entry.
bool TrajectoryManager::getJointCmd(Vec6 &q, Vec6 &qd) {
    if (_trajVec.empty()) return true;
    if (_trajID >= static_cast<int>(_trajVec.size()))
        _trajID = static_cast<int>(_trajVec.size()) - 1;
    // The outputs already hold the ending trajectory's last command when the index moves, so the
    // next trajectory starts its clock on the following call.
    return _advance(_trajVec[_trajID]->getJointCmd(q, qd));
}

bool TrajectoryManager::getJointCmd(Vec6 &q, Vec6 &qd, double &gripperQ, double &gripperQd) {
    if (_trajVec.empty()) return true;
    if (_trajID >= static_cast<int>(_trajVec.size()))
        _trajID = static_cast<int>(_trajVec.size()) - 1;
    return _advance(_trajVec[_trajID]->getJointCmd(q, qd, gripperQ, gripperQd));
}
