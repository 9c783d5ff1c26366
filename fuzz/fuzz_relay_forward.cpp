// Relay forwarding of arbitrary bytes in both directions, without a broker or a ROS master,
// for the configured relay and for the fixed-topic communication node (byte 0 bit 7).
//
// MQTT to ROS: the dispatcher's message_arrived with any topic and payload, the three ROS
// publishers present, missing from the map or null. The publishers are default-constructed
// (not advertised), so the target watches the dispatcher at the point where it hands a
// message to a publisher: its publish observer gets each message serialized exactly as roscpp
// would send it. Checked: a message goes to the ROS topic of the first role whose MQTT topic
// equals the message's (command, coordinate, state), only when that role has a publisher and
// the message fits the byte limit; it is handed over once and reads back as the payload byte
// for byte (NUL and invalid UTF-8 included); anything else is handed to no one; and once the
// call returns nothing is left charged to the publisher's queue.
// ROS to MQTT: the three callbacks on a client that is not connected must count the failed
// publish and carry on.
//
// Input: byte 0 bits 0-1 the direction and callback, bit 2 grows the payload to over 1 MB,
// bits 3-5 drop a publisher (bit 6: map it to null instead); byte 1 bits 0-6 pick the MQTT
// topic (0-2 the configured ones, otherwise the payload's first 64 bytes), bit 7 gives the
// relay's queues a byte limit of 64 bytes; the rest is the payload.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <ros/publisher.h>
#include <ros/serialization.h>
#include <velantor_ros/relay/comnode.h>
#include <velantor_ros/relay/relay.h>

#include "fuzz_support.h"

using velantor::MQTT_topics;
using velantor::publisherMap;
using velantor::ROS_topics;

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

// What the dispatcher handed to its publishers, read back as a subscriber would get it.
struct Handed {
  std::string topic;
  std::string data;
};

void watch(velantor::MqttDispatcherBase& dispatcher, std::vector<Handed>& handed) {
  dispatcher.setPublishObserver([&handed](const std::string& topic, const ros::SerializedMessage& m) {
    std_msgs::String in;
    ros::serialization::deserializeMessage(m, in);
    handed.push_back({topic, in.data});
  });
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

// The first role (in the order command, coordinate, state) whose MQTT topic is topic; -1 for
// none.
int roleOf(const std::string& topic, const std::string (&mqttTopics)[3]) {
  for (int i = 0; i < 3; ++i)
    if (topic == mqttTopics[i]) return i;
  return -1;
}

// Checks what one inbound message led to: handed to the role's ROS topic once and unchanged,
// or to no one.
void checkHanded(const std::vector<Handed>& handed, int role, uint8_t flags, const std::string (&rosTopics)[3],
                 const std::string& payload, bool fits) {
  const bool hasPublisher = role >= 0 && !(flags & (8 << role));
  if (!hasPublisher || !fits) {
    FUZZ_CHECK(handed.empty());
    return;
  }
  FUZZ_CHECK(handed.size() == 1);
  FUZZ_CHECK(handed[0].topic == rosTopics[role]);
  FUZZ_CHECK(handed[0].data == payload);
}

// Nothing stays charged to a queue: the observed copy is gone and the publishers hold none.
void checkNothingHeld(const velantor::MqttDispatcherBase& dispatcher, const std::string (&rosTopics)[3]) {
  for (const std::string& t : rosTopics) {
    const auto use = dispatcher.queueUse(t);
    if (!use) continue;
    FUZZ_CHECK(use->messages.load() == 0);
    FUZZ_CHECK(use->bytes.load() == 0);
  }
}

// The same for the communication node, whose ROS outputs are its MQTT inputs with a "/".
void comnode(Relay& r, uint8_t flags, uint8_t pick, const std::string& payload) {
  namespace cn = velantor::comnode;
  const std::string in[3] = {cn::kMqttCommandsIn, cn::kMqttCoordinatesIn, cn::kMqttStateIn};
  if ((flags & 3) == 0) {
    const std::string names[3] = {"/" + in[0], "/" + in[1], "/" + in[2]};
    const publisherMap pubs = publishers(r, flags, names);
    const std::string topic = pick < 3 ? in[pick] : payload.substr(0, 64);
    std::vector<Handed> handed;
    {
      cn::mqtt2rosClass dispatcher(*r.client, pubs);
      watch(dispatcher, handed);
      dispatcher.message_arrived(mqtt::make_message(topic, payload));
      checkNothingHeld(dispatcher, names);
    }
    checkHanded(handed, roleOf(topic, in), flags, names, payload, true);
  } else {
    const auto m = velantor::test::text(payload);
    velantor::OutboundStats stats;
    switch (flags & 3) {
      case 1: cn::commandCallback(m, r.client.get(), &stats); break;
      case 2: cn::poseCallback(m, r.client.get(), &stats); break;
      default: cn::stateCallback(m, r.client.get(), &stats); break;
    }
    // Not connected: the publish fails and is counted.
    FUZZ_CHECK(stats.dropped == 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velantor::test::quietRos();
  if (size < 2) return 0;
  Relay& r = relay();
  const uint8_t flags = data[0];
  const uint8_t pick = data[1] & 0x7f;
  const bool byteLimit = (data[1] & 0x80) != 0;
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
    comnode(r, flags, pick, payload);
    return 0;
  }
  if ((flags & 3) == 0) {
    const std::string names[3] = {r.ros.commandSub, r.ros.coordSub, r.ros.stateSub};
    const std::string topics[3] = {r.mqtt.MQTTcommandSub, r.mqtt.MQTTcoordSub, r.mqtt.MQTTstateSub};
    const publisherMap pubs = publishers(r, flags, names);
    const std::string topic = pick < 3 ? topics[pick] : payload.substr(0, 64);
    velantor::InboundQueueLimits limits;
    limits.messages = 10;
    limits.bytes = byteLimit ? 64 : 0;
    // Serialized, a text is its length and the string's length (4 bytes each) before it.
    const bool fits = !byteLimit || payload.size() + 8 <= limits.bytes;
    std::vector<Handed> handed;
    {
      velantor::relay::mqtt2rosClass dispatcher(*r.client, pubs, r.mqtt, r.ros, limits);
      watch(dispatcher, handed);
      dispatcher.message_arrived(mqtt::make_message(topic, payload));
      checkNothingHeld(dispatcher, names);
    }
    checkHanded(handed, roleOf(topic, topics), flags, names, payload, fits);
  } else {
    const auto m = velantor::test::text(payload);
    velantor::relay::OutboundDrops drops(r.ros.commandPub, r.mqtt.MQTTcommandPub, 10);
    switch (flags & 3) {
      case 1: velantor::relay::commandCallback(m, r.client.get(), &r.mqtt, &drops); break;
      case 2: velantor::relay::poseCallback(m, r.client.get(), &r.mqtt, &drops); break;
      default: velantor::relay::stateCallback(m, r.client.get(), &r.mqtt, &drops); break;
    }
    // Not connected: the publish fails and is counted, whatever the text.
    FUZZ_CHECK(drops.refused() == 1 && drops.queueFull() == 0);
    velantor::OutboundStats stats;
    FUZZ_CHECK(!velantor::publishText(r.client.get(), r.mqtt.MQTTcommandPub, payload, &stats));
    FUZZ_CHECK(stats.dropped == 1);
  }
  return 0;
}
