/*
 * Wraps one MoveGroupInterface so that playback can query the robot, plan and move through a few
 * calls. What configure() sets stays in that interface and shapes later planning, so it belongs
 * first. Both planning calls start from the robot's current state and only fill a trajectory; the
 * arm moves when execute() is given one.
 */
#include <moveit/move_group_interface/move_group_interface.h>
#include <velantor_ros/recorder/playback_motion.h>

namespace velantor {

moveit::core::RobotModelConstPtr MoveGroupMotion::robotModel() const { return move_group_.getRobotModel(); }

const std::string& MoveGroupMotion::groupName() const { return move_group_.getName(); }

const std::string& MoveGroupMotion::endEffectorLink() const { return move_group_.getEndEffectorLink(); }

const std::string& MoveGroupMotion::planningFrame() const { return move_group_.getPlanningFrame(); }

moveit::core::RobotStatePtr MoveGroupMotion::currentState() { return move_group_.getCurrentState(); }

void MoveGroupMotion::configure(const MotionSettings& settings) {
  move_group_.setMaxVelocityScalingFactor(settings.velocity_scaling);
  move_group_.setMaxAccelerationScalingFactor(settings.acceleration_scaling);
  move_group_.setPlanningTime(settings.planning_time);
  move_group_.setGoalPositionTolerance(settings.goal_position_tolerance);
  // Zero or a negative value leaves the tolerance move_group_ already holds: after 0.1, a call
  // with 0 keeps 0.1.
  if (settings.goal_orientation_tolerance > 0.0)
    move_group_.setGoalOrientationTolerance(settings.goal_orientation_tolerance);
}

double MoveGroupMotion::cartesianPath(const std::vector<geometry_msgs::Pose>& waypoints, double eef_step,
                                      moveit_msgs::RobotTrajectory& trajectory,
                                      moveit_msgs::MoveItErrorCodes* error_code) {
  move_group_.setStartStateToCurrentState();
  // The overload without a jump threshold: the jump test stays off.
  return move_group_.computeCartesianPath(waypoints, eef_step, trajectory, false, error_code);
}

moveit::core::MoveItErrorCode MoveGroupMotion::planToPose(const geometry_msgs::Pose& target,
                                                          moveit_msgs::RobotTrajectory& trajectory) {
  move_group_.setStartStateToCurrentState();
  moveit::planning_interface::MoveGroupInterface::Plan plan;
  // The caller gets this code when the target is refused, since plan() is then not called.
  moveit::core::MoveItErrorCode planned(moveit_msgs::MoveItErrorCodes::INVALID_GOAL_CONSTRAINTS);
  if (move_group_.setPoseTarget(target)) planned = move_group_.plan(plan);
  // The target would otherwise stay set in move_group_ after this call.
  move_group_.clearPoseTargets();
  // Replaces the caller's trajectory even on failure; a refused target leaves it empty.
  trajectory = std::move(plan.trajectory_);
  return planned;
}

moveit::core::MoveItErrorCode MoveGroupMotion::execute(const moveit_msgs::RobotTrajectory& trajectory) {
  return move_group_.execute(trajectory);
}

void MoveGroupMotion::stop() { move_group_.stop(); }

}  // namespace velantor
