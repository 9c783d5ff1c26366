// velantor_follower: follows cartesian targets in real time. At every tick of the jog timer it
// solves inverse kinematics for the latest target and sends the solution to the arm's joint
// trajectory controller as a one-point trajectory.
#include <boost/bind/bind.hpp>
#include <string>

#include <geometry_msgs/TwistStamped.h>
#include <moveit/move_group_interface/move_group_interface.h>
#include <ros/ros.h>
#include <sensor_msgs/JointState.h>
#include <std_msgs/String.h>
#include <trajectory_msgs/JointTrajectory.h>
#include <velantor_ros/follower/follower.h>
#include <velantor_ros/motion_node.h>
#include <velantor_ros/node_config.h>

using namespace velantor::follower;
using boost::placeholders::_1;

int main(int argc, char** argv) {
  velantor::FollowerSettings settings;
  ROS_topics ros_topics;
  internalState is = initialInternalState();
  positionData pos_data;
  robotData robot_data;
  auxData aux_data;
  armFeedback arm_data;
  publisherMap publishers;

  ros::init(argc, argv, "velantor_follower");
  velantor::endOnSigterm();
  ros::NodeHandle nh;

  // A refused numeric setting has been logged by name; the node does not run without it.
  if (!velantor::readFollowerSettings(nh, settings, ros_topics, robot_data)) return 1;
  const int msgBufferSize = settings.msgBufferSize;
  arm_data.maxJointDistance = settings.maxJointDistance;

  ros::Rate loop_rate(settings.loopRate);
  velantor::setPackageLoggerLevel(ros::console::levels::Info);
  ROS_INFO("Follower Node Started");

  ros::Publisher jog_pub = nh.advertise<geometry_msgs::TwistStamped>(ros_topics.delta_jog, msgBufferSize);
  ros::Publisher jog_joint_pub =
      nh.advertise<geometry_msgs::TwistStamped>(ros_topics.delta_joint_jog, msgBufferSize);
  ros::Publisher trj_pub = nh.advertise<trajectory_msgs::JointTrajectory>(ros_topics.traj_jog, msgBufferSize);
  publishers["jog_pub"] = &jog_pub;
  publishers["jog_joint_pub"] = &jog_joint_pub;
  publishers["trj_pub"] = &trj_pub;

  ros::Subscriber command_sub = nh.subscribe<std_msgs::String>(
      ros_topics.commandSub, msgBufferSize, boost::bind(&commandCallback, _1, &is, &pos_data));
  ros::Subscriber coordinate_sub = nh.subscribe<std_msgs::String>(
      ros_topics.coordSub, msgBufferSize, boost::bind(&coordinateCallback, _1, &publishers, &pos_data));
  ros::Subscriber state_sub = nh.subscribe<std_msgs::String>(ros_topics.stateSub, msgBufferSize,
                                                             boost::bind(&stateCallback, _1, &is, &aux_data));
  // Where the arm is: seeds the first solve and bounds each step. Only the latest state counts.
  ros::Subscriber joint_state_sub =
      nh.subscribe<sensor_msgs::JointState>("joint_states", 1, boost::bind(&jointStateCallback, _1, &arm_data),
                                            ros::VoidConstPtr(), ros::TransportHints().tcpNoDelay());

  // The move group on a queue and spinner of its own; the timer and the subscriptions stay on
  // the global queue, served by this loop alone.
  velantor::MoveGroupConnection motion;
  std::string motionError;
  if (!motion.connect(robot_data.move_group_name, settings.move_group_timeout, &motionError)) {
    ROS_ERROR("Cannot follow with planning group [%s]: %s", robot_data.move_group_name.c_str(), motionError.c_str());
    return 1;
  }
  moveit::planning_interface::MoveGroupInterface* move_group = &motion.moveGroup();
  robot_data.kine_model = move_group->getRobotModel();
  if (!robot_data.kine_model) {
    ROS_ERROR("Cannot follow with planning group [%s]: no robot model", robot_data.move_group_name.c_str());
    return 1;
  }
  // The seed and the published trajectories are those of the six-joint arm and its tool link.
  const std::string modelProblem = checkFollowerModel(*robot_data.kine_model, robot_data.move_group_name);
  if (!modelProblem.empty()) {
    ROS_ERROR("Cannot follow with this robot model: %s", modelProblem.c_str());
    return 1;
  }
  // The follower's own IK state: seeded at the first tick, never synchronised with the arm.
  robot_data.kine_state = std::make_shared<moveit::core::RobotState>(robot_data.kine_model);
  robot_data.joint_modelGroup = robot_data.kine_state->getJointModelGroup(robot_data.move_group_name);
  robot_data.joint_names = robot_data.joint_modelGroup->getVariableNames();

  ROS_INFO("Planning in Frame: %s for link: %s", move_group->getPlanningFrame().c_str(),
           move_group->getEndEffectorLink().c_str());
  ROS_INFO("IK calc in Frame: %s", robot_data.kine_model->getModelFrame().c_str());

  ros::Timer timedPublish = nh.createTimer(
      ros::Duration(1.0 / settings.jogPubRate),
      boost::bind(&timedPublishCallback, _1, &is, &publishers, &pos_data, &robot_data, &arm_data), false, true);

  while (ros::ok() && is.isRunning) {
    ROS_DEBUG_ONCE("Follower Node Looping");
    ros::spinOnce();
    loop_rate.sleep();
  }
  return 0;
}
