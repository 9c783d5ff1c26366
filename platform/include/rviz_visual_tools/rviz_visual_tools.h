// Marker drawing for RViz: spheres, cylinders, texts and paths collected into one
// visualization_msgs/MarkerArray and published on trigger().
//
// The marker topic is resolved by the node handle given, by default the node's private one:
// a relative "rviz_visual_tools" in node velantor_recorder is
// /velantor_recorder/rviz_visual_tools; an absolute name stays as it is. The publisher is
// advertised at the first publication (or loadMarkerPub()), not latched, queue 10. The first
// publication waits up to half a second for a subscriber, warning when none comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Geometry>
#include <geometry_msgs/Point.h>
#include <geometry_msgs/Pose.h>
#include <geometry_msgs/Vector3.h>
#include <ros/ros.h>
#include <std_msgs/ColorRGBA.h>
#include <visualization_msgs/Marker.h>
#include <visualization_msgs/MarkerArray.h>

namespace rviz_visual_tools {

static const std::string RVIZ_MARKER_TOPIC = "/rviz_visual_tools";
static const double SMALL_SCALE = 0.001;
static const double LARGE_SCALE = 100;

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
  DEFAULT = 20  // "keep the default colour"; drawn blue
};

// Sizes in metres (getScale): XXXXSMALL 0.001, XXXSMALL 0.0025, XXSMALL 0.005, XSMALL 0.0065,
// SMALL 0.0075, MEDIUM 0.01, LARGE 0.025, XLARGE 0.05, XXLARGE 0.075, XXXLARGE 0.1,
// XXXXLARGE 0.5, times the global scale.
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

class RemoteControl;

class RvizVisualTools {
 public:
  // Markers are drawn in base_frame and published on marker_topic, resolved by nh.
  explicit RvizVisualTools(std::string base_frame, std::string marker_topic = RVIZ_MARKER_TOPIC,
                           ros::NodeHandle nh = ros::NodeHandle("~"));
  virtual ~RvizVisualTools();
  RvizVisualTools(const RvizVisualTools&) = delete;
  RvizVisualTools& operator=(const RvizVisualTools&) = delete;

  // Queues a marker that removes every marker shown so far.
  bool deleteAllMarkers();
  // Restarts the automatic marker ids, so that later markers replace earlier ones.
  void resetMarkerCounts();

  // Takes effect when the publisher is first advertised.
  void setMarkerTopic(const std::string& topic) { marker_topic_ = topic; }
  // Advertises the marker topic unless already done; optionally waits (half a second at most)
  // for a subscriber.
  void loadMarkerPub(bool wait_for_subscriber = false, bool latched = false);
  // Waits for a subscriber of the marker topic: without a limit, or up to wait_time seconds.
  void waitForMarkerPub();
  void waitForMarkerPub(double wait_time);
  // Waits until pub has a subscriber: up to wait_time seconds (with a warning when none came),
  // or, blocking, until one comes or ROS shuts down.
  bool waitForSubscriber(const ros::Publisher& pub, double wait_time = 0.5, bool blocking = false);

  // Opacity of the colours (CLEAR and the TRANSLUCENT ones keep their own).
  void setAlpha(double alpha) { alpha_ = alpha; }
  // Seconds a marker stays shown; 0 for ever.
  void setLifetime(double lifetime) { marker_lifetime_ = ros::Duration(lifetime); }

  // Colour and size of the enumerations.
  std_msgs::ColorRGBA getColor(colors color) const;
  geometry_msgs::Vector3 getScale(scales scale, double marker_scale = 1.0) const;
  // A random colour that is not too dark.
  std_msgs::ColorRGBA createRandColor() const;

  const std::string getBaseFrame() const { return base_frame_; }
  void setBaseFrame(const std::string& base_frame) { base_frame_ = base_frame; }
  // Factor on the sizes of every marker drawn afterwards.
  double getGlobalScale() const { return global_scale_; }
  void setGlobalScale(double global_scale) { global_scale_ = global_scale; }

  // Queues marker (published at once when batch publishing is off).
  bool publishMarker(visualization_msgs::Marker& marker);
  // On by default: markers wait for trigger().
  void enableBatchPublishing(bool enable = true) { batch_publishing_enabled_ = enable; }
  // Markers drawn afterwards are re-transformed into their frame at every RViz frame.
  void enableFrameLocking(bool enable = true) { frame_locking_enabled_ = enable; }
  // Publishes the queued markers as one MarkerArray and empties the queue. False when there
  // was nothing to publish.
  bool trigger();
  // trigger() once at least queue_size markers are queued.
  bool triggerEvery(std::size_t queue_size);
  // Publishes markers now (their orientations normalised first).
  bool publishMarkers(visualization_msgs::MarkerArray& markers);

