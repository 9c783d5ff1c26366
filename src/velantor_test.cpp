// velantor_test: exercises the motion stack of the cell from end to end.
//
// It plans and executes a move to a cartesian goal, reads the joint values back, then sends a
// fixed joint target straight to the position trajectory controller every 20 s. A Ctrl-C ends
// that repetition; the program then computes a cartesian path through six waypoints around the
// current pose, logs and draws it, executes it, and ends.
//
// Start-up waits for move_group up to the private parameter ~move_group_timeout (s); when nothing
// answers, the program ends with an ERROR naming what is missing and status 1.
//
// Ctrl-C handling. With roscpp's own handler a Ctrl-C shuts ROS down at once, and everything
// after that is lost: rosconsole prints nothing more, markers cannot be published, the path
// cannot be executed, and a motion that move_group is executing for the program cannot be
// stopped any more (move_group goes on moving the arm). So the program handles SIGINT itself:
//   - before the repeated command starts, Ctrl-C ends the program (status 0): while the move
//     group moves the arm, that motion is stopped first and ROS shut down once it has ended;
//     otherwise ROS shuts down at once (while the program still waits for move_group, too);
//   - while the command repeats, the first Ctrl-C ends the repetition (within one wait slice,
//     not at the end of the 20 s wait) and the cartesian path runs with ROS still up;
//   - during the cartesian path, Ctrl-C stops the arm's motion and the sequence finishes;
//     a further Ctrl-C ends the program as before the repetition.
// SIGTERM (roslaunch's next step when a node outlasts its SIGINT) ends the program in the same
// way. A signal that comes while such an end is already waiting for a motion to stop shuts ROS
// down at once.
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

#include <geometry_msgs/Pose.h>
#include <geometry_msgs/PoseStamped.h>
#include <moveit/move_group_interface/move_group_interface.h>
#include <moveit/planning_scene_interface/planning_scene_interface.h>
#include <moveit/planning_scene_monitor/planning_scene_monitor.h>
#include <moveit/robot_model/robot_model.h>
#include <moveit/robot_state/robot_state.h>
#include <moveit_msgs/MoveItErrorCodes.h>
#include <moveit_msgs/RobotTrajectory.h>
#include <moveit_visual_tools/moveit_visual_tools.h>
#include <ros/ros.h>
#include <trajectory_msgs/JointTrajectory.h>
#include <trajectory_msgs/JointTrajectoryPoint.h>
#include <velantor_ros/node_config.h>
#include <velantor_ros/program_help.h>

namespace velantor {

namespace {

const std::string MOVEG = "manipulator";
const char* const kLogUr10 = "UR10";

// Where the sequence is, as far as Ctrl-C is concerned.
enum Phase : int { kStartup = 0, kCommanding = 1, kCartesian = 2 };

std::atomic<int> g_phase{kStartup};
std::atomic<bool> g_end_commanding{false};
std::atomic<bool> g_stop_motion{false};  // stop the cartesian path's motion; the sequence goes on
std::atomic<bool> g_end{false};          // the program is to end
std::atomic<bool> g_moving{false};       // a move group call that moves the arm is running

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the SIGINT handler needs lock-free flags");

// Runs in signal context: only lock-free atomics and ros::requestShutdown (which sets a flag).
// While the move group moves the arm, ROS must stay up until that motion is stopped (runMotion
// shuts it down then); a second request does not wait for that.
void requestEnd() {
  if (g_end.exchange(true) || !g_moving.load()) ros::requestShutdown();
}

void onSigint(int) {
  switch (g_phase.load()) {
    case kCommanding:
      if (!g_end_commanding.exchange(true)) return;
      break;
    case kCartesian:
      if (!g_stop_motion.exchange(true)) return;
      break;
    default: break;
  }
  requestEnd();
}

void onSigterm(int) { requestEnd(); }

bool ending() { return g_end.load(); }

double rad2deg(double rad) { return rad * 180.0 / M_PI; }

double valueAt(const std::vector<double>& v, std::size_t i) {
  return i < v.size() ? v[i] : std::numeric_limits<double>::quiet_NaN();
}

// Waits up to `seconds` of wall-clock time; returns early when ROS goes down, the program is to
// end or `until` is set. Waiting in slices keeps a Ctrl-C from costing up to a whole period.
void pauseUnless(double seconds, const std::atomic<bool>& until) {
  const ros::WallTime end = ros::WallTime::now() + ros::WallDuration(seconds);
  while (ros::ok() && !ending() && !until.load()) {
    const ros::WallDuration left = end - ros::WallTime::now();
    if (left <= ros::WallDuration(0.0)) return;
    const ros::WallDuration slice(0.05);
    (left < slice ? left : slice).sleep();
  }
}

// Runs a move group call that moves the arm (move, execute). Meanwhile a request to stop the
// cartesian path's motion or to end the program stops the motion through the move group,
// repeatedly, so that a request made just before the motion began still reaches it. When the
// program is to end, ROS is shut down once the call has returned, and a call not yet begun is
// not made.
template <typename Call>
moveit::core::MoveItErrorCode runMotion(moveit::planning_interface::MoveGroupInterface& movegroup, Call call) {
  g_moving.store(true);
  if (ending()) {
    g_moving.store(false);
    ros::requestShutdown();
    return moveit::core::MoveItErrorCode(moveit_msgs::MoveItErrorCodes::PREEMPTED);
  }
  std::atomic<bool> running{true};
  std::thread stopper([&movegroup, &running] {
    while (running.load()) {
      const bool stop = g_stop_motion.load() || ending();
      if (stop) movegroup.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(stop ? 100 : 20));
    }
  });
  const moveit::core::MoveItErrorCode result = call();
  running.store(false);
  stopper.join();
  g_moving.store(false);
  if (ending()) {
    ROS_INFO("Interrupted: the arm's motion was stopped, the program ends");
    ros::requestShutdown();
  }
  return result;
}

// ---- Stage 1: start-up ---------------------------------------------------------------------

// SIGINT and SIGTERM go to the handlers above, not to roscpp's.
void installSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = onSigint;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sa.sa_handler = onSigterm;
  sigaction(SIGTERM, &sa, nullptr);
}

