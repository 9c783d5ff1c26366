# velantor_relay (configured MQTT relay) and velantor_msg (fixed-topic communication node).
# Each program's MQTT dispatcher lives in its own library and namespace: the two classes
# share a name and never meet in one binary.
add_library(velantor_mqtt_common STATIC src/relay/mqtt_client.cpp)
target_include_directories(velantor_mqtt_common PUBLIC include ${catkin_INCLUDE_DIRS})
target_link_libraries(velantor_mqtt_common PUBLIC ${catkin_LIBRARIES} PahoMqttCpp::paho-mqttpp3 Threads::Threads)
add_dependencies(velantor_mqtt_common ${VELANTOR_MSG_DEPS})

add_library(velantor_relay_lib STATIC
  src/relay/relay_dispatcher.cpp
  src/relay/relay_forward.cpp
  src/relay/relay_options.cpp)
target_link_libraries(velantor_relay_lib PUBLIC velantor_mqtt_common velantor_core)

add_library(velantor_comnode_lib STATIC src/relay/comnode_dispatcher.cpp)
target_link_libraries(velantor_comnode_lib PUBLIC velantor_mqtt_common velantor_core)

add_executable(velantor_relay src/velantor_relay.cpp)
target_link_libraries(velantor_relay velantor_relay_lib)

add_executable(velantor_msg src/velantor_msg.cpp)
target_link_libraries(velantor_msg velantor_comnode_lib)