  // A sphere at pose. id 0 gives it the next id of the sphere counter, so that successive
  // spheres add up; another id replaces the sphere of that id and namespace.
  bool publishSphere(const Eigen::Isometry3d& pose, colors color = BLUE, scales scale = MEDIUM,
                     const std::string& ns = "Sphere", std::size_t id = 0);
  bool publishSphere(const Eigen::Vector3d& point, colors color = BLUE, scales scale = MEDIUM,
                     const std::string& ns = "Sphere", std::size_t id = 0);
  bool publishSphere(const geometry_msgs::Point& point, colors color = BLUE, scales scale = MEDIUM,
                     const std::string& ns = "Sphere", std::size_t id = 0);
  bool publishSphere(const geometry_msgs::Pose& pose, colors color = BLUE, scales scale = MEDIUM,
                     const std::string& ns = "Sphere", std::size_t id = 0);
  // Diameter in metres (times the global scale).
  bool publishSphere(const geometry_msgs::Pose& pose, colors color, double scale, const std::string& ns = "Sphere",
                     std::size_t id = 0);
  bool publishSphere(const geometry_msgs::Pose& pose, colors color, const geometry_msgs::Vector3 scale,
                     const std::string& ns = "Sphere", std::size_t id = 0);
  bool publishSphere(const geometry_msgs::Pose& pose, const std_msgs::ColorRGBA& color,
                     const geometry_msgs::Vector3 scale, const std::string& ns = "Sphere", std::size_t id = 0);

  // A cylinder from point1 to point2 of diameter radius (the marker's x and y size).
  bool publishCylinder(const Eigen::Vector3d& point1, const Eigen::Vector3d& point2, colors color = BLUE,
                       double radius = 0.01, const std::string& ns = "Cylinder");
  bool publishCylinder(const Eigen::Vector3d& point1, const Eigen::Vector3d& point2, const std_msgs::ColorRGBA& color,
                       double radius = 0.01, const std::string& ns = "Cylinder");
  // A cylinder centred at pose along its z axis.
  bool publishCylinder(const geometry_msgs::Pose& pose, const std_msgs::ColorRGBA& color, double height, double radius,
                       const std::string& ns = "Cylinder");

  // Text facing the viewer at pose, of height scale. With static_id the text has id 0, so the
  // newest static text replaces the previous one; without it each text gets the next id.
  bool publishText(const geometry_msgs::Pose& pose, const std::string& text, colors color = WHITE,
                   scales scale = MEDIUM, bool static_id = true);
  bool publishText(const Eigen::Isometry3d& pose, const std::string& text, colors color = WHITE, scales scale = MEDIUM,
                   bool static_id = true);
  bool publishText(const geometry_msgs::Pose& pose, const std::string& text, colors color,
                   const geometry_msgs::Vector3 scale, bool static_id = true);

  // A path through the positions: one cylinder per pair of neighbours, of diameter
  // getScale(scale).x or radius. Fewer than two points draw nothing (with a warning).
  bool publishPath(const std::vector<geometry_msgs::Pose>& path, colors color = RED, scales scale = MEDIUM,
                   const std::string& ns = "Path");
  bool publishPath(const std::vector<geometry_msgs::Point>& path, colors color = RED, scales scale = MEDIUM,
                   const std::string& ns = "Path");
  bool publishPath(const std::vector<geometry_msgs::Point>& path, colors color, double radius,
                   const std::string& ns = "Path");

  // Listens for the buttons of the RViz panel ("/rviz_visual_tools_gui", sensor_msgs/Joy) on a
  // thread of its own.
  void loadRemoteControl();
  // Waits for "next" on the panel, or until ROS shuts down. Without a loaded remote control
  // it returns false at once.
  bool prompt(const std::string& msg);

  static geometry_msgs::Pose convertPose(const Eigen::Isometry3d& pose);
  static Eigen::Isometry3d convertPose(const geometry_msgs::Pose& pose);
  static geometry_msgs::Point convertPoint(const Eigen::Vector3d& point);
  static Eigen::Vector3d convertPoint(const geometry_msgs::Point& point);
  static geometry_msgs::Pose getIdentityPose();

 protected:
  ros::NodeHandle nh_;
  std::string marker_topic_;
  std::string base_frame_;
  ros::Duration marker_lifetime_;
  double alpha_ = 1.0;
  double global_scale_ = 1.0;

 private:
  visualization_msgs::Marker shapeMarker(int32_t type, const std::string& ns) const;

  ros::Publisher pub_rviz_markers_;
  bool pub_rviz_markers_connected_ = false;
  bool pub_rviz_markers_waited_ = false;
  bool batch_publishing_enabled_ = true;
  bool frame_locking_enabled_ = false;
  visualization_msgs::MarkerArray markers_;
  // Automatic ids, one counter per kind of marker.
  int32_t sphere_id_ = 0;
  int32_t cylinder_id_ = 0;
  int32_t text_id_ = 0;
  std::unique_ptr<RemoteControl> remote_control_;
};

typedef std::shared_ptr<RvizVisualTools> RvizVisualToolsPtr;
typedef std::shared_ptr<const RvizVisualTools> RvizVisualToolsConstPtr;

}  // namespace rviz_visual_tools
