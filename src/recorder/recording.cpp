// The recording step: registers the sampled target as a path point when it has moved far enough.
#include <algorithm>

#include <moveit/robot_state/robot_state.h>
#include <ros/console.h>
#include <velantor_ros/recorder/recorder.h>

namespace velantor {

namespace {

// The longest the recording step searches for a solution: a numerical solver spends its whole
// budget on a point without one, and the loop must go on sampling.
constexpr double kReachCheckTimeout = 0.05;  // s

// A taught point that the arm cannot reach with the fixed tool orientation cannot be replayed:
// the operator is told while still at the panel. The search starts from the last point's
// solution, so neighbouring points are solved quickly; the cell's solver timeout applies when
// it is shorter.
void warnIfUnreachable(robotData* robot, const pointRecord& p) {
  if (robot == nullptr || !robot->kine_state || robot->joint_modelGroup == nullptr) return;
  const geometry_msgs::PoseStamped target = twist2Pose(p.point);
  const double timeout = std::min(robot->joint_modelGroup->getDefaultIKTimeout(), kReachCheckTimeout);
  if (robot->kine_state->setFromIK(robot->joint_modelGroup, target.pose, timeout)) return;
  const auto& at = p.point.twist.linear;
  ROS_WARN(
      "Taught point %llu at (%.4f, %.4f, %.4f) cannot be reached: no IK solution with the tool orientation; "
      "it is recorded all the same, but a replay cannot reach it",
      static_cast<unsigned long long>(p.pointNumber), at.x, at.y, at.z);
}

}  // namespace

bool recordPoint(positionData* pos, const auxData* aux, pointRecord* currentPoint,
                 std::vector<pointRecord>* recordVector, std::vector<pointRecord>* playVector, double nonzero_move,
                 robotData* robot) {
  ROS_DEBUG("Registering New DataPoint");
  pos->isNew = false;

  // The step is measured from the last registered point, so slow drift adds up until it counts.
  if (pos->isFirst) {
    recordVector->clear();
    playVector->clear();
    currentPoint->pointNumber = 0;
    currentPoint->dS = 0.0;
  } else if (!recordVector->empty()) {
    currentPoint->dS = e3dist(pos->twist.twist, recordVector->back().point.twist);
  } else {
    currentPoint->dS = e3dist(pos->twist.twist, geometry_msgs::Twist());
  }

  if (!(currentPoint->dS > nonzero_move || pos->isFirst)) return false;
  pos->isFirst = false;
  currentPoint->point = pos->twist;
  currentPoint->pointAux = *aux;
  currentPoint->pointNumber = currentPoint->pointNumber + 1;
  recordVector->push_back(*currentPoint);
  warnIfUnreachable(robot, *currentPoint);
  return true;
}

}  // namespace velantor
