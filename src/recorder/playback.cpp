#include <velantor_ros/recorder/playback.h>

#include <string>
#include <utility>

#include <moveit/robot_state/robot_state.h>
#include <moveit/robot_trajectory/robot_trajectory.h>
#include <moveit/trajectory_processing/iterative_time_parameterization.h>
#include <moveit/utils/moveit_error_code.h>
#include <moveit_msgs/MoveItErrorCodes.h>
#include <moveit_msgs/RobotTrajectory.h>
#include <ros/ros.h>
#include <velantor_ros/payload.h>
#include <velantor_ros/recorder/display.h>
#include <velantor_ros/recorder/recorder.h>

namespace {

// Ends playback: the file is closed (stopPlay) and the next playback starts at the first point.
void endPlayback(internalState* is, fileData* fd, playbackData* pd) {
  is->isPlaying = !stopPlay(is, fd);
  pd->i = 0;
}

// The cartesian path comes timed at full speed: it is timed again at the playback's scaling of
// the joints' velocity and acceleration limits. False when that cannot be done.
bool retime(moveit::planning_interface::MoveGroupInterface* move_group, moveit_msgs::RobotTrajectory& trajectory) {
  if (trajectory.joint_trajectory.points.empty()) return true;
  const moveit::core::RobotModelConstPtr model = move_group->getRobotModel();
  robot_trajectory::RobotTrajectory timed(model, move_group->getName());
  moveit::core::RobotState reference(model);  // for joints outside the group, if any
  reference.setToDefaultValues();
  timed.setRobotTrajectoryMsg(reference, trajectory);
  trajectory_processing::IterativeParabolicTimeParameterization timing;
  if (!timing.computeTimeStamps(timed, velantor::kPlayVelocityScaling, velantor::kPlayAccelerationScaling))
    return false;
  timed.getRobotTrajectoryMsg(trajectory);
  // A path whose first waypoint is where the arm stands repeats its start point, and the
  // timing gives the repetition no time (every motion gets some). It moves nothing, and a
  // trajectory controller refuses points whose times do not increase: it is left out.
  auto& points = trajectory.joint_trajectory.points;
  for (std::size_t k = 1; k < points.size();) {
    if (points[k].time_from_start <= points[k - 1].time_from_start)
      points.erase(points.begin() + static_cast<long>(k));
    else
      ++k;
  }
  return true;
}

// Plans the group as a cartesian path from the arm's current state, draws it and executes it.
void playGroupAsPath(robotData* robotdata, rvizData* rvdata,
                     moveit::planning_interface::MoveGroupInterface* move_group, playbackData* pd) {
  move_group->setMaxVelocityScalingFactor(velantor::kPlayVelocityScaling);
  move_group->setMaxAccelerationScalingFactor(velantor::kPlayAccelerationScaling);
  move_group->setPlanningTime(velantor::kPlayPlanningTime);
  move_group->setGoalPositionTolerance(velantor::kPlayGoalTolerance);

  // Bare poses: the planner takes them in the move group's pose reference frame.
  std::vector<geometry_msgs::Pose> waypoints;
  waypoints.reserve(pd->tempPlanningVector.size());
  for (const geometry_msgs::PoseStamped& ps : pd->tempPlanningVector) waypoints.push_back(ps.pose);

  move_group->setStartStateToCurrentState();
  moveit_msgs::RobotTrajectory trajectory;
  moveit_msgs::MoveItErrorCodes error_code;
  // The fraction achieved is not used: whatever came back is drawn and executed, and the
  // error code tells in the log when the path was incomplete. The jump test stays off.
  const double fraction =
      move_group->computeCartesianPath(waypoints, velantor::kPlayEeStep, trajectory, false, &error_code);
  ROS_DEBUG("Trajectory Compute ExitCode: %d", error_code.val);
  // The execution's result alone would read as success for a group that was not (or only
  // partly) planned: say so where the operator looks.
  if (error_code.val != moveit_msgs::MoveItErrorCodes::SUCCESS || fraction < 1.0)
    ROS_WARN("Cartesian path of the group planned only in part: %.1f%% achieved, error code %d",
             100.0 * fraction, error_code.val);

  const bool timed = retime(move_group, trajectory);
  pd->jointPlan.trajectory_ = std::move(trajectory);
  plotTrajectory(rvdata, robotdata, pd->jointPlan.trajectory_);
  moveit::core::MoveItErrorCode executed(moveit_msgs::MoveItErrorCodes::FAILURE);
  if (timed)
    executed = move_group->execute(pd->jointPlan);
  else
    ROS_ERROR("The group's trajectory could not be timed at the playback speed: not executed");
  ROS_INFO("Finished executing first [%u] datapoints, execute: %d", static_cast<unsigned>(pd->i),
           static_cast<int>(executed.val));
}

}  // namespace

