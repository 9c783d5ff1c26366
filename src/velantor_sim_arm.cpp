// velantor_sim_arm: a simulated UR10 standing in for the robot driver.
//
// Subscribes to the joint trajectory command topics of the cell's trajectory controllers,
// follows each received trajectory by its time_from_start, and publishes the arm's joint
// states on "/joint_states" at the controller rate.
//
// Private parameters (all optional):
//   ~command_topics     list of JointTrajectory topics to obey
//   ~joint_names        the arm's joints, in the order of ~initial_positions
//   ~initial_positions  start configuration (rad)
//   ~publish_rate       joint state rate (Hz)
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <ros/ros.h>
#include <sensor_msgs/JointState.h>
#include <trajectory_msgs/JointTrajectory.h>

#include "sim_arm/sim_arm.h"

namespace {

const std::vector<std::string> kDefaultTopics = {"/pos_joint_traj_controller/command",
                                                 "/pos_based_pos_traj_controller/command"};
const std::vector<std::string> kDefaultJoints = {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint",
                                                 "wrist_1_joint",      "wrist_2_joint",       "wrist_3_joint"};
const std::vector<double> kDefaultStart = {M_PI / 2, -3 * M_PI / 4, 3 * M_PI / 4, -M_PI / 2, -M_PI / 2, 0.0};

void onCommand(const trajectory_msgs::JointTrajectory::ConstPtr& msg, const std::string& topic,
               velantor_sim::SimArm* arm) {
  std::string error;
  if (arm->command(*msg, ros::Time::now(), &error))
    ROS_DEBUG("Trajectory of %zu points on %s", msg->points.size(), topic.c_str());
  else
    ROS_WARN("Rejected trajectory on %s: %s", topic.c_str(), error.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  ros::init(argc, argv, "velantor_sim_arm");
  ros::NodeHandle nh;
  ros::NodeHandle pnh("~");

  std::vector<std::string> topics = kDefaultTopics;
  std::vector<std::string> joints = kDefaultJoints;
  std::vector<double> start = kDefaultStart;
  double rate = 125.0;
  pnh.getParam("command_topics", topics);
  pnh.getParam("joint_names", joints);
  pnh.getParam("initial_positions", start);
  pnh.getParam("publish_rate", rate);
  if (joints.empty() || joints.size() != start.size()) {
    ROS_ERROR("~initial_positions must hold one value per joint of ~joint_names (%zu names, %zu values)",
              joints.size(), start.size());
    return 1;
  }
  if (!(rate > 0.0)) {
    ROS_ERROR("~publish_rate must be positive, got %f", rate);
    return 1;
  }
  if (topics.empty()) ROS_WARN("~command_topics is empty: the arm will hold its start configuration");

  velantor_sim::SimArm arm(joints, start);
  ros::Publisher state_pub = nh.advertise<sensor_msgs::JointState>("/joint_states", 10);
  std::vector<ros::Subscriber> subs;
  std::vector<std::string> followed;
  for (const std::string& topic : topics) {
    const std::string resolved = ros::names::resolve(topic);
    if (std::find(followed.begin(), followed.end(), resolved) != followed.end()) continue;  // listed twice
    followed.push_back(resolved);
    subs.push_back(nh.subscribe<trajectory_msgs::JointTrajectory>(
        topic, 10, [topic, &arm](const trajectory_msgs::JointTrajectory::ConstPtr& msg) { onCommand(msg, topic, &arm); }));
    ROS_INFO("Simulated arm follows %s", topic.c_str());
  }

  sensor_msgs::JointState js;
  js.name = joints;
  ros::Rate loop(rate);
  while (ros::ok()) {
    ros::spinOnce();
    const ros::Time now = ros::Time::now();
    arm.update(now);
    js.header.stamp = now;
    ++js.header.seq;
    js.position = arm.positions();
    js.velocity = arm.velocities();
    state_pub.publish(js);
    loop.sleep();
  }
  return 0;
}
