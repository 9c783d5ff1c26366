/*
 * Builds a robot model from the description parameters while the loader is constructed, leaving
 * model_ null, with the reason logged, if no URDF is found or the texts do not parse.
 * robot_description_ takes the parameter name as found, not the one asked for.
 */
#include <moveit/robot_model_loader/robot_model_loader.h>

#include "ros_support.h"

namespace robot_model_loader {

RobotModelLoader::RobotModelLoader(const std::string& robot_description, bool load_kinematics_solvers) {
  using velantor::platform::kModelLoaderLog;
  velantor::platform::RobotDescription found;
  velantor::platform::readRobotDescription(robot_description, &found);
  if (found.urdf.empty()) {
    ROS_LOG(::ros::console::levels::Error, kModelLoaderLog, "Robot model parameter not found! Did you remap '%s'?",
            robot_description.c_str());
    return;
  }
  robot_description_ = found.urdf_key;
  if (found.srdf.empty()) {
    // As the library's loader: the model of the URDF alone, without groups.
    ROS_LOG(::ros::console::levels::Error, kModelLoaderLog,
            "Robot semantic description not found. Did you forget to define or remap '%s_semantic'?",
            found.urdf_key.c_str());
    // An SRDF that is well formed but empty lets the build go on; loadRobotModelFromParams()
    // returns null in the same case.
    found.srdf = "<robot/>";
  }
  std::string error;
  model_ = velantor::platform::buildRobotModel(found, &error, load_kinematics_solvers);
  if (!model_) {
    ROS_LOG(::ros::console::levels::Error, kModelLoaderLog, "Unable to parse URDF or SRDF from parameter '%s': %s",
            found.urdf_key.c_str(), error.c_str());
  }
}

RobotModelLoader::~RobotModelLoader() = default;

}  // namespace robot_model_loader
