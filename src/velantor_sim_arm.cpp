// velantor_sim_arm: a simulated UR10 standing in for the robot driver.
//
// It follows joint trajectories by their time_from_start, the way the driver's joint trajectory
// controllers do, through both of their interfaces:
//   - the command topics (trajectory_msgs/JointTrajectory), e.g. "/pos_joint_traj_controller/command";
//   - the FollowJointTrajectory action of each controller, "<controller>/follow_joint_trajectory",
//     which MoveIt's simple controller manager drives.
// Both steer the one arm: a trajectory from either replaces the one in progress and preempts
// the action goal being followed. Joint states go out on "/joint_states" at the controller rate.
//
// Its private parameters, all optional, are described in docs/configuration.md ("Simulated
// arm"). The goal defaults are those of the UR driver's trajectory controllers; a goal's own
// goal_tolerance and goal_time_tolerance override them.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <actionlib/server/action_server.h>
#include <control_msgs/FollowJointTrajectoryAction.h>
#include <ros/ros.h>
#include <sensor_msgs/JointState.h>
#include <trajectory_msgs/JointTrajectory.h>
#include <velantor_ros/program_help.h>
#include <velantor_ros/settings.h>
#include <velantor_ros/sim_arm/follow_goal.h>
#include <velantor_ros/sim_arm/sim_arm.h>

namespace velantor {

namespace {

const std::vector<std::string> kDefaultTopics = {"/pos_joint_traj_controller/command",
                                                 "/pos_based_pos_traj_controller/command"};
const std::vector<std::string> kDefaultJoints = {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint",
                                                 "wrist_1_joint",      "wrist_2_joint",       "wrist_3_joint"};
const std::vector<double> kDefaultStart = {M_PI / 2, -3 * M_PI / 4, 3 * M_PI / 4, -M_PI / 2, -M_PI / 2, 0.0};
const std::string kCommandSuffix = "/command";
const std::string kActionSuffix = "/follow_joint_trajectory";

using Result = control_msgs::FollowJointTrajectoryResult;
using Server = actionlib::ActionServer<control_msgs::FollowJointTrajectoryAction>;
using GoalHandle = Server::GoalHandle;

struct GoalSettings {
  velantor::sim::GoalTolerances tolerances;
  ros::Duration feedback_period;
  bool allow_partial = false;
};

// The controllers' side of the arm: trajectories from topics and action goals, one at a time.
// Every call comes from the main thread (the callbacks inside ros::spinOnce()).
class ArmController {
 public:
  ArmController(velantor::sim::SimArm* arm, GoalSettings settings) : arm_(arm), settings_(std::move(settings)) {
    feedback_.joint_names = arm_->jointNames();
  }

  void onTopic(const trajectory_msgs::JointTrajectory& msg, const std::string& topic) {
    std::string error;
    if (!arm_->command(msg, ros::Time::now(), &error)) {
      ROS_WARN("Rejected trajectory on %s: %s", topic.c_str(), error.c_str());
      return;
    }
    ROS_DEBUG("Trajectory of %zu points on %s", msg.points.size(), topic.c_str());
    endGoal("preempted by a trajectory on " + topic);
  }

  void onGoal(GoalHandle gh, const std::string& server) {
    const control_msgs::FollowJointTrajectoryGoal& goal = *gh.getGoal();
    Result result;
    std::string why;
    result.error_code = velantor::sim::checkGoal(goal, arm_->jointNames(), settings_.allow_partial, &why);
    const ros::Time now = ros::Time::now();
    if (result.error_code == Result::SUCCESSFUL && !arm_->command(goal.trajectory, now, &why))
      result.error_code = Result::INVALID_GOAL;
    if (result.error_code != Result::SUCCESSFUL) {
      ROS_WARN("Rejected goal on %s: %s", server.c_str(), why.c_str());
      result.error_string = why;
      gh.setRejected(result, why);
      return;
    }
    endGoal("preempted by a new goal on " + server);
    gh.setAccepted();
    goal_ = gh;
    has_goal_ = true;
    goal_start_ = now;
    goal_end_ =
        now + (goal.trajectory.points.empty() ? ros::Duration(0) : goal.trajectory.points.back().time_from_start);
    goal_tolerances_ = velantor::sim::goalTolerances(goal, arm_->jointNames(), settings_.tolerances);
    next_feedback_ = now;
    ROS_DEBUG("Goal of %zu points on %s", goal.trajectory.points.size(), server.c_str());
  }