// The move group of MOVEG, waiting for move_group up to ~move_group_timeout. Null when the program
// is to end, with its exit status in *status: 1 after an ERROR (a bad timeout, nothing answered),
// 0 when a Ctrl-C ended the wait.
std::unique_ptr<moveit::planning_interface::MoveGroupInterface> createMoveGroup(int* status) {
  double move_group_timeout = 0.0;
  *status = 1;
  if (!velantor::readMoveGroupTimeout(&move_group_timeout)) return nullptr;
  try {
    return std::make_unique<moveit::planning_interface::MoveGroupInterface>(MOVEG, std::shared_ptr<tf2_ros::Buffer>(),
                                                                            ros::WallDuration(move_group_timeout));
  } catch (const std::exception& e) {
    // A Ctrl-C while waiting ends the wait: the program ends in order, as asked.
    if (!ros::ok()) {
      *status = 0;
      return nullptr;
    }
    ROS_ERROR("Cannot create the move group [%s]: %s", MOVEG.c_str(), e.what());
    return nullptr;
  }
}

// ---- Stage 2: model information --------------------------------------------------------------

// What the model stage found of the planning group.
struct GroupModel {
  moveit::core::RobotModelConstPtr kine_model;  // keeps the joint model group alive
  const moveit::core::JointModelGroup* joint_model = nullptr;
  std::vector<std::string> jnames;  // the group's joint model names, its fixed joints included
};

GroupModel logModel(moveit::planning_interface::MoveGroupInterface& movegroup) {
  ROS_INFO("LOADING robot model");
  GroupModel g;
  g.kine_model = movegroup.getRobotModel();
  const moveit::core::RobotStatePtr state_model = movegroup.getCurrentState(1.0);
  if (g.kine_model) {
    ROS_INFO("Model base frame: %s", g.kine_model->getModelFrame().c_str());
  } else {
    ROS_ERROR("No robot model for group %s", MOVEG.c_str());
  }

  // The group pointer belongs to the robot model, which kine_model keeps alive.
  if (moveit::core::RobotStatePtr fresh = movegroup.getCurrentState(1.0)) {
    g.joint_model = fresh->getJointModelGroup(MOVEG);
  }
  if (g.joint_model) {
    g.jnames = g.joint_model->getJointModelNames();
  } else {
    ROS_ERROR("No current state with group %s: joint names unknown", MOVEG.c_str());
  }
  for (std::size_t i = 0; i < g.jnames.size(); ++i) {
    ROS_INFO("Joint name[%d]: {%s}", static_cast<int>(i), g.jnames[i].c_str());
  }

  ROS_INFO_NAMED(kLogUr10, "Reference frame: %s", movegroup.getPlanningFrame().c_str());
  ROS_INFO_NAMED(kLogUr10, "End effector link: %s", movegroup.getEndEffectorLink().c_str());
  return g;
}

// ---- Stage 3: move to a cartesian goal -------------------------------------------------------

