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
  // A motion of playback is under way while the loop goes on (the setting stop_during_motion):
  // the group's execution, or the approach move before it. i is then the first point of that
  // group, where a stopped play resumes; the playback step moves it on when the group has ended.
  bool moving = false;
  // Set by a command that ends playback while moving: the playback step stops the arm at once.
  bool stop = false;
};

}  // namespace velantor
