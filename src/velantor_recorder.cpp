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
#include <velantor_ros/recorder/recorder_context.h>
#include <velantor_ros/velantor_utils.h>

namespace {

// The move group's motions for playback under the node's signal handling: while the arm moves, a
// SIGINT or SIGTERM leaves ROS up until the loop has stopped the motion; one that came before
// the motion began keeps it from being made.
class MotionUntilStopped : public velantor::MoveGroupMotion {
 public:
  using MoveGroupMotion::MoveGroupMotion;
  moveit::core::MoveItErrorCode execute(const moveit_msgs::RobotTrajectory& trajectory) override {
    const velantor::MotionInProgress moving;
    if (!moving.mayMove()) return moveit::core::MoveItErrorCode(moveit_msgs::MoveItErrorCodes::PREEMPTED);
    return MoveGroupMotion::execute(trajectory);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (velantor::answerHelp(argc, argv,
                           {"velantor_recorder", "",
                            "Teaches tool paths from the panel's coordinates and replays them through motion planning.",
                            velantor::cellNodeLaunchFiles()}))
    return 0;
  using namespace velantor;
  // Every record of the node, for its whole life; the callbacks and steps get it by reference.
  RecorderContext ctx;

  // SIGINT and SIGTERM: the node's own handlers, so that a group in motion is stopped first.
  ros::init(argc, argv, "velantor_recorder", ros::init_options::NoSigintHandler);
  velantor::endOnSignals();
  ros::NodeHandle nh;

  velantor::RecorderSettings settings;
  if (!velantor::readRecorderSettings(nh, settings, ctx.ros_topics, ctx.robot_data)) return 1;
  ctx.param_ns = settings.param_ns;
  fileData& file_data = ctx.file_data;
  file_data.meta_dir_name = settings.meta_dir_name;
  file_data.meta_template_name = settings.meta_template_name;
  file_data.data_dir_name = settings.data_dir_name;
  file_data.data_template_name = settings.data_template_name;
  file_data.meta_ext = settings.meta_ext;
  file_data.data_ext = settings.data_ext;
  const int msgBufferSize = settings.msgBufferSize;
  ctx.nonzero_move = settings.nonzero_move;
  ctx.play_data.allow_partial_groups = settings.allow_partial_groups;
  ctx.play_data.approach_move = settings.approach_move;
  ctx.play_data.stop_during_motion = settings.stop_during_motion;
  // An invalid mode has been warned about; the first PLAY that needs it ends the node.
  ctx.play_data.modes = parsePlaybackModes(ctx.robot_data);
  const ROS_topics& ros_topics = ctx.ros_topics;

  velantor::setPackageLoggerLevel(ros::console::levels::Debug);
  ros::Rate loop_rate(static_cast<double>(settings.loopRate));
  ROS_INFO("Recorder Node Started");

  // The tool position is bound below, once the move group is there; no command is handled before.
  ros::Subscriber command_sub =
      nh.subscribe<std_msgs::String>(ros_topics.commandSub, msgBufferSize,
                                     [&ctx](const std_msgs::String::ConstPtr& msg) { commandCallback(msg, ctx); });
  ros::Subscriber coordinate_sub =
      nh.subscribe<std_msgs::String>(ros_topics.coordSub, msgBufferSize,
                                     [&ctx](const std_msgs::String::ConstPtr& msg) { coordinateCallback(msg, ctx); });
  ros::Subscriber state_sub = nh.subscribe<std_msgs::String>(
      ros_topics.stateSub, msgBufferSize, [&ctx](const std_msgs::String::ConstPtr& msg) { stateCallback(msg, ctx); });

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
    ctx.play_data.outputs = replayed_outputs.get();
    ROS_INFO("Taught outputs are replayed on [%s] as the arm passes each point", state_pub.getTopic().c_str());
  }

  // The move group on a queue and spinner of its own: the execution's callbacks must be served
  // while playback waits in it (in this loop, or on the thread of a group in motion). Without move_group within
  // the wait, or with an unknown group, the node cannot run: it ends with the reason logged.
  velantor::MoveGroupConnection motion;
  if (!velantor::connectMotion(&motion, &ctx.robot_data, settings.move_group_timeout, "Cannot create the move group"))
    return 1;
  moveit::planning_interface::MoveGroupInterface& move_group = motion.moveGroup();
  // The state seeds the reach check of taught points.
  velantor::setUpRobotState(move_group, &ctx.robot_data);
  // Where the arm's tool stands: the move group's current state (from the joint states) and the
  // forward kinematics of its end-effector link, in the planning frame.
  ctx.commands.tool_position = [&move_group]() -> std::optional<geometry_msgs::Point> {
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

  // Playback's motion calls on the move group. With stop_during_motion a group executes on a
  // thread of its own while this loop goes on, and a signal waits for the loop to stop the arm.
  velantor::MoveGroupMotion waiting_motion(move_group);
  MotionUntilStopped stoppable_motion(move_group);
  velantor::PlaybackMotion& play_motion =
      settings.stop_during_motion ? static_cast<velantor::PlaybackMotion&>(stoppable_motion) : waiting_motion;
  if (settings.stop_during_motion)
    ROS_INFO("PLAY stop, REALTIME start, QUIT and SIGINT stop the arm during a group's motion");

  ctx.rviz_data.vtools = std::make_shared<moveit_visual_tools::MoveItVisualTools>("base_link", "rviz_visual_tools",
                                                                                  ctx.robot_data.kine_model);
  if (!velantor::setTrajectoryColour(settings.trajectory_colour))
    ROS_WARN(
        "Parameter [/velantor_ros_recorder/trajectory_colour] is [%s], not one of %s: trajectory lines are drawn BLUE",
        settings.trajectory_colour.c_str(), velantor::trajectoryColourNames().c_str());

  // A playback mode of the settings that is invalid ends the node at the end of the cycle that
  // found it, with status 1: the node cannot play with its configuration.
  bool invalid_mode = false;
  ctx.startCycle = true;
  while (ros::ok() && ctx.is.isRunning && !invalid_mode) {
    if (ctx.startCycle) {
      ctx.startCycle = false;
      resetDisplay(&ctx.rviz_data);
    }
    ros::spinOnce();
    // A SIGINT or SIGTERM ends the node as QUIT does: a group in motion is stopped first.
    if (velantor::endRequested()) ctx.is.isRunning = false;
    invalid_mode = playbackStep(&ctx.is, &ctx.file_data, &ctx.robot_data, &ctx.rviz_data, play_motion,
                                &ctx.play_data) == PlaybackStatus::kEndNode;
    recordingStep(ctx);
    loop_rate.sleep();
  }
  // The loop can end while a group moves (QUIT, a signal, a shutdown): the arm is stopped and
  // the motion waited for before the move group goes.
  finishPlayback(&ctx.is, &ctx.robot_data, &ctx.rviz_data, &ctx.play_data);
  return invalid_mode ? 1 : 0;
}