  void onCancel(const GoalHandle& gh) {
    if (!has_goal_ || !(gh == goal_)) return;
    trajectory_msgs::JointTrajectory stop;  // no points: hold where the arm is
    arm_->command(stop, ros::Time::now(), nullptr);
    has_goal_ = false;
    Result result;
    result.error_string = "cancelled";
    goal_.setCanceled(result, result.error_string);
  }

  // Feedback and the end of the goal in progress, after the arm has moved to `now`.
  void tick(const ros::Time& now) {
    if (!has_goal_) return;
    if (now >= next_feedback_) {
      feedback_.header.stamp = now;
      feedback_.actual.positions = arm_->positions();
      feedback_.actual.velocities = arm_->velocities();
      feedback_.desired = feedback_.actual;  // the simulated arm is where it is told to be
      feedback_.error.positions.assign(feedback_.joint_names.size(), 0.0);
      feedback_.error.velocities.assign(feedback_.joint_names.size(), 0.0);
      feedback_.actual.time_from_start = feedback_.desired.time_from_start = feedback_.error.time_from_start =
          now - goal_start_;
      goal_.publishFeedback(feedback_);
      next_feedback_ = now + settings_.feedback_period;
    }
    std::string why;
    const velantor::sim::Arrival arrival =
        velantor::sim::checkArrival(arm_->jointNames(), arm_->positions(), arm_->velocities(), arm_->target(),
                                    goal_tolerances_, (now - goal_end_).toSec(), &why);
    if (arrival == velantor::sim::Arrival::kMoving) return;
    has_goal_ = false;
    Result result;
    if (arrival == velantor::sim::Arrival::kArrived) {
      result.error_code = Result::SUCCESSFUL;
      goal_.setSucceeded(result);
    } else {
      ROS_WARN("Goal aborted: %s", why.c_str());
      result.error_code = Result::GOAL_TOLERANCE_VIOLATED;
      result.error_string = why;
      goal_.setAborted(result, why);
    }
  }

 private:
  // The goal in progress ends, its trajectory replaced by another one.
  void endGoal(const std::string& why) {
    if (!has_goal_) return;
    has_goal_ = false;
    Result result;
    result.error_string = why;
    goal_.setCanceled(result, why);
  }

