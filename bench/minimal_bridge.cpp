// The reference of relay_load: a minimal MQTT <-> ROS bridge as one would write it with roscpp and
// the Paho client, for the relay's three streams. It forwards inside its callbacks: each ROS
// message is published to MQTT by the callback that receives it (served by one spinner thread),
// and each MQTT message is published to ROS by message_arrived on the client library's thread.
// Library defaults throughout: no socket options, no queue of its own. It counts only the
// publishes the MQTT client refuses, and prints the count when it ends (for the load driver).
//
//   minimal_bridge BROKER_URI QUEUE    (ROS names /bridge/{out,in}/..., MQTT bridge/{robot,panel}/...)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <mqtt/async_client.h>
#include <ros/ros.h>
#include <std_msgs/String.h>

namespace {

const char* const kStreams[] = {"commands", "coordinates", "state"};

class ToRos : public virtual mqtt::callback {
 public:
  std::map<std::string, ros::Publisher> pubs;  // by MQTT topic

  void message_arrived(mqtt::const_message_ptr msg) override {
    const auto it = pubs.find(msg->get_topic());
    if (it == pubs.end()) return;
    std_msgs::String out;
    out.data = msg->get_payload_str();
    it->second.publish(out);
  }
};

}  // namespace

int main(int argc, char** argv) {
  ros::init(argc, argv, "minimal_bridge");
  if (argc < 3) {
    std::fprintf(stderr, "usage: minimal_bridge BROKER_URI QUEUE\n");
    return 2;
  }
  const std::string uri = argv[1];
  const auto queue = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  ros::NodeHandle nh;

  mqtt::async_client cli(uri, "");
  ToRos to_ros;
  for (const char* s : kStreams)
    to_ros.pubs["bridge/panel/" + std::string(s)] =
        nh.advertise<std_msgs::String>("/bridge/in/" + std::string(s), queue);
  cli.set_callback(to_ros);
  try {
    cli.connect()->wait();
    for (const char* s : kStreams) cli.subscribe("bridge/panel/" + std::string(s), 0)->wait();
  } catch (const mqtt::exception& e) {
    std::fprintf(stderr, "minimal_bridge: %s\n", e.what());
    return 1;
  }

  std::atomic<unsigned long> refused{0};
  std::vector<ros::Subscriber> subs;
  for (const char* s : kStreams) {
    const std::string topic = "bridge/robot/" + std::string(s);
    subs.push_back(nh.subscribe<std_msgs::String>("/bridge/out/" + std::string(s), queue,
                                                  [&cli, &refused, topic](const std_msgs::String::ConstPtr& m) {
                                                    try {
                                                      cli.publish(topic, m->data.data(), m->data.size());
                                                    } catch (const mqtt::exception&) {
                                                      ++refused;
                                                    }
                                                  }));
  }
  std::printf("minimal_bridge connected\n");
  std::fflush(stdout);

  ros::AsyncSpinner spinner(1);
  spinner.start();
  ros::waitForShutdown();
  spinner.stop();
  subs.clear();
  try {
    cli.disable_callbacks();
    cli.disconnect()->wait_for(std::chrono::seconds(1));
  } catch (const mqtt::exception&) {
  }
  std::printf("minimal_bridge: %lu publishes refused\n", refused.load());
  return 0;
}
