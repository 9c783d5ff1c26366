// Relay forwarding of arbitrary bytes in both directions, without a broker or a ROS master,
// for the configured relay and for the fixed-topic communication node (byte 0 bit 7).
//
// MQTT to ROS: the dispatcher's message_arrived with any topic and payload, the three ROS
// publishers present, missing from the map or null. The publishers are default-constructed
// (not advertised): publishing on them does nothing, so the routing and the message building
// run as in the node. The message handed to publish is rebuilt here the same way and must
// carry the payload byte for byte, NUL and invalid UTF-8 included, through ROS serialization.
// ROS to MQTT: the three callbacks on a client that is not connected must report the failed
// publish and carry on.
//
// Input: byte 0 bits 0-1 the direction and callback, bit 2 grows the payload to over 1 MB,
// bits 3-5 drop a publisher (bit 6: map it to null instead); byte 1 picks the MQTT topic
// (0-2 the configured ones, otherwise the payload's first 64 bytes); the rest is the payload.
#include <cstddef>
#include <cstdint>
#include <string>

#include <ros/publisher.h>
#include <ros/serialization.h>
#include <velantor_ros/relay/comnode.h>
#include <velantor_ros/relay/relay.h>

#include "fuzz_support.h"

namespace {

struct Relay {
  MQTT_topics mqtt;
  ROS_topics ros;
  std::unique_ptr<mqtt::async_client> client;
  ros::Publisher command, coord, state;

  Relay() {
    mqtt.MQTTcommandSub = "/velantor/in/command";
    mqtt.MQTTcoordSub = "/velantor/in/coordinate";
    mqtt.MQTTstateSub = "/velantor/in/state";
    mqtt.MQTTcommandPub = "/velantor/out/command";
    mqtt.MQTTcoordPub = "/velantor/out/coordinate";
    mqtt.MQTTstatePub = "/velantor/out/state";
    mqtt.mqttHost = "tcp://127.0.0.1:1883";
    ros.commandSub = "/velantor/in/command";
    ros.coordSub = "/velantor/in/coordinate";
    ros.stateSub = "/velantor/in/state";
    ros.commandPub = "/velantor/out/command";
    ros.coordPub = "/velantor/out/coordinate";
    ros.statePub = "/velantor/out/state";
    // Made, never connected: nothing leaves the process.
    client = velantor::makeMqttClient(mqtt.mqttHost, velantor::MqttClientOptions());
  }
};

Relay& relay() {
  static Relay r;
  return r;
}

// The bytes as a subscriber of the ROS topic would get them.
std::string throughRos(const std::string& payload) {
  std_msgs::String out;
  out.data = payload;
  const ros::SerializedMessage m = ros::serialization::serializeMessage(out);
  std_msgs::String in;
  ros::serialization::IStream s(m.message_start, static_cast<uint32_t>(m.num_bytes - (m.message_start - m.buf.get())));
  ros::serialization::deserialize(s, in);
  return in.data;
}

// The dispatcher's publishers under the given ROS names: each present unless byte 0 bits 3-5
// drop it, dropped ones left out of the map or (bit 6) mapped to null.
publisherMap publishers(Relay& r, uint8_t flags, const std::string (&names)[3]) {
  publisherMap pubs;
  ros::Publisher* const own[3] = {&r.command, &r.coord, &r.state};
  for (int i = 0; i < 3; ++i) {
    if (!(flags & (8 << i)))
      pubs[names[i]] = own[i];
    else if (flags & 0x40)
      pubs[names[i]] = nullptr;
  }
  return pubs;
}

// The same for the communication node, whose ROS outputs are its MQTT inputs with a "/".
void comnode(Relay& r, uint8_t flags, uint8_t pick, const std::string& payload) {
  namespace cn = velantor::comnode;
  const char* const in[3] = {cn::kMqttCommandsIn, cn::kMqttCoordinatesIn, cn::kMqttStateIn};
  if ((flags & 3) == 0) {
    const std::string names[3] = {std::string("/") + in[0], std::string("/") + in[1], std::string("/") + in[2]};
    const publisherMap pubs = publishers(r, flags, names);
    const std::string topic = pick < 3 ? std::string(in[pick]) : payload.substr(0, 64);
    cn::mqtt2rosClass dispatcher(*r.client, pubs);
    const mqtt::const_message_ptr msg = mqtt::make_message(topic, payload);
    dispatcher.message_arrived(msg);
    FUZZ_CHECK(msg->get_payload_str() == payload);
  } else {
    const auto m = fuzzsupport::text(payload);
    switch (flags & 3) {
      case 1: cn::commandCallback(m, r.client.get()); break;
      case 2: cn::poseCallback(m, r.client.get()); break;
      default: cn::stateCallback(m, r.client.get()); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::quietRos();
  if (size < 2) return 0;
  Relay& r = relay();
  const uint8_t flags = data[0];
  std::string payload(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (flags & 4) {
    // Over 1 MB: the input repeated (or a byte ramp for an empty one).
    std::string big;
    big.reserve(1100000);
    if (payload.empty())
      for (int i = 0; big.size() < 1050000; ++i) big += static_cast<char>(i & 0xff);
    else
      while (big.size() < 1050000) big += payload;
    payload.swap(big);
  }

  if (flags & 0x80) {
    comnode(r, flags, data[1], payload);
    return 0;
  }
  if ((flags & 3) == 0) {
    const std::string names[3] = {r.ros.commandSub, r.ros.coordSub, r.ros.stateSub};
    const publisherMap pubs = publishers(r, flags, names);
    const std::string* const topics[3] = {&r.mqtt.MQTTcommandSub, &r.mqtt.MQTTcoordSub, &r.mqtt.MQTTstateSub};
    const std::string topic = data[1] < 3 ? *topics[data[1]] : payload.substr(0, 64);
    velantor::relay::mqtt2rosClass dispatcher(*r.client, pubs, r.mqtt, r.ros);
    const mqtt::const_message_ptr msg = mqtt::make_message(topic, payload);
    dispatcher.message_arrived(msg);
    FUZZ_CHECK(msg->get_payload_str() == payload);
    if (size < 4096) FUZZ_CHECK(throughRos(msg->get_payload_str()) == payload);
  } else {
    const auto m = fuzzsupport::text(payload);
    switch (flags & 3) {
      case 1: velantor::relay::commandCallback(m, r.client.get(), &r.mqtt); break;
      case 2: velantor::relay::poseCallback(m, r.client.get(), &r.mqtt); break;
      default: velantor::relay::stateCallback(m, r.client.get(), &r.mqtt); break;
    }
    // Not connected: the publish fails and is reported, whatever the text.
    FUZZ_CHECK(!velantor::publishText(r.client.get(), r.mqtt.MQTTcommandPub, payload));
  }
  return 0;
}