  velantor::sim::SimArm* arm_;
  GoalSettings settings_;
  bool has_goal_ = false;
  GoalHandle goal_;
  ros::Time goal_start_;
  ros::Time goal_end_;
  velantor::sim::GoalTolerances goal_tolerances_;
  ros::Time next_feedback_;
  control_msgs::FollowJointTrajectoryFeedback feedback_;
};

// "<ns>/follow_joint_trajectory" for every command topic "<ns>/command".
std::vector<std::string> actionsOfTopics(const std::vector<std::string>& topics) {
  std::vector<std::string> actions;
  for (const std::string& t : topics) {
    if (t.size() > kCommandSuffix.size() &&
        t.compare(t.size() - kCommandSuffix.size(), kCommandSuffix.size(), kCommandSuffix) == 0)
      actions.push_back(t.substr(0, t.size() - kCommandSuffix.size()) + kActionSuffix);
  }
  return actions;
}

bool positive(const char* name, double value) {
  if (value > 0.0) return true;
  ROS_ERROR("~%s must be positive, got %f", name, value);
  return false;
}

bool notNegative(const char* name, double value) {
  if (value >= 0.0) return true;
  ROS_ERROR("~%s must not be negative, got %f", name, value);
  return false;
}

// The private parameters of the node, with the defaults of the UR driver's controllers.
struct SimArmSettings {
  std::vector<std::string> topics = kDefaultTopics;
  std::vector<std::string> actions;
  std::vector<std::string> joints = kDefaultJoints;
  std::vector<double> start = kDefaultStart;
  double rate = 125.0;
  double goal_tolerance = 0.1;
  double stopped_velocity_tolerance = 0.05;
  double goal_time = 0.6;
  double monitor_rate = 20.0;
  bool allow_partial = false;
};

// Reads the private parameters; false after an ERROR for settings the arm cannot run with. A
// value of another type keeps the default, with a WARN.
bool readSimArmSettings(ros::NodeHandle& pnh, SimArmSettings* s) {
  using velantor::Policy;
  velantor::SettingsReader p(pnh);
  p.read("command_topics", s->topics, Policy::kOptional);
  s->actions = actionsOfTopics(s->topics);
  p.read("action_servers", s->actions, Policy::kOptional);
  p.read("joint_names", s->joints, Policy::kOptional);
  p.read("initial_positions", s->start, Policy::kOptional);
  p.read("publish_rate", s->rate, Policy::kOptional);
  p.read("goal_tolerance", s->goal_tolerance, Policy::kOptional);
  p.read("stopped_velocity_tolerance", s->stopped_velocity_tolerance, Policy::kOptional);
  p.read("goal_time", s->goal_time, Policy::kOptional);
  p.read("action_monitor_rate", s->monitor_rate, Policy::kOptional);
  p.read("allow_partial_joints_goal", s->allow_partial, Policy::kOptional);
  if (s->joints.empty() || s->joints.size() != s->start.size()) {
    ROS_ERROR("~initial_positions must hold one value per joint of ~joint_names (%zu names, %zu values)",
              s->joints.size(), s->start.size());
    return false;
  }
  if (!positive("publish_rate", s->rate) || !positive("action_monitor_rate", s->monitor_rate) ||
      !notNegative("goal_tolerance", s->goal_tolerance) ||
      !notNegative("stopped_velocity_tolerance", s->stopped_velocity_tolerance) ||
      !notNegative("goal_time", s->goal_time))
    return false;
  if (s->topics.empty() && s->actions.empty())
    ROS_WARN("~command_topics and ~action_servers are empty: the arm will hold its start configuration");
  return true;
}

// One subscriber per command topic (a topic listed twice is followed once).
std::vector<ros::Subscriber> followTopics(ros::NodeHandle& nh, const std::vector<std::string>& topics,
                                          ArmController& controller) {
  std::vector<ros::Subscriber> subs;
  std::vector<std::string> followed;
  for (const std::string& topic : topics) {
    const std::string resolved = ros::names::resolve(topic);
    if (std::find(followed.begin(), followed.end(), resolved) != followed.end()) continue;  // listed twice
    followed.push_back(resolved);
    subs.push_back(nh.subscribe<trajectory_msgs::JointTrajectory>(
        topic, 10, [topic, &controller](const trajectory_msgs::JointTrajectory::ConstPtr& msg) {
          controller.onTopic(*msg, topic);
        }));
    ROS_INFO("Simulated arm follows %s", topic.c_str());
  }
  return subs;
}

// One started action server per action (an action listed twice is served once).
std::vector<std::unique_ptr<Server>> serveActions(ros::NodeHandle& nh, const std::vector<std::string>& actions,
                                                  ArmController& controller) {
  std::vector<std::unique_ptr<Server>> servers;
  std::vector<std::string> served;
  for (const std::string& action : actions) {
    const std::string resolved = ros::names::resolve(action);
    if (std::find(served.begin(), served.end(), resolved) != served.end()) continue;
    served.push_back(resolved);
    servers.push_back(std::make_unique<Server>(
        nh, action, [action, &controller](const GoalHandle& gh) { controller.onGoal(gh, action); },
        [&controller](const GoalHandle& gh) { controller.onCancel(gh); }, false));
    servers.back()->start();
    ROS_INFO("Simulated arm serves %s", action.c_str());
  }
  return servers;
}

}  // namespace

}  // namespace velantor

// The settings are checked before anything is built from them; what roscpp or actionlib may
// still throw here ends the node as an uncaught error, as in the other nodes.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  if (velantor::answerHelp(
          argc, argv,
          {"velantor_sim_arm",
           "",
           "A simulated UR10 in place of the robot driver: obeys joint trajectories, publishes /joint_states.",
           {"sim_cell.launch", "sim_demo.launch"}}))
    return 0;
  using namespace velantor;
  ros::init(argc, argv, "velantor_sim_arm");
  ros::NodeHandle nh;
  ros::NodeHandle pnh("~");

  SimArmSettings s;
  if (!readSimArmSettings(pnh, &s)) return 1;

  velantor::sim::SimArm arm(s.joints, s.start);
  GoalSettings settings;
  settings.tolerances =
      velantor::sim::uniformTolerances(s.joints.size(), s.goal_tolerance, s.stopped_velocity_tolerance, s.goal_time);
  settings.feedback_period = ros::Duration(1.0 / s.monitor_rate);
  settings.allow_partial = s.allow_partial;
  ArmController controller(&arm, settings);

  ros::Publisher state_pub = nh.advertise<sensor_msgs::JointState>("/joint_states", 10);
  const std::vector<ros::Subscriber> subs = followTopics(nh, s.topics, controller);
  const std::vector<std::unique_ptr<Server>> servers = serveActions(nh, s.actions, controller);

  sensor_msgs::JointState js;
  js.name = s.joints;
  ros::Rate loop(s.rate);
  while (ros::ok()) {
    ros::spinOnce();
    const ros::Time now = ros::Time::now();
    arm.update(now);
    js.header.stamp = now;
    ++js.header.seq;
    js.position = arm.positions();
    js.velocity = arm.velocities();
    state_pub.publish(js);
    controller.tick(now);
    loop.sleep();
  }
  return 0;
}
