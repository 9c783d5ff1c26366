// Marker drawing for RViz: spheres, texts and paths collected into one
// visualization_msgs/MarkerArray and published on trigger().
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <geometry_msgs/Point.h>
#include <geometry_msgs/Pose.h>
#include <ros/ros.h>
#include <std_msgs/ColorRGBA.h>
#include <visualization_msgs/Marker.h>
#include <visualization_msgs/MarkerArray.h>

namespace rviz_visual_tools {

enum colors {
  BLACK = 0,
  BROWN = 1,
  BLUE = 2,
  CYAN = 3,
  GREY = 4,
  DARK_GREY = 5,
  GREEN = 6,
  LIME_GREEN = 7,
  MAGENTA = 8,
  ORANGE = 9,
  PURPLE = 10,
  RED = 11,
  PINK = 12,
  WHITE = 13,
  YELLOW = 14,
  TRANSLUCENT = 15,
  TRANSLUCENT_LIGHT = 16,
  TRANSLUCENT_DARK = 17,
  RAND = 18,
  CLEAR = 19,
  DEFAULT = 20
};

enum scales {
  XXXXSMALL = 1,
  XXXSMALL = 2,
  XXSMALL = 3,
  XSMALL = 4,
  SMALL = 5,
  MEDIUM = 6,
  LARGE = 7,
  XLARGE = 8,
  XXLARGE = 9,
  XXXLARGE = 10,
  XXXXLARGE = 11
};

static const std::string RVIZ_MARKER_TOPIC = "/rviz_visual_tools";

class RemoteControl;

class RvizVisualTools {
 public:
  // Markers are drawn in base_frame and published on marker_topic, resolved in nh's namespace.
  explicit RvizVisualTools(std::string base_frame, std::string marker_topic = RVIZ_MARKER_TOPIC,
                           ros::NodeHandle nh = ros::NodeHandle());
  virtual ~RvizVisualTools();
  RvizVisualTools(const RvizVisualTools&) = delete;
  RvizVisualTools& operator=(const RvizVisualTools&) = delete;

  // A sphere at pose. id 0 gives every sphere of the namespace an id of its own, so that
  // successive spheres add up instead of replacing each other.
  bool publishSphere(const geometry_msgs::Pose& pose, colors color = BLUE, scales scale = MEDIUM,
                     const std::string& ns = "Sphere", std::size_t id = 0);
  bool publishSphere(const geometry_msgs::Point& point, colors color = BLUE, scales scale = MEDIUM,
                     const std::string& ns = "Sphere", std::size_t id = 0);
  // Text facing the viewer at pose. With static_id the text always has the same id, so the
  // newest text replaces the previous one; without it each text is added.
  bool publishText(const geometry_msgs::Pose& pose, const std::string& text, colors color = WHITE,
                   scales scale = MEDIUM, bool static_id = true);
  // A line through the positions of path (nothing for fewer than two).
  bool publishPath(const std::vector<geometry_msgs::Pose>& path, colors color = RED, scales scale = MEDIUM,
                   const std::string& ns = "Path");
  bool publishPath(const std::vector<geometry_msgs::Point>& path, colors color = RED, scales scale = MEDIUM,
                   const std::string& ns = "Path");
  // Queues a marker that removes every marker shown so far.
  bool deleteAllMarkers();

  // Publishes the queued markers as one MarkerArray and empties the queue. Returns false when
  // there was nothing to publish.
  bool trigger();
  // Waits up to wait_time seconds for a subscriber of the marker topic.
  bool waitForMarkerSub(double wait_time = 0.5);

  // Listens for the RViz panel's buttons ("rviz_visual_tools_gui", sensor_msgs/Joy).
  void loadRemoteControl();
  // Waits for "next" on the panel, or until ROS shuts down. Without a loaded remote control
  // it returns false at once.
  bool prompt(const std::string& msg);

  const std::string& getBaseFrame() const { return base_frame_; }
  void setBaseFrame(const std::string& frame) { base_frame_ = frame; }
  const std::string& getMarkerTopic() const { return marker_topic_; }

  // Colour and size of the enumerations.
  static std_msgs::ColorRGBA getColor(colors color);
  static double getScale(scales scale);

 protected:
  visualization_msgs::Marker baseMarker(int32_t type, const std::string& ns, colors color) const;
  void queue(visualization_msgs::Marker marker);
  // Next id of an automatically numbered namespace.
  int32_t nextId(const std::string& ns);

  ros::NodeHandle nh_;
  std::string base_frame_;
  std::string marker_topic_;

 private:
  ros::Publisher pub_;
  visualization_msgs::MarkerArray pending_;
  std::vector<std::pair<std::string, int32_t>> ids_;
  std::unique_ptr<RemoteControl> remote_;
};

typedef std::shared_ptr<RvizVisualTools> RvizVisualToolsPtr;

}  // namespace rviz_visual_tools
