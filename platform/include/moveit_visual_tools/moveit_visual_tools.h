// RViz marker tools. Placeholder declarations; the full tools live with the motion stand-ins.
#pragma once
#include <memory>

namespace moveit_visual_tools {
class MoveItVisualTools;
typedef std::shared_ptr<MoveItVisualTools> MoveItVisualToolsPtr;
}  // namespace moveit_visual_tools
