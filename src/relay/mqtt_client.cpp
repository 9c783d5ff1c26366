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

mqtt::connect_options makeConnectOptions(const MqttClientOptions& opts) {
  // An empty client identifier is accepted by the broker only with a clean session.
  return mqtt::connect_options_builder()
      .clean_session(true)
      .mqtt_version(MQTTVERSION_3_1_1)
      .connect_timeout(std::chrono::seconds(opts.connectTimeout))
      .finalize();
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
