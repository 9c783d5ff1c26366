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
  int max_buffered_messages = 10000;
  // Seconds a connection attempt may take. The protocol version is pinned to 3.1.1 so that
  // an unanswering peer fails once after this time instead of once per protocol version.
  int connect_timeout = 10;
  // Seconds between the client's pings while nothing else is sent: a broker that hears nothing
  // for one and a half times this ends the connection and sends the will (a lost network, a
  // hung client). The client library's default.
  int keep_alive = 60;
  // Login, sent only when user is not empty. The password is never logged.
  std::string user;
  std::string password;
  // CA certificate file that the broker's certificate must chain to, for "ssl://"
  // addresses; empty: the system's trust store. The broker's host name is verified.
  std::string ca_file;
  // Keep trying to connect: when the broker is not there at the start and after a lost
  // connection (the relay's BrokerLink does the retries, so that each attempt is logged).
  // Off: the relay ends when the first connection fails, and a lost connection stays lost.
  bool reconnect = false;
  // Availability topic: when set, each connection carries the MQTT last will kOffline (retained,
  // QoS 1) on it, which the broker sends when the connection ends without a disconnect (a crash,
  // a lost network). Empty: no will.
  std::string status_topic;
};

// The two availability texts: retained on the availability topic, "online" while the relay is
// connected, "offline" (its will, and said by the relay itself before an orderly disconnect).
extern const char* const kOnline;
extern const char* const kOffline;
// QoS of the availability messages: the broker acknowledges them.
constexpr int kAvailabilityQos = 1;

// True for addresses the client reaches over TLS.
bool isTlsUri(const std::string& server_uri);

// Creates the client (empty client identifier, no persistence). Throws mqtt::exception when
// the library rejects the server URI.
std::unique_ptr<mqtt::async_client> makeMqttClient(const std::string& server_uri, const MqttClientOptions& opts);

// Connect options for a client made by makeMqttClient.
mqtt::connect_options makeConnectOptions(const std::string& server_uri, const MqttClientOptions& opts);

// Port of a broker address ("tcp://host:1883"); the scheme's default port when none is given.
int brokerPort(const std::string& server_uri);

// Host and port of a broker address, for log lines: "tcp://10.0.0.5" gives "10.0.0.5:1883".
std::string brokerAddress(const std::string& server_uri);

// Turns Nagle's algorithm off on this process's TCP sockets connected to the given port, and
// returns how many it set. The MQTT client library offers no socket option of its own: with
// Nagle's algorithm, a message sent right after another (several ROS messages forwarded in
// one loop cycle) waits for the broker's acknowledgement of the first, which the broker's
// side delays by up to tens of milliseconds since it sends nothing back at QoS 0.
int setTcpNoDelayToPort(int port);

// What a node's ROS-to-MQTT forwarding counts, for the node's whole life; owned by its main and
// used on its main thread only (the forwarding callbacks run inside ros::spinOnce()).
struct OutboundStats {
  unsigned long dropped = 0;  // messages that could not be handed to the client
};

// Publishes text on an MQTT topic at QoS 0, not retained, without waiting for the delivery.
// The text ends before its first NUL character. When the client refuses it (not connected, full
// send buffer, invalid topic) the message is dropped and false is returned with the client
// library's reason in error.
bool tryPublishText(mqtt::async_client* cli, const std::string& topic, const std::string& text, std::string& error);

// As tryPublishText; a refused message is counted in stats and logged as a throttled ERROR with
// the count so far.
bool publishText(mqtt::async_client* cli, const std::string& topic, const std::string& text, OutboundStats* stats);

}  // namespace velantor
