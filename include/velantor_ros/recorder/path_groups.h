// Cutting a stored path into the groups that playback plans and executes one at a time.
// Pure functions on the point list: no ROS node, no motion, no files.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <velantor_ros/velantor_utils.h>

namespace velantor {

// How consecutive points are gathered into one group.
enum class PointGroupMode {
  kDist,  // by path length: the points' steps dS against the meta "ds"
  kTime,  // by elapsed time: the time between consecutive points against the meta "dt"
};

// "dist" or "time"; false (and mode untouched) for any other text.
bool parsePointGroupMode(const std::string& text, PointGroupMode* mode);

// The setting's text of a mode: "dist" or "time".
const char* pointGroupModeName(PointGroupMode mode);

// The amount point k of path adds to its group: its step dS ("dist"), or the time since the
// point before it, from the stamps that hold the DT cells ("time"; 0 for the first point).
double groupStep(const std::vector<pointRecord>& path, std::size_t k, PointGroupMode mode);

// Builds the group that starts at *index: clears group, then takes points while the sum of
// their groupStep values stays strictly below threshold. The point whose step makes the sum
// reach the threshold is left for the next group, but its step is part of the returned sum.
// The point at *index is always taken, so every call on a non-empty rest advances *index.
// *index is left at the first point not taken. Returns the accumulated sum (0 when *index is
// already at or past the end, in which case group stays empty).
double buildGroup(const std::vector<pointRecord>& path, std::size_t* index, PointGroupMode mode, double threshold,
                  std::vector<pointRecord>* group);

}  // namespace velantor
