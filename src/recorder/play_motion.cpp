#include <moveit/robot_trajectory/robot_trajectory.h>
#include <moveit/trajectory_processing/iterative_time_parameterization.h>
#include <velantor_ros/recorder/play_motion.h>

namespace velantor {

bool retimeForPlayback(const moveit::core::RobotModelConstPtr& model, const std::string& group,
                       moveit_msgs::RobotTrajectory& trajectory) {
  if (trajectory.joint_trajectory.points.empty()) return true;
  robot_trajectory::RobotTrajectory timed(model, group);
  moveit::core::RobotState reference(model);  // for joints outside the group, if any
  reference.setToDefaultValues();
  timed.setRobotTrajectoryMsg(reference, trajectory);
  trajectory_processing::IterativeParabolicTimeParameterization timing;
  if (!timing.computeTimeStamps(timed, kPlayVelocityScaling, kPlayAccelerationScaling)) return false;
  timed.getRobotTrajectoryMsg(trajectory);
  auto& points = trajectory.joint_trajectory.points;
  for (std::size_t k = 1; k < points.size();) {
    if (points[k].time_from_start <= points[k - 1].time_from_start)
      points.erase(points.begin() + static_cast<long>(k));
    else
      ++k;
  }
  return true;
}

std::size_t jointWaypoints(const moveit::core::RobotState& start, const moveit::core::JointModelGroup* group,
                           const std::vector<geometry_msgs::Pose>& poses, moveit_msgs::RobotTrajectory* trajectory) {
  trajectory_msgs::JointTrajectory& jt = trajectory->joint_trajectory;
  jt.joint_names = group->getVariableNames();
  jt.points.clear();
  jt.points.reserve(poses.size() + 1);
  // The solver searches from the state's values: after each solution they are that solution,
  // the seed of the next pose.
  moveit::core::RobotState state(start);
  trajectory_msgs::JointTrajectoryPoint point;
  state.copyJointGroupPositions(group, point.positions);
  jt.points.push_back(point);
  std::size_t solved = 0;
  for (const geometry_msgs::Pose& pose : poses) {
    if (!state.setFromIK(group, pose)) break;
    state.copyJointGroupPositions(group, point.positions);
    jt.points.push_back(point);
    ++solved;
  }
  return solved;
}

}  // namespace velantor
