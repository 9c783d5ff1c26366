// Planning scene interface: the collision objects of the world. The cell declares none, so the
// interface answers with an empty world.
#pragma once

#include <string>
#include <vector>

namespace moveit {
namespace planning_interface {

class PlanningSceneInterface {
 public:
  explicit PlanningSceneInterface(const std::string& ns = "", bool wait = true);
  ~PlanningSceneInterface();

  // Names of the known collision objects (none in this cell).
  std::vector<std::string> getKnownObjectNames(bool with_type = false);

 private:
  std::string ns_;
};

}  // namespace planning_interface
}  // namespace moveit