void playbackStep(internalState* is, fileData* fd, robotData* robotdata, rvizData* rvdata,
                  moveit::planning_interface::MoveGroupInterface* move_group, playbackData* pd) {
  if (!is->isPlaying) return;

  // A command may have dropped the documents while playing (closing the file, stopping a
  // recording): there is nothing left to play.
  if (!fd->metaFile || fd->playVect == nullptr) {
    ROS_ERROR("No path file loaded, playback ended");
    endPlayback(is, fd, pd);
    return;
  }
  const std::vector<pointRecord>& path = *fd->playVect;

  std::string name;
  try {
    name = velantor::memberString(*fd->metaFile, "name");
  } catch (const nlohmann::json::exception& e) {
    ROS_ERROR("Failed to read path meta data: [%s]", e.what());
    endPlayback(is, fd, pd);
    return;
  }

  // A stopped playback resumes at its index only for the same path: another path starts at
  // its first point.
  if (pd->i != 0 && name != pd->file) pd->i = 0;
  pd->file = name;
  if (pd->i == 0) ROS_INFO("Start Play file: [%s]", name.c_str());
  if (pd->i >= path.size()) {
    ROS_INFO("Stop Play file: [%s]", name.c_str());
    endPlayback(is, fd, pd);
    return;
  }

  velantor::pointGroupMode mode;
  if (!velantor::parsePointGroupMode(robotdata->point_group_mode, &mode)) {
    ROS_ERROR("Invalid Point Group Mode!");
    is->isPlaying = !stopPlay(is, fd);
    ros::shutdown();
    return;
  }
  const char* thresholdKey = mode == velantor::pointGroupMode::dist ? "ds" : "dt";
  double threshold = 0.0;
  try {
    threshold = velantor::memberNumber(*fd->metaFile, thresholdKey);
  } catch (const nlohmann::json::exception& e) {
    ROS_ERROR("Failed to read path meta data: [%s]", e.what());
    endPlayback(is, fd, pd);
    return;
  }

  pd->dsCounter = 0.0;
  pd->dtCounter = 0.0;
  const double sum = velantor::buildGroup(path, &pd->i, mode, threshold, &pd->tempPlayVector);
  const unsigned groupSize = static_cast<unsigned>(pd->tempPlayVector.size());
  if (mode == velantor::pointGroupMode::dist) {
    pd->dsCounter = sum;
    ROS_DEBUG("Built Temp Play Vector; mode:[%s], size:[%u], dist:[%4.1f]", robotdata->point_group_mode.c_str(),
              groupSize, pd->dsCounter);
  } else {
    pd->dtCounter = sum;
    ROS_DEBUG("Built Temp Play Vector; mode:[%s], size:[%u], time:[%4.1f]", robotdata->point_group_mode.c_str(),
              groupSize, pd->dtCounter);
  }

  pd->tempPlanningVector.clear();
  for (const pointRecord& p : pd->tempPlayVector) {
    geometry_msgs::PoseStamped target = twist2Pose(p.point);
    target.header.frame_id = "/world";
    pd->tempPlanningVector.push_back(target);
  }

  if (robotdata->planning_mode == "path") {
    playGroupAsPath(robotdata, rvdata, move_group, pd);
  } else if (robotdata->planning_mode == "joint") {
    // The group is consumed without planning or motion.
  } else {
    ROS_ERROR("Invalid Plannning Mode!");
    is->isPlaying = !stopPlay(is, fd);
    ros::shutdown();
  }
}
