#include <velantor_ros/relay/mqtt_client.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include <ros/console.h>

namespace velantor {

std::unique_ptr<mqtt::async_client> makeMqttClient(const std::string& serverUri, const MqttClientOptions& opts) {
  mqtt::create_options create(MQTTVERSION_3_1_1, opts.maxBufferedMessages);
  // Messages are accepted only while connected: a publish during a lost connection fails
  // and is reported instead of piling up unsent.
  create.set_send_while_disconnected(false);
  return std::unique_ptr<mqtt::async_client>(new mqtt::async_client(serverUri, "", create, nullptr));
}

bool isTlsUri(const std::string& serverUri) {
  for (const char* scheme : {"ssl://", "mqtts://"})
    if (serverUri.compare(0, std::strlen(scheme), scheme) == 0) return true;
  return false;
}

mqtt::connect_options makeConnectOptions(const std::string& serverUri, const MqttClientOptions& opts) {
  // An empty client identifier is accepted by the broker only with a clean session.
  mqtt::connect_options_builder b;
  b.clean_session(true).mqtt_version(MQTTVERSION_3_1_1).connect_timeout(std::chrono::seconds(opts.connectTimeout));
  if (!opts.user.empty()) b.user_name(opts.user).password(opts.password);
  if (isTlsUri(serverUri)) {
    mqtt::ssl_options_builder ssl;
    ssl.enable_server_cert_auth(true).verify(true);
    if (!opts.caFile.empty()) ssl.trust_store(opts.caFile);
    b.ssl(ssl.finalize());
  }
  if (opts.reconnect) b.automatic_reconnect(std::chrono::seconds(1), std::chrono::seconds(30));
  return b.finalize();
}

bool publishText(mqtt::async_client* cli, const std::string& topic, const std::string& text) {
  // The payload is the text read as a C string: it ends at the first NUL character.
  const char* data = text.c_str();
  try {
    cli->publish(mqtt::make_message(topic, data, std::strlen(data)));
    return true;
  } catch (const mqtt::exception& e) {
    static std::atomic<unsigned long> dropped{0};
    const unsigned long n = ++dropped;
    ROS_ERROR_THROTTLE(1.0, "Failed to Publish to MQTT [%s]: [%s] (%lu messages dropped so far)", topic.c_str(),
                       e.what(), n);
    return false;
  }
}

}  // namespace velantor
