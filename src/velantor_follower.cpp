// velantor_follower: follows cartesian targets in real time. At every tick of the jog timer it
// solves inverse kinematics for the latest target and sends the solution to the arm's joint
// trajectory controller as a one-point trajectory.
#include <string>

#include <geometry_msgs/TwistStamped.h>
#include <ros/ros.h>
#include <sensor_msgs/JointState.h>
#include <std_msgs/String.h>
#include <trajectory_msgs/JointTrajectory.h>
#include <velantor_ros/follower/follower.h>
#include <velantor_ros/motion_node.h>
#include <velantor_ros/node_config.h>
#include <velantor_ros/program_help.h>

using namespace velantor::follower;

int main(int argc, char** argv) {
  if (velantor::answerHelp(
          argc, argv,
          {"velantor_follower", "", "Follows streamed cartesian targets in real time by inverse kinematics.",
           velantor::cellNodeLaunchFiles()}))
    return 0;
  using namespace velantor;
  velantor::FollowerSettings settings;
  ROS_topics ros_topics;
  internalState is = initialInternalState();
  positionData pos_data;
  robotData robot_data;
  auxData aux_data;
  ArmFeedback arm_data;
  JogState jog_data;                    // lock memory, first-solve mark, trajectory sequence
  ConversionCounters coordinate_count;  // sequence counters of the targets taken in
  publisherMap publishers;

  ros::init(argc, argv, "velantor_follower");
  velantor::endOnSigterm();
  ros::NodeHandle nh;

  // A refused numeric setting has been logged by name; the node does not run without it.
  if (!velantor::readFollowerSettings(nh, settings, ros_topics, robot_data)) return 1;
  const int msgBufferSize = settings.msgBufferSize;
  arm_data.max_joint_distance = settings.max_joint_distance;

  ros::Rate loop_rate(settings.loopRate);
  velantor::setPackageLoggerLevel(ros::console::levels::Info);
  ROS_INFO("Follower Node Started");

  ros::Publisher jog_pub = nh.advertise<geometry_msgs::TwistStamped>(ros_topics.delta_jog, msgBufferSize);
  ros::Publisher jog_joint_pub = nh.advertise<geometry_msgs::TwistStamped>(ros_topics.delta_joint_jog, msgBufferSize);
  ros::Publisher trj_pub = nh.advertise<trajectory_msgs::JointTrajectory>(ros_topics.traj_jog, msgBufferSize);
  publishers["jog_pub"] = &jog_pub;
  publishers["jog_joint_pub"] = &jog_joint_pub;
  publishers["trj_pub"] = &trj_pub;

  ros::Subscriber command_sub = nh.subscribe<std_msgs::String>(
      ros_topics.commandSub, msgBufferSize,
      [&is, &pos_data](const std_msgs::String::ConstPtr& msg) { commandCallback(msg, &is, &pos_data); });
  ros::Subscriber coordinate_sub = nh.subscribe<std_msgs::String>(
      ros_topics.coordSub, msgBufferSize,
      [&publishers, &pos_data, &coordinate_count](const std_msgs::String::ConstPtr& msg) {
        coordinateCallback(msg, &publishers, &pos_data, &coordinate_count);
      });
  ros::Subscriber state_sub = nh.subscribe<std_msgs::String>(
      ros_topics.stateSub, msgBufferSize,
      [&is, &aux_data](const std_msgs::String::ConstPtr& msg) { stateCallback(msg, &is, &aux_data); });
  // Where the arm is: seeds the first solve and bounds each step. Only the latest state counts.
  ros::Subscriber joint_state_sub = nh.subscribe<sensor_msgs::JointState>(
      "joint_states", 1,
      [&arm_data](const sensor_msgs::JointState::ConstPtr& msg) { jointStateCallback(msg, &arm_data); },
      ros::VoidConstPtr(), ros::TransportHints().tcpNoDelay());

  // The move group on a queue and spinner of its own; the timer and the subscriptions stay on
  // the global queue, served by this loop alone.
  velantor::MoveGroupConnection motion;
  if (!velantor::connectMotion(&motion, &robot_data, settings.move_group_timeout, "Cannot follow with planning group"))
    return 1;
  // The seed and the published trajectories are those of the six-joint arm and its tool link.
  const std::string model_problem = checkFollowerModel(*robot_data.kine_model, robot_data.move_group_name);
  if (!model_problem.empty()) {
    ROS_ERROR("Cannot follow with this robot model: %s", model_problem.c_str());
    return 1;
  }
  // The follower's own IK state: seeded at the first tick, never synchronised with the arm.
  velantor::setUpRobotState(motion.moveGroup(), &robot_data);

  ros::Timer timedPublish = nh.createTimer(
      ros::Duration(1.0 / settings.jogPubRate),
      [&is, &publishers, &pos_data, &robot_data, &arm_data, &jog_data](const ros::TimerEvent& event) {
        timedPublishCallback(event, &is, &publishers, &pos_data, &robot_data, &arm_data, &jog_data);
      },
      false, true);

  while (ros::ok() && is.isRunning) {
    ROS_DEBUG_ONCE("Follower Node Looping");
    ros::spinOnce();
    loop_rate.sleep();
  }
  return 0;
}
