#include <array>
#include <utility>

#include <geometry_msgs/Pose.h>
#include <moveit_visual_tools/moveit_visual_tools.h>
#include <velantor_ros/recorder/display.h>

namespace velantor {

namespace {

// The visual tools' colours a trajectory line may take, by name.
constexpr std::array<std::pair<const char*, rviz_visual_tools::colors>, 12> kLineColours{{
    {"BLUE", rviz_visual_tools::BLUE},
    {"CYAN", rviz_visual_tools::CYAN},
    {"GREEN", rviz_visual_tools::GREEN},
    {"GREY", rviz_visual_tools::GREY},
    {"LIME_GREEN", rviz_visual_tools::LIME_GREEN},
    {"MAGENTA", rviz_visual_tools::MAGENTA},
    {"ORANGE", rviz_visual_tools::ORANGE},
    {"PINK", rviz_visual_tools::PINK},
    {"PURPLE", rviz_visual_tools::PURPLE},
    {"RED", rviz_visual_tools::RED},
    {"WHITE", rviz_visual_tools::WHITE},
    {"YELLOW", rviz_visual_tools::YELLOW},
}};

// Set once at start, before the loop draws anything; blue until then.
rviz_visual_tools::colors trajectory_colour = rviz_visual_tools::BLUE;

}  // namespace

bool setTrajectoryColour(const std::string& name) {
  for (const auto& [known, colour] : kLineColours) {
    if (name == known) {
      trajectory_colour = colour;
      return true;
    }
  }
  return false;
}

std::string trajectoryColourNames() {
  std::string names;
  for (const auto& entry : kLineColours) names += (names.empty() ? "" : ", ") + std::string(entry.first);
  return names;
}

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
  rvdata->vtools->publishTrajectoryLine(traj, robotdata->joint_modelGroup, trajectory_colour);
  rvdata->vtools->trigger();
}

void clearTrajectory(rvizData* rvdata) {
  if (!rvdata->vtools) return;
  rvdata->vtools->deleteAllMarkers();
  rvdata->vtools->trigger();
}

}  // namespace velantor
