// Playback of a loaded path: once per loop cycle the next group of points is cut from the
// play vector, planned as a cartesian path from the arm's current state, drawn and executed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <geometry_msgs/PoseStamped.h>
#include <moveit/move_group_interface/move_group_interface.h>
#include <velantor_ros/recorder/path_files.h>
#include <velantor_ros/recorder/path_groups.h>
#include <velantor_ros/velantor_utils.h>

// The loop locals of playback, owned by the recorder's main and kept across cycles.
struct playbackData {
  double dsCounter = 0.0;  // path length of the group being built
  double dtCounter = 0.0;  // time of the group being built
  std::vector<pointRecord> tempPlayVector;                   // points of the current group
  std::vector<geometry_msgs::PoseStamped> tempPlanningVector;  // the group as pose targets
  moveit::planning_interface::MoveGroupInterface::Plan jointPlan;  // plan handed to execution
  std::size_t i = 0;  // index of the next point of the play vector; 0 before and after a path
  std::string file;   // meta "name" of the path that i belongs to
};

// Motion settings of cartesian playback, applied before every group. The cartesian path comes
// timed at full speed and is timed again at these scalings of the joints' velocity and
// acceleration limits. The acceleration scaling matches the velocity scaling, the default of
// the planning library's own configurations: a replay speeds up and slows down as gently as it
// moves, and each group starts and ends at rest.
namespace velantor {
constexpr double kPlayVelocityScaling = 0.1;
constexpr double kPlayAccelerationScaling = 0.1;
constexpr double kPlayPlanningTime = 5.0;       // s
constexpr double kPlayGoalTolerance = 0.1;
constexpr double kPlayEeStep = 0.05;            // m, largest end-effector step of the path
constexpr double kPlayJumpThreshold = 0.0;      // the jump test stays off (the overload without one)
}  // namespace velantor

// One playback cycle. Does nothing unless is->isPlaying. Plays the group of fd->playVect
// that starts at pd->i (planning and executing it before returning), or, once the path is
// used up, logs "Stop Play file: [%s]", closes the file through stopPlay and resets pd->i.
// Ends playback with an ERROR when no meta document is loaded or it lacks "name" or the
// grouping's threshold; shuts the node down on an invalid grouping or planning mode.
void playbackStep(internalState* is, fileData* fd, robotData* robotdata, rvizData* rvdata,
                  moveit::planning_interface::MoveGroupInterface* move_group, playbackData* pd);
