// velantor_recorder: teaches tool paths from the panel's coordinates and replays them through
// the move group. Start-up creates the records, reads the parameters, binds the callbacks and
// the motion and drawing tools; then each loop cycle spins, plays one group and records.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <moveit/move_group_interface/move_group_interface.h>
#include <moveit/robot_state/robot_state.h>
#include <moveit_visual_tools/moveit_visual_tools.h>
#include <ros/ros.h>
#include <std_msgs/String.h>
#include <velantor_ros/motion_node.h>
#include <velantor_ros/node_config.h>
#include <velantor_ros/program_help.h>
#include <velantor_ros/recorder/display.h>
#include <velantor_ros/recorder/path_files.h>
#include <velantor_ros/recorder/play_outputs.h>
#include <velantor_ros/recorder/playback.h>
#include <velantor_ros/recorder/recorder.h>
#include <velantor_ros/velantor_utils.h>

int main(int argc, char** argv) {
  if (velantor::answerHelp(argc, argv,
                           {"velantor_recorder", "",
                            "Teaches tool paths from the panel's coordinates and replays them through motion planning.",
                            velantor::cellNodeLaunchFiles()}))
    return 0;
  using namespace velantor;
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
  PlaybackData play_data;              // group accumulators, group vectors, plan and play index
  CoordinateIntake coordinate_intake;  // lock memory and sequence counters of the targets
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
  play_data.allow_partial_groups = settings.allow_partial_groups;
  play_data.approach_move = settings.approach_move;

  velantor::setPackageLoggerLevel(ros::console::levels::Debug);
  ros::Rate loop_rate(static_cast<double>(settings.loopRate));
  ROS_INFO("Recorder Node Started");

  // The tool position is bound below, once the move group is there; no command is handled before.
  CommandContext command_context;
  command_context.play = &play_data;
  command_context.intake = &coordinate_intake;
  ros::Subscriber command_sub = nh.subscribe<std_msgs::String>(
      ros_topics.commandSub, msgBufferSize,
      [&is, &pos_data, &rviz_data, &file_data, &command_context](const std_msgs::String::ConstPtr& msg) {
        commandCallback(msg, &is, &pos_data, &rviz_data, &file_data, &command_context);
      });
  ros::Subscriber coordinate_sub = nh.subscribe<std_msgs::String>(
      ros_topics.coordSub, msgBufferSize, [&is, &pos_data, &coordinate_intake](const std_msgs::String::ConstPtr& msg) {
        coordinateCallback(msg, &is, &pos_data, &coordinate_intake);
      });
  ros::Subscriber state_sub = nh.subscribe<std_msgs::String>(
      ros_topics.stateSub, msgBufferSize,
      [&is, &aux_data](const std_msgs::String::ConstPtr& msg) { stateCallback(msg, &is, &aux_data); });

  // Advertised so that the outbound topics exist. Only the state topic carries anything: the
  // taught outputs during playback, when replay_outputs is on.
  ros::Publisher command_pub = nh.advertise<std_msgs::String>(ros_topics.commandPub, msgBufferSize);
  ros::Publisher coord_pub = nh.advertise<std_msgs::String>(ros_topics.coordPub, msgBufferSize);
  ros::Publisher state_pub = nh.advertise<std_msgs::String>(ros_topics.statePub, msgBufferSize);
  publisherMap publishers;
  publishers[command_pub.getTopic()] = &command_pub;
  publishers[coord_pub.getTopic()] = &coord_pub;
  publishers[state_pub.getTopic()] = &state_pub;

  // The replayed outputs go out on a thread of their own while a group's execution blocks the loop.
  std::unique_ptr<velantor::OutputSchedule> replayed_outputs;
  if (settings.replay_outputs) {
    replayed_outputs = std::make_unique<velantor::OutputSchedule>([&state_pub](const std::string& text) {
      std_msgs::String msg;
      msg.data = text;
      state_pub.publish(msg);
    });
    play_data.outputs = replayed_outputs.get();
    ROS_INFO("Taught outputs are replayed on [%s] as the arm passes each point", state_pub.getTopic().c_str());
  }

  // The move group on a queue and spinner of its own: playback blocks this loop while a group
  // executes, and the execution's callbacks must still be served. Without move_group within
  // the wait, or with an unknown group, the node cannot run: it ends with the reason logged.
  velantor::MoveGroupConnection motion;
  if (!velantor::connectMotion(&motion, &robot_data, settings.move_group_timeout, "Cannot create the move group"))
    return 1;
  moveit::planning_interface::MoveGroupInterface& move_group = motion.moveGroup();
  // The state seeds the reach check of taught points.
  velantor::setUpRobotState(move_group, &robot_data);
  // Where the arm's tool stands: the move group's current state (from the joint states) and the
  // forward kinematics of its end-effector link, in the planning frame.
  command_context.tool_position = [&move_group]() -> std::optional<geometry_msgs::Point> {
    const std::string& link = move_group.getEndEffectorLink();
    const moveit::core::RobotStatePtr state = move_group.getCurrentState();
    if (!state || link.empty() || !state->getRobotModel()->hasLinkModel(link)) return std::nullopt;
    const Eigen::Vector3d at = state->getGlobalLinkTransform(link).translation();
    geometry_msgs::Point p;
    p.x = at.x();
    p.y = at.y();
    p.z = at.z();
    return p;
  };

  rviz_data.vtools =
      std::make_shared<moveit_visual_tools::MoveItVisualTools>("base_link", "rviz_visual_tools", robot_data.kine_model);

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
