// Result of a planning or execution call: the MoveItErrorCodes message with a truth value that
// holds only for SUCCESS.
#pragma once

#include <moveit_msgs/MoveItErrorCodes.h>

namespace moveit {
namespace core {

class MoveItErrorCode : public moveit_msgs::MoveItErrorCodes {
 public:
  MoveItErrorCode(int code = 0) { val = code; }  // NOLINT: converts like the message's code
  MoveItErrorCode(const moveit_msgs::MoveItErrorCodes& code) { val = code.val; }  // NOLINT
  explicit operator bool() const { return val == moveit_msgs::MoveItErrorCodes::SUCCESS; }
  bool operator==(const int c) const { return val == c; }
  bool operator!=(const int c) const { return val != c; }
};

}  // namespace core
}  // namespace moveit