void moveToCartesianGoal(moveit::planning_interface::MoveGroupInterface& movegroup,
                         moveit_visual_tools::MoveItVisualTools& vtools, const GroupModel& group,
                         moveit::planning_interface::MoveGroupInterface::Plan* my_plan_cart) {
  geometry_msgs::PoseStamped currstate_cart = movegroup.getCurrentPose();
  currstate_cart.pose.position.x = 0.0;
  currstate_cart.pose.position.z = 0.25;
  currstate_cart.pose.position.y = 0.5;
  movegroup.setPoseTarget(currstate_cart);
  movegroup.plan(*my_plan_cart);  // a failed plan leaves an empty trajectory; the sequence goes on
  if (ending()) return;

  vtools.publishText(movegroup.getPoseTarget().pose, "Cartesian Space Goal Position", rviz_visual_tools::RED,
                     rviz_visual_tools::XLARGE);
  if (group.joint_model)
    vtools.publishTrajectoryLine(my_plan_cart->trajectory_, group.joint_model, rviz_visual_tools::RED);
  vtools.trigger();

  runMotion(movegroup, [&movegroup] { return movegroup.move(); });
  pauseUnless(2.0, g_end);
}

// ---- Stage 4: joint read-back ----------------------------------------------------------------

void readBackJoints(moveit::planning_interface::MoveGroupInterface& movegroup) {
  std::vector<double> jpostarget = movegroup.getCurrentJointValues();
  std::vector<double> jposreal;
  const moveit::core::RobotStatePtr state_model = movegroup.getCurrentState(1.0);
  if (state_model) {
    state_model->copyJointGroupPositions(MOVEG, jposreal);
  } else {
    ROS_ERROR("No current state: joint values not read back");
  }
  for (std::size_t i = 0; i < jposreal.size(); ++i) {
    ROS_INFO("Joint val %d-> t:%+6.3f\tr:%+6.3f", static_cast<int>(i), rad2deg(valueAt(jpostarget, i)),
             rad2deg(jposreal[i]));
  }
}

// ---- Stage 5: direct joint command, repeated until stopped -----------------------------------

// Sends the fixed joint target every 20 s until the first Ctrl-C (or ROS goes down). jnames are
// the group's joint model names: the last one, the fixed end-effector joint, is not commanded.
void commandJointsUntilStopped(const ros::Publisher& trajectory_pub, std::vector<std::string> jnames) {
  trajectory_msgs::JointTrajectory tr;
  trajectory_msgs::JointTrajectoryPoint pt;
  ros::Duration d(0.0);
  if (!jnames.empty()) jnames.pop_back();

  g_phase.store(kCommanding);
  while (ros::ok() && !g_end_commanding.load()) {
    tr.joint_names = jnames;
    tr.header.frame_id = "/world";
    tr.header.stamp = ros::Time::now();
    tr.points.clear();

    pt.positions = {M_PI / 2, -M_PI / 2, M_PI / 2, -M_PI / 2, -M_PI / 2, 0.0};
    pt.velocities = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    pt.time_from_start = d;
    d += ros::Duration(2.0);

    tr.points.push_back(pt);
    trajectory_pub.publish(tr);

    pauseUnless(20.0, g_end_commanding);
  }
  g_phase.store(kCartesian);
}

// ---- Stage 6: cartesian path -----------------------------------------------------------------

// Six waypoints around the current pose, each set from the start position, so that P3 and P5 lie
// exactly on the start's coordinates instead of carrying rounding from earlier steps.
std::vector<geometry_msgs::Pose> waypointsAround(geometry_msgs::Pose currpose) {
  const double x = currpose.position.x, y = currpose.position.y, z = currpose.position.z;
  const double offsets[6][3] = {{0.0, 0.0, 0.0},   {0.25, 0.0, 0.0},  {0.25, 0.5, 0.0},
                                {0.0, 0.5, -0.25}, {-0.25, 0.5, 0.0}, {-0.25, 0.0, 0.0}};
  std::vector<geometry_msgs::Pose> wp;
  for (const auto& o : offsets) {
    currpose.position.x = x + o[0];
    currpose.position.y = y + o[1];
    currpose.position.z = z + o[2];
    wp.push_back(currpose);
  }
  return wp;
}

