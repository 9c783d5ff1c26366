// Where the playback of a path stands. The command handling starts, stops and resumes a play
// on it (PLAY start and stop); the playback step of the loop moves it on group by group.
#pragma once

#include <cstddef>
#include <string>

namespace velantor {

struct PlayCursor {
  std::size_t i = 0;       // index of the next point of the play vector; 0 before and after a path
  std::string file;        // meta "name" of the path that i belongs to
  std::size_t groups = 0;  // groups of that path played so far: the last one played is number `groups`
  // Set when a play starts (or resumes): before its next group the arm is brought onto the path.
  bool starting = false;
};

}  // namespace velantor
