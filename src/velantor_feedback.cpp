// velantor_feedback: tells the panel, on the OUT topics that the relay forwards to MQTT, where
// the arm's tool is (forward kinematics of /joint_states), what the package's nodes log at INFO
// and above (/rosout), and the cell's status (the nodes up, the recorder's and the follower's
// modes as their own lines confirm them).
#include <memory>
#include <string>

#include <moveit/robot_model_loader/robot_model_loader.h>
#include <ros/ros.h>
#include <velantor_ros/feedback/feedback_node.h>
#include <velantor_ros/node_config.h>
#include <velantor_ros/program_help.h>

int main(int argc, char** argv) {
  if (velantor::answerHelp(argc, argv,
                           {"velantor_feedback", "",
                            "Publishes the arm's tool position, the package's log lines and the cell's status on the "
                            "OUT topics for the panel.",
                            velantor::cellNodeLaunchFiles()}))
    return 0;
  using namespace velantor;
  FeedbackSettings settings;
  ROS_topics ros_topics;
  robotData robot_data;

  ros::init(argc, argv, "velantor_feedback");
  endOnSigterm();
  ros::NodeHandle nh;
  // A refused setting has been logged by name; the node does not run without it.
  if (!readFeedbackSettings(nh, settings, ros_topics, robot_data)) return 1;
  setPackageLoggerLevel(ros::console::levels::Info);
  ROS_INFO("Feedback Node Started");

  // The robot model straight from the description parameters, without a move group (nothing to
  // wait for) and without the solvers (forward kinematics is all it takes).
  robot_model_loader::RobotModelLoader loader("robot_description", false);
  auto tool = std::make_unique<feedback::ToolTracker>();
  std::string why = "the robot model could not be loaded from [robot_description]";
  if (!loader.getModel() || !tool->setUp(loader.getModel(), robot_data.move_group_name, &why)) {
    ROS_ERROR("No tool position: %s; events and status are published all the same", why.c_str());
    tool.reset();
  } else {
    ROS_INFO("Tool position of [%s] in [%s] on [%s] at %g Hz", tool->link().c_str(), tool->frame().c_str(),
             ros_topics.coordPub.c_str(), settings.feedback_rate);
  }
  ROS_INFO("Events on [%s], status on [%s]", ros_topics.commandPub.c_str(), ros_topics.statePub.c_str());

  feedback::FeedbackNode node(nh, settings, ros_topics, std::move(tool));
  ros::spin();
  return 0;
}
