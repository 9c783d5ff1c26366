// velantor_chatter: the smallest node of the package; publishes "hello world" at 10 Hz.
#include <ros/ros.h>
#include <std_msgs/String.h>
#include <velantor_ros/program_help.h>

int main(int argc, char** argv) {
  if (velantor::answerHelp(argc, argv, {"velantor_chatter", "", "Publishes \"hello world\" on chatter at 10 Hz.", {}}))
    return 0;
  ros::init(argc, argv, "velantor_msg");
  ros::NodeHandle nh;
  // At ten messages a second, the queue of 1000 holds about 100 seconds of output for a slow
  // subscriber before roscpp drops the oldest.
  ros::Publisher chatter_pub = nh.advertise<std_msgs::String>("chatter", 1000);
  ros::Rate loop_rate(10);
  while (ros::ok()) {
    std_msgs::String msg;
    msg.data = "hello world";
    chatter_pub.publish(msg);
    ros::spinOnce();
    // Sleeps only for what is left of the 100 ms period.
    loop_rate.sleep();
  }
  return 0;
}
