#include <geometry_msgs/Pose.h>
#include <moveit_visual_tools/moveit_visual_tools.h>
#include <velantor_ros/recorder/display.h>

namespace velantor {

// Every operation draws nothing when no visual tools were created (logic run without RViz).

void resetDisplay(rvizData* rvdata) {
  if (!rvdata->vtools) return;
  // The remote control is only made available; the recorder never waits on it.
  rvdata->vtools->loadRemoteControl();
  rvdata->vtools->deleteAllMarkers();
  rvdata->vtools->trigger();
}

void plotPoints(rvizData* rvdata, fileData* fd) {
  if (!rvdata->vtools || fd->playVect->empty()) return;
  const std::vector<pointRecord>& points = *fd->playVect;
  moveit_visual_tools::MoveItVisualTools& vt = *rvdata->vtools;

  for (const pointRecord& p : points) {
    vt.publishSphere(twist2Pose(p.point).pose, rviz_visual_tools::RED, rviz_visual_tools::MEDIUM, "Sphere", 0);
  }
  // The ends of the path get a larger sphere and a label. Each label has an id of its own: with
  // the visual tools' static id both would share one, and RViz would show END in place of START.
  const geometry_msgs::Pose first = twist2Pose(points.front().point).pose;
  vt.publishSphere(first, rviz_visual_tools::RED, rviz_visual_tools::LARGE, "Sphere", 0);
  vt.publishText(first, "START", rviz_visual_tools::WHITE, rviz_visual_tools::LARGE, false);
  const geometry_msgs::Pose last = twist2Pose(points.back().point).pose;
  vt.publishSphere(last, rviz_visual_tools::RED, rviz_visual_tools::LARGE, "Sphere", 0);
  vt.publishText(last, "END", rviz_visual_tools::WHITE, rviz_visual_tools::LARGE, false);
  vt.trigger();
}

void plotTrajectory(rvizData* rvdata, robotData* robotdata, const moveit_msgs::RobotTrajectory& traj) {
  if (!rvdata->vtools) return;
  // Cyan, not the visual tools' dark blue: on RViz's dark background the blue line is barely
  // seen (about 2:1 even on black), cyan stands out (over 16:1) and stays apart from the red
  // points it passes.
  rvdata->vtools->publishTrajectoryLine(traj, robotdata->joint_modelGroup, rviz_visual_tools::CYAN);
  rvdata->vtools->trigger();
}

void clearTrajectory(rvizData* rvdata) {
  if (!rvdata->vtools) return;
  rvdata->vtools->deleteAllMarkers();
  rvdata->vtools->trigger();
}

}  // namespace velantor
