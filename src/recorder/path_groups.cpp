#include <velantor_ros/recorder/path_groups.h>

namespace velantor {

bool parsePointGroupMode(const std::string& text, PointGroupMode* mode) {
  if (text == "dist") {
    *mode = PointGroupMode::kDist;
    return true;
  }
  if (text == "time") {
    *mode = PointGroupMode::kTime;
    return true;
  }
  return false;
}

const char* pointGroupModeName(PointGroupMode mode) { return mode == PointGroupMode::kDist ? "dist" : "time"; }

double groupStep(const std::vector<pointRecord>& path, std::size_t k, PointGroupMode mode) {
  if (mode == PointGroupMode::kDist) return path[k].dS;
  // Each stamp holds the time since the first point of the path; the group counts the time
  // that passes from one point to the next, as "dist" counts the distance.
  if (k == 0) return 0.0;
  return (path[k].point.header.stamp - path[k - 1].point.header.stamp).toSec();
}

double buildGroup(const std::vector<pointRecord>& path, std::size_t* index, PointGroupMode mode, double threshold,
                  std::vector<pointRecord>* group) {
  group->clear();
  double sum = 0.0;
  while (*index < path.size()) {
    sum += groupStep(path, *index, mode);
    // The first point is taken whatever its step, so a single large step cannot stall playback.
    if (!group->empty() && !(sum < threshold)) break;
    group->push_back(path[*index]);
    ++*index;
  }
  return sum;
}

}  // namespace velantor
