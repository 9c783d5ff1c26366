// MQTT client settings and helpers shared by the relay and the communication node.
#pragma once

#include <memory>
#include <string>

#include <mqtt/async_client.h>

namespace ros {
class NodeHandle;
}

namespace velantor {

// How the client is created and connected. The defaults keep the documented behaviour:
// plain TCP, no login, no reconnection, empty client identifier with a clean session and
// no persistence.
struct MqttClientOptions {
  // Messages the client library may hold waiting to be sent. Publishing into a full buffer
  // fails with an error that the forwarding callbacks report; nothing is dropped silently.
  int maxBufferedMessages = 10000;
  // Seconds a connection attempt may take. The protocol version is pinned to 3.1.1 so that
  // an unanswering peer fails once after this time instead of once per protocol version.
  int connectTimeout = 10;
};

// Creates the client (empty client identifier, no persistence). Throws mqtt::exception when
// the library rejects the server URI.
std::unique_ptr<mqtt::async_client> makeMqttClient(const std::string& serverUri, const MqttClientOptions& opts);

// Connect options for a client made by makeMqttClient.
mqtt::connect_options makeConnectOptions(const MqttClientOptions& opts);

// Publishes text on an MQTT topic at QoS 0, not retained, without waiting for the delivery.
// The text ends before its first NUL character. A failure (not connected, full send buffer,
// invalid topic) is logged as a throttled ERROR and the message is dropped; returns false then.
bool publishText(mqtt::async_client* cli, const std::string& topic, const std::string& text);

}  // namespace velantor
