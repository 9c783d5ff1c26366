// RViz display of the recorder: the points of an opened path and the trajectories played.
// Markers are batched in the visual tools and sent by trigger(). Each operation draws nothing
// when rvdata->vtools is null.
#pragma once

#include <string>

#include <moveit_msgs/RobotTrajectory.h>
#include <velantor_ros/motion_records.h>
#include <velantor_ros/recorder/path_files.h>

namespace velantor {

// First loop cycle: enables the remote control and clears every marker left in RViz.
void resetDisplay(rvizData* rvdata);

// A medium red sphere per point of fd->playVect, large spheres and the texts "START" and
// "END" at the first and last point. Draws nothing for an empty play vector.
void plotPoints(rvizData* rvdata, fileData* fd);

// The colour of the trajectory lines from its visual-tools name ("BLUE", "CYAN", ...); blue until
// set. The visual tools' blue is dark: on RViz's dark background a line in it is hard to see
// (about 2:1 even on black), which a light colour such as cyan is not (over 16:1). An unknown
// name is refused (false) and leaves the colour as it was.
bool setTrajectoryColour(const std::string& name);
// The names setTrajectoryColour takes, comma-separated, for a message.
std::string trajectoryColourNames();

// The end-effector line of one planned trajectory of the planning group, in the trajectory colour.
void plotTrajectory(rvizData* rvdata, robotData* robotdata, const moveit_msgs::RobotTrajectory& traj);

// Deletes every marker: points and trajectory lines.
void clearTrajectory(rvizData* rvdata);

}  // namespace velantor
