// Helpers of the probes that spin ROS callbacks on their own thread and ask the master about
// the nodes under test, and the text messages handed to their callbacks.
#pragma once

#include <string>

#include <boost/make_shared.hpp>
#include <ros/master.h>
#include <ros/ros.h>
#include <std_msgs/String.h>
#include <xmlrpcpp/XmlRpc.h>

namespace velantor::test {

// Spins callbacks and checks pred every period seconds until it holds or the deadline passes;
// callbacks are spun once more before the last check.
template <typename Pred>
bool spinUntil(Pred p, double seconds, double period) {
  const ros::WallTime end = ros::WallTime::now() + ros::WallDuration(seconds);
  while (ros::WallTime::now() < end) {
    ros::spinOnce();
    if (p()) return true;
    ros::WallDuration(period).sleep();
  }
  ros::spinOnce();
  return p();
}

// A String message with data, as a subscriber's callback receives it.
inline std_msgs::String::ConstPtr text(const std::string& data) {
  auto m = boost::make_shared<std_msgs::String>();
  m->data = data;
  return m;
}

// URI of a node registered with the master, empty when none.
inline std::string lookupNode(const std::string& name) {
  XmlRpc::XmlRpcValue args, result, payload;
  args[0] = ros::this_node::getName();
  args[1] = name;
  if (!ros::master::execute("lookupNode", args, result, payload, false)) return "";
  if (static_cast<int>(result[0]) != 1) return "";
  return static_cast<std::string>(result[2]);
}

}  // namespace velantor::test
