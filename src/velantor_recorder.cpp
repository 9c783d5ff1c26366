// velantor_recorder: teaches tool paths from the panel's coordinates and replays them through
// the move group. Start-up creates the records, reads the parameters, binds the callbacks and
// the motion and drawing tools; then each loop cycle spins, plays one group and records.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/bind/bind.hpp>
#include <moveit/move_group_interface/move_group_interface.h>
#include <moveit/robot_state/robot_state.h>
#include <moveit_visual_tools/moveit_visual_tools.h>
#include <ros/ros.h>
#include <std_msgs/String.h>
#include <velantor_ros/motion_node.h>
#include <velantor_ros/node_config.h>
#include <velantor_ros/recorder/display.h>
#include <velantor_ros/recorder/path_files.h>
#include <velantor_ros/recorder/playback.h>
#include <velantor_ros/recorder/recorder.h>
#include <velantor_ros/velantor_utils.h>

using boost::placeholders::_1;

int main(int argc, char** argv) {
  ROS_topics ros_topics;
  internalState is = initialInternalState();
  auxData aux_data;
  positionData pos_data;
  robotData robot_data;
  rvizData rviz_data;
  fileData file_data;
  pointRecord currentPoint;
  std::vector<pointRecord> recordVector;
  std::vector<pointRecord> playVector;
  playbackData play_data;  // group accumulators, group vectors, plan and play index
  file_data.recordVect = &recordVector;
  file_data.playVect = &playVector;

  ros::init(argc, argv, "velantor_recorder");
  velantor::endOnSigterm();
  ros::NodeHandle nh;

  velantor::RecorderSettings settings;
  if (!velantor::readRecorderSettings(nh, settings, ros_topics, robot_data)) return 1;
  file_data.meta_dir_name = settings.meta_dir_name;
  file_data.meta_template_name = settings.meta_template_name;
  file_data.data_dir_name = settings.data_dir_name;
  file_data.data_template_name = settings.data_template_name;
  file_data.meta_ext = settings.meta_ext;
  file_data.data_ext = settings.data_ext;
  const int msgBufferSize = settings.msgBufferSize;
  const double nonzero_move = settings.nonzero_move;
  play_data.allowPartialGroups = settings.allow_partial_groups;
  play_data.approachMove = settings.approach_move;

  velantor::setPackageLoggerLevel(ros::console::levels::Debug);
  ros::Rate loop_rate(static_cast<double>(settings.loopRate));
  ROS_INFO("Recorder Node Started");

  ros::Subscriber commandSub = nh.subscribe<std_msgs::String>(
      ros_topics.commandSub, msgBufferSize,
      boost::bind(static_cast<void (*)(const std_msgs::String::ConstPtr&, internalState*, positionData*, rvizData*,
                                       fileData*, playCursor*)>(&commandCallback),
                  _1, &is, &pos_data, &rviz_data, &file_data, static_cast<playCursor*>(&play_data)));
  ros::Subscriber coordSub = nh.subscribe<std_msgs::String>(
      ros_topics.coordSub, msgBufferSize,
      boost::bind(static_cast<void (*)(const std_msgs::String::ConstPtr&, internalState*, positionData*)>(
                      &coordinateCallback),
                  _1, &is, &pos_data));
  ros::Subscriber stateSub = nh.subscribe<std_msgs::String>(
      ros_topics.stateSub, msgBufferSize, boost::bind(&stateCallback, _1, &is, &aux_data));

  // Advertised so that the outbound topics exist; the recorder publishes nothing on them.
  ros::Publisher commandPub = nh.advertise<std_msgs::String>(ros_topics.commandPub, msgBufferSize);
  ros::Publisher coordPub = nh.advertise<std_msgs::String>(ros_topics.coordPub, msgBufferSize);
  ros::Publisher statePub = nh.advertise<std_msgs::String>(ros_topics.statePub, msgBufferSize);
  publisherMap publishers;
  publishers[commandPub.getTopic()] = &commandPub;
  publishers[coordPub.getTopic()] = &coordPub;
  publishers[statePub.getTopic()] = &statePub;

  // The move group on a queue and spinner of its own: playback blocks this loop while a group
  // executes, and the execution's callbacks must still be served. Without move_group within
  // the wait, or with an unknown group, the node cannot run: it ends with the reason logged.
  velantor::MoveGroupConnection motion;
  std::string motionError;
  if (!motion.connect(robot_data.move_group_name, settings.move_group_timeout, &motionError)) {
    ROS_ERROR("Cannot create the move group [%s]: %s", robot_data.move_group_name.c_str(), motionError.c_str());
    return 1;
  }
  moveit::planning_interface::MoveGroupInterface& move_group = motion.moveGroup();
  robot_data.kine_model = move_group.getRobotModel();
  robot_data.kine_state = std::make_shared<moveit::core::RobotState>(robot_data.kine_model);
  // A new state's values are unset in the motion library; they seed the reach check of taught points.
  robot_data.kine_state->setToDefaultValues();
  robot_data.joint_modelGroup = robot_data.kine_state->getJointModelGroup(robot_data.move_group_name);
  robot_data.joint_names = robot_data.joint_modelGroup->getVariableNames();
  ROS_INFO("Planning in Frame: %s for link: %s", move_group.getPlanningFrame().c_str(),
           move_group.getEndEffectorLink().c_str());
  ROS_INFO("IK calc in Frame: %s", robot_data.kine_model->getModelFrame().c_str());

  rviz_data.vtools = std::make_shared<moveit_visual_tools::MoveItVisualTools>(
      "base_link", "rviz_visual_tools", robot_data.kine_model);

  bool startCycle = true;
  while (ros::ok() && is.isRunning) {
    if (startCycle) {
      startCycle = false;
      resetDisplay(&rviz_data);
    }
    ros::spinOnce();
    if (is.isPlaying) playbackStep(&is, &file_data, &robot_data, &rviz_data, &move_group, &play_data);
    if (is.isRecording && pos_data.isNew)
      recordPoint(&pos_data, &aux_data, &currentPoint, &recordVector, &playVector, nonzero_move, &robot_data);
    loop_rate.sleep();
  }
  return 0;
}
