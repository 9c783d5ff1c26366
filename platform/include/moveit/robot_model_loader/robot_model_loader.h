// Robot model loader: the robot model of a description parameter, read once and at once (it
// waits for nothing), for a program that needs the model without a move group.
#pragma once

#include <memory>
#include <string>

#include <moveit/robot_model/robot_model.h>

namespace robot_model_loader {

class RobotModelLoader {
 public:
  // robot_description names the parameter of the URDF, searched upwards from the node's private
  // namespace; the SRDF is read under the name found with "_semantic" appended. A missing URDF
  // leaves no model (getModel() is null); a missing SRDF gives the model without planning
  // groups; both are logged as errors. load_kinematics_solvers: each planning group gets the
  // solver that <description>_kinematics/<group>/kinematics_solver names.
  RobotModelLoader(const std::string& robot_description, bool load_kinematics_solvers = true);
  ~RobotModelLoader();
  RobotModelLoader(const RobotModelLoader&) = delete;
  RobotModelLoader& operator=(const RobotModelLoader&) = delete;

  const moveit::core::RobotModelPtr& getModel() const { return model_; }
  // The parameter name the URDF was read from (empty when none was found).
  const std::string& getRobotDescription() const { return robot_description_; }

 private:
  moveit::core::RobotModelPtr model_;
  std::string robot_description_;
};

typedef std::shared_ptr<RobotModelLoader> RobotModelLoaderPtr;
typedef std::shared_ptr<const RobotModelLoader> RobotModelLoaderConstPtr;

}  // namespace robot_model_loader