// Slow, even timing: point t is reached 2 s after point t-1, whatever the planner chose. Each
// point is logged, and a sphere drawn at each waypoint.
void timeAndDrawPath(moveit_msgs::RobotTrajectory& traj, const std::vector<geometry_msgs::Pose>& wp,
                     moveit_visual_tools::MoveItVisualTools& vtools) {
  std::vector<trajectory_msgs::JointTrajectoryPoint>& points = traj.joint_trajectory.points;
  for (std::size_t t = 0; t < points.size(); ++t) {
    trajectory_msgs::JointTrajectoryPoint& p = points[t];
    p.time_from_start = ros::Duration(2.0 * static_cast<double>(t));
    ROS_INFO("[%d] Time: %f, Pos: %f %f %f %f %f %f", static_cast<int>(t), p.time_from_start.toSec(),
             rad2deg(valueAt(p.positions, 0)), rad2deg(valueAt(p.positions, 1)), rad2deg(valueAt(p.positions, 2)),
             rad2deg(valueAt(p.positions, 3)), rad2deg(valueAt(p.positions, 4)), rad2deg(valueAt(p.positions, 5)));
    if (t < wp.size()) {
      vtools.publishSphere(wp[t], rviz_visual_tools::BLUE, rviz_visual_tools::MEDIUM, "Sphere", 0);
    }
  }
  vtools.publishPath(wp, rviz_visual_tools::CYAN, rviz_visual_tools::SMALL, "Path");
  vtools.trigger();
}

void runCartesianPath(moveit::planning_interface::MoveGroupInterface& movegroup,
                      moveit_visual_tools::MoveItVisualTools& vtools,
                      moveit::planning_interface::MoveGroupInterface::Plan* my_plan_cart) {
  const double ee_step = 0.01;  // m
  moveit_msgs::RobotTrajectory traj;
  moveit_msgs::MoveItErrorCodes ec;
  const std::vector<geometry_msgs::Pose> wp = waypointsAround(movegroup.getCurrentPose().pose);

  movegroup.setMaxVelocityScalingFactor(1.0);
  movegroup.setPlanningTime(5.0);
  movegroup.setGoalPositionTolerance(0.005);

  // The jump test stays off (a jump threshold of 0): the overload without a threshold.
  const double fraction = movegroup.computeCartesianPath(wp, ee_step, traj, false, &ec);
  ROS_INFO("Trajectory ExitCode: %d", ec.val);
  // The move group client does not say how much of the path was planned (move_group logs it in
  // its own process): the operator learns it here when it is not all of it.
  if (fraction >= 0.0 && fraction < 1.0)
    ROS_INFO("Cartesian path planned only in part: followed %f%% of requested trajectory", fraction * 100.0);
  timeAndDrawPath(traj, wp, vtools);

  my_plan_cart->trajectory_ = traj;
  const moveit::core::MoveItErrorCode result =
      runMotion(movegroup, [&movegroup, my_plan_cart] { return movegroup.execute(*my_plan_cart); });
  ROS_INFO("Execute trajectory: %d", result.val);
}

}  // namespace

}  // namespace velantor

int main(int argc, char** argv) {
  if (velantor::answerHelp(
          argc, argv,
          {"velantor_test",
           "",
           "Exercises the motion stack end to end: plan, move, direct controller command, cartesian path.",
           {"motion_test.launch"}}))
    return 0;
  using namespace velantor;
  ros::init(argc, argv, "velantor_test", ros::init_options::NoSigintHandler);
  installSignalHandlers();

  ros::NodeHandle nh("");
  ros::AsyncSpinner spinner(1);
  spinner.start();

  ros::Publisher trajectory_pub =
      nh.advertise<trajectory_msgs::JointTrajectory>("/pos_based_pos_traj_controller/command", 1000);

  ROS_INFO("Hello world!");

  int status = 0;
  const std::unique_ptr<moveit::planning_interface::MoveGroupInterface> movegroup_ptr = createMoveGroup(&status);
  if (!movegroup_ptr) return status;
  moveit::planning_interface::MoveGroupInterface& movegroup = *movegroup_ptr;
  moveit::planning_interface::PlanningSceneInterface scene;
  // The monitor's model comes from the robot description parameter (the group name is no such
  // parameter: with it the monitor would have no model and log an ERROR on every run).
  planning_scene_monitor::PlanningSceneMonitor smon("robot_description");
  smon.startSceneMonitor(planning_scene_monitor::PlanningSceneMonitor::DEFAULT_PLANNING_SCENE_TOPIC);

  const GroupModel group = logModel(movegroup);
  moveit_visual_tools::MoveItVisualTools vtools("base_link", "rviz_visual_tools");
  vtools.loadRemoteControl();
  vtools.deleteAllMarkers();

  // A Ctrl-C before the repetition ends the sequence where it is (see the top of this file).
  moveit::planning_interface::MoveGroupInterface::Plan my_plan_cart;
  if (!ending()) moveToCartesianGoal(movegroup, vtools, group, &my_plan_cart);
  if (!ending()) readBackJoints(movegroup);
  if (!ending()) commandJointsUntilStopped(trajectory_pub, group.jnames);
  if (!ending()) runCartesianPath(movegroup, vtools, &my_plan_cart);

  smon.stopStateMonitor();
  smon.stopSceneMonitor();
  return 0;
}
