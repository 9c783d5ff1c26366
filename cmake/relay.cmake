# velantor_relay (configured MQTT relay) and velantor_msg (fixed-topic communication node).
# Each program's MQTT dispatcher lives in its own library and namespace: the two classes
# share a name and never meet in one binary.
add_library(velantor_mqtt_common_lib STATIC src/relay/mqtt_client.cpp src/relay/mqtt_dispatch.cpp)
target_include_directories(velantor_mqtt_common_lib PUBLIC include)
target_link_libraries(velantor_mqtt_common_lib PUBLIC ${roscpp_LIBRARIES} PahoMqttCpp::paho-mqttpp3 Threads::Threads)

add_library(velantor_relay_lib STATIC
  src/relay/broker_link.cpp
  src/relay/relay_dispatcher.cpp
  src/relay/relay_forward.cpp
  src/relay/relay_link.cpp
  src/relay/relay_options.cpp
  src/relay/outbound.cpp)
target_link_libraries(velantor_relay_lib PUBLIC velantor_mqtt_common_lib velantor_core_lib)

add_library(velantor_comnode_lib STATIC src/relay/comnode_dispatcher.cpp)
target_link_libraries(velantor_comnode_lib PUBLIC velantor_mqtt_common_lib velantor_core_lib)

velantor_unit_test(test_mqtt_client_unit SOURCES test/unit/test_mqtt_client.cpp test/unit/test_relay_outbound.cpp
  LIBS velantor_relay_lib)

add_executable(velantor_relay src/velantor_relay.cpp)
target_link_libraries(velantor_relay velantor_relay_lib)

add_executable(velantor_msg src/velantor_msg.cpp)
target_link_libraries(velantor_msg velantor_comnode_lib)

if(CATKIN_ENABLE_TESTING)
  velantor_test_probe(relay_probe SOURCES test/integration/relay_probe.cpp
    LIBS velantor_relay_lib ${catkin_LIBRARIES} PahoMqttCpp::paho-mqttpp3 Threads::Threads)
  add_rostest(test/integration/relay.test DEPENDENCIES velantor_relay relay_probe)
  add_rostest(test/integration/relay_link.test DEPENDENCIES velantor_relay relay_probe)
  add_rostest(test/integration/relay_config.test DEPENDENCIES relay_probe)

  velantor_test_probe(comnode_probe SOURCES test/integration/comnode_probe.cpp
    LIBS ${catkin_LIBRARIES} PahoMqttCpp::paho-mqttpp3 Threads::Threads)
  add_rostest(test/integration/comnode.test DEPENDENCIES velantor_msg comnode_probe)
endif()

if(VELANTOR_BUILD_BENCH)
  # The load driver's reference: a minimal roscpp + Paho bridge.
  add_executable(minimal_bridge bench/minimal_bridge.cpp)
  target_link_libraries(minimal_bridge ${catkin_LIBRARIES} PahoMqttCpp::paho-mqttpp3 Threads::Threads)
  # Load driver: its own master, broker, relay and bridge; prints figures, never fails on them.
  add_executable(relay_load bench/relay_load.cpp)
  target_link_libraries(relay_load velantor_relay_lib velantor_test_support_lib ${catkin_LIBRARIES} PahoMqttCpp::paho-mqttpp3 Threads::Threads)
  add_dependencies(relay_load velantor_relay minimal_bridge)
endif()
