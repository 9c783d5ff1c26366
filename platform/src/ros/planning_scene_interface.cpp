/*
 * Keeps the namespace it is given and reports an empty list of object names, whatever the
 * arguments.
 */
#include <moveit/planning_scene_interface/planning_scene_interface.h>

namespace moveit {
namespace planning_interface {

PlanningSceneInterface::PlanningSceneInterface(const std::string& ns, bool /*wait*/) : ns_(ns) {}

PlanningSceneInterface::~PlanningSceneInterface() = default;

std::vector<std::string> PlanningSceneInterface::getKnownObjectNames(bool /*with_type*/) { return {}; }

}  // namespace planning_interface
}  // namespace moveit
