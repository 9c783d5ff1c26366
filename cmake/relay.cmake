# velantor_relay (configured MQTT relay) and velantor_msg (fixed-topic communication node).
# Each program's MQTT dispatcher lives in its own library and namespace: the two classes
# share a name and never meet in one binary.
add_library(velantor_mqtt_common STATIC src/relay/mqtt_client.cpp src/relay/mqtt_dispatch.cpp)
target_include_directories(velantor_mqtt_common PUBLIC include ${catkin_INCLUDE_DIRS})
target_link_libraries(velantor_mqtt_common PUBLIC ${roscpp_LIBRARIES} PahoMqttCpp::paho-mqttpp3 Threads::Threads)
add_dependencies(velantor_mqtt_common ${VELANTOR_MSG_DEPS})

add_library(velantor_relay_lib STATIC
  src/relay/broker_link.cpp
  src/relay/relay_dispatcher.cpp
  src/relay/relay_forward.cpp
  src/relay/relay_link.cpp
  src/relay/relay_options.cpp)
target_link_libraries(velantor_relay_lib PUBLIC velantor_mqtt_common velantor_core)

add_library(velantor_comnode_lib STATIC src/relay/comnode_dispatcher.cpp)
target_link_libraries(velantor_comnode_lib PUBLIC velantor_mqtt_common velantor_core)

velantor_unit_test(test_mqtt_client_unit SOURCES test/unit/test_mqtt_client.cpp LIBS velantor_relay_lib)

add_executable(velantor_relay src/velantor_relay.cpp)
target_link_libraries(velantor_relay velantor_relay_lib)

add_executable(velantor_msg src/velantor_msg.cpp)
target_link_libraries(velantor_msg velantor_comnode_lib)

if(CATKIN_ENABLE_TESTING)
  add_executable(relay_probe test/integration/relay_probe.cpp)
  target_include_directories(relay_probe PRIVATE ${catkin_INCLUDE_DIRS})
  target_link_libraries(relay_probe velantor_core ${catkin_LIBRARIES} PahoMqttCpp::paho-mqttpp3 GTest::gtest Threads::Threads)
  add_dependencies(relay_probe ${VELANTOR_MSG_DEPS})
  add_rostest(test/integration/relay.test DEPENDENCIES velantor_relay relay_probe)
  add_rostest(test/integration/relay_link.test DEPENDENCIES velantor_relay relay_probe)
  add_rostest(test/integration/relay_config.test DEPENDENCIES relay_probe)

  add_executable(comnode_probe test/integration/comnode_probe.cpp)
  target_include_directories(comnode_probe PRIVATE ${catkin_INCLUDE_DIRS})
  target_link_libraries(comnode_probe ${catkin_LIBRARIES} PahoMqttCpp::paho-mqttpp3 GTest::gtest Threads::Threads)
  add_dependencies(comnode_probe ${VELANTOR_MSG_DEPS})
  add_rostest(test/integration/comnode.test DEPENDENCIES velantor_msg comnode_probe)
endif()

if(VELANTOR_BUILD_BENCH)
  # Load driver: its own master, broker and relay; prints figures, never fails on them.
  add_executable(relay_load bench/relay_load.cpp)
  target_include_directories(relay_load PRIVATE ${catkin_INCLUDE_DIRS})
  target_link_libraries(relay_load velantor_mqtt_common ${catkin_LIBRARIES} PahoMqttCpp::paho-mqttpp3 Threads::Threads)
  add_dependencies(relay_load velantor_relay ${VELANTOR_MSG_DEPS})
endif()
