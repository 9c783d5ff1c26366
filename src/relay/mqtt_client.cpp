#include <MQTTAsync.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <ros/console.h>
#include <velantor_ros/relay/mqtt_client.h>

namespace velantor {

const char* const kOnline = "online";
const char* const kOffline = "offline";

std::unique_ptr<mqtt::async_client> makeMqttClient(const std::string& server_uri, const MqttClientOptions& opts) {
  // The C library keeps an in-memory protocol trace by default and formats a text line into
  // it for every packet sent and received; only errors are kept.
  MQTTAsync_setTraceLevel(MQTTASYNC_TRACE_ERROR);
  mqtt::create_options create(MQTTVERSION_3_1_1, opts.max_buffered_messages);
  // Messages are accepted only while connected: a publish during a lost connection fails
  // and is reported instead of piling up unsent.
  create.set_send_while_disconnected(false);
  return std::make_unique<mqtt::async_client>(server_uri, "", create, nullptr);
}

bool isTlsUri(const std::string& server_uri) {
  for (const char* scheme : {"ssl://", "mqtts://"})
    if (server_uri.compare(0, std::strlen(scheme), scheme) == 0) return true;
  return false;
}

mqtt::connect_options makeConnectOptions(const std::string& server_uri, const MqttClientOptions& opts) {
  // An empty client identifier is accepted by the broker only with a clean session.
  mqtt::connect_options_builder b;
  b.clean_session(true)
      .mqtt_version(MQTTVERSION_3_1_1)
      .connect_timeout(std::chrono::seconds(opts.connect_timeout))
      .keep_alive_interval(std::chrono::seconds(opts.keep_alive));
  if (!opts.user.empty()) b.user_name(opts.user).password(opts.password);
  if (!opts.status_topic.empty())
    b.will(mqtt::message(opts.status_topic, kOffline, std::strlen(kOffline), kAvailabilityQos, true));
  if (isTlsUri(server_uri)) {
    mqtt::ssl_options_builder ssl;
    ssl.enable_server_cert_auth(true).verify(true);
    if (!opts.ca_file.empty()) ssl.trust_store(opts.ca_file);
    b.ssl(ssl.finalize());
  }
  // No automatic reconnection by the library: it would retry silently, backing off to 30 s
  // between attempts. Reconnection is done by the caller, one logged attempt at a time.
  return b.finalize();
}

int brokerPort(const std::string& server_uri) {
  const size_t scheme = server_uri.find("://");
  const size_t host_start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t colon = server_uri.rfind(':');
  // A colon inside "[...]" belongs to an IPv6 address, not to a port.
  if (colon != std::string::npos && colon >= host_start && server_uri.find(']', colon) == std::string::npos) {
    const int port = std::atoi(server_uri.c_str() + colon + 1);
    if (port > 0) return port;
  }
  return isTlsUri(server_uri) ? 8883 : 1883;
}

std::string brokerAddress(const std::string& server_uri) {
  const size_t scheme = server_uri.find("://");
  std::string host = server_uri.substr(scheme == std::string::npos ? 0 : scheme + 3);
  host = host.substr(0, host.find('/'));
  const size_t colon = host.rfind(':');
  if (colon != std::string::npos && host.find(']', colon) == std::string::npos) host.erase(colon);
  return host + ":" + std::to_string(brokerPort(server_uri));
}

int setTcpNoDelayToPort(int port) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  int count = 0;
  const int self = dirfd(dir);
  while (const dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd == self) continue;
    int type = 0;
    socklen_t len = sizeof type;
    if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) continue;
    sockaddr_storage peer{};
    len = sizeof peer;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
    int peer_port = -1;
    if (peer.ss_family == AF_INET) peer_port = ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port);
    if (peer.ss_family == AF_INET6) peer_port = ntohs(reinterpret_cast<const sockaddr_in6&>(peer).sin6_port);
    if (peer_port != port) continue;
    const int on = 1;
    if (setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0) ++count;
  }
  closedir(dir);
  return count;
}

bool tryPublishText(mqtt::async_client* cli, const std::string& topic, const std::string& text, std::string& error) {
  // The payload is the text read as a C string: it ends at the first NUL character.
  const char* data = text.c_str();
  try {
    cli->publish(mqtt::make_message(topic, data, std::strlen(data)));
    return true;
  } catch (const mqtt::exception& e) {
    error = e.what();
    return false;
  }
}

bool publishText(mqtt::async_client* cli, const std::string& topic, const std::string& text, OutboundStats* stats) {
  std::string error;
  if (tryPublishText(cli, topic, text, error)) return true;
  const unsigned long n = ++stats->dropped;
  ROS_ERROR_THROTTLE(1.0, "Failed to Publish to MQTT [%s]: [%s] (%lu messages dropped so far)", topic.c_str(),
                     error.c_str(), n);
  return false;
}

}  // namespace velantor
