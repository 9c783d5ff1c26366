/*
 * Draws shapes in RViz by turning poses, points and colours into markers, and lets a program pause
 * until a button of the RViz panel is pressed. The overloads convert their arguments and end in
 * one method per shape, which picks an id and hands the marker to publishMarker(). That queues it
 * in markers_, which trigger() sends through publishMarkers(), at once or, with batch publishing
 * on, when the caller asks for it. The publisher is created on first use if loadMarkerPub() was
 * not called before, while prompt() waits only after loadRemoteControl().
 */
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <random>

#include <ros/callback_queue.h>
#include <rviz_visual_tools/rviz_visual_tools.h>
#include <sensor_msgs/Joy.h>

// Log lines under the visual tools' own loggers, so that a node's logger level does not change
// what they show.
#define VT_LOG(level, ...) ROS_LOG(::ros::console::levels::level, "ros.rviz_visual_tools.visual_tools", __VA_ARGS__)
#define VT_LOG_STREAM(level, args) \
  ROS_LOG_STREAM(::ros::console::levels::level, "ros.rviz_visual_tools.visual_tools", args)
#define RC_LOG(level, ...) ROS_LOG(::ros::console::levels::level, "ros.rviz_visual_tools.remote_control", __VA_ARGS__)

namespace rviz_visual_tools {

// Button presses of the RViz panel, served by a spinner of its own so that prompt() works
// whether or not the node spins, and so that the node's own callbacks never run on it.
class RemoteControl {
 public:
  explicit RemoteControl(const ros::NodeHandle& parent) : nh_(parent), spinner_(1, &queue_) {
    // nh_ is a copy, so the new queue applies to this handle and the parent keeps its own. It must
    // be set before subscribe(), which ties the subscription to the queue the handle has at that
    // moment.
    nh_.setCallbackQueue(&queue_);
    sub_ = nh_.subscribe<sensor_msgs::Joy>("/rviz_visual_tools_gui", 10, &RemoteControl::onJoy, this);
    spinner_.start();
    RC_LOG(Info, "RemoteControl Ready.");
  }
  ~RemoteControl() {
    // The spinner stops first so that no onJoy() is running when the members go: mutex_ and cv_
    // are declared after spinner_ and are therefore destroyed before it.
    spinner_.stop();
    sub_.shutdown();
  }
  // Blocks until button 1 is pressed or waiting is switched off. In autonomous mode it returns
  // true without waiting; a ROS shutdown during the wait gives false.
  bool waitForNext(const std::string& msg) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (autonomous_ || !ros::ok()) return true;
    RC_LOG(Info, "Waiting to continue: %s", msg.c_str());
    // Only presses from here on count: with presses_ at 3 on entry the loop ends at 4, so an
    // earlier press does not skip this prompt.
    const unsigned seen = presses_;
    while (presses_ == seen && !autonomous_) {
      if (!ros::ok()) return false;
      // The wait releases the mutex, which onJoy() needs. A ROS shutdown does not notify cv_, so
      // the 50 ms limit is what brings the loop back to ros::ok().
      cv_.wait_for(lock, std::chrono::milliseconds(50));
    }
    RC_LOG(Info, "... continuing");
    return true;
  }

 private:
  // Buttons of the panel: 1 next, 2 continue (no more waiting), 3 continue fully, 4 stop
  // continuing.
  void onJoy(const sensor_msgs::Joy::ConstPtr& msg) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The size test makes a button that a short message lacks count as not pressed, instead of
    // reading past the end.
    const auto pressed = [&msg](std::size_t b) { return msg->buttons.size() > b && msg->buttons[b] != 0; };
    // Only the first match counts: with buttons 1 and 2 both down, a press is added and
    // autonomous_ stays as it was.
    if (pressed(1)) {
      ++presses_;
    } else if (pressed(2) || pressed(3)) {
      autonomous_ = true;
    } else if (pressed(4)) {
      autonomous_ = false;
    } else {
      RC_LOG(Error, "Unknown input button");
    }
    // A woken waiter tests its condition again, so after button 4 or an unknown button it simply
    // goes on waiting.
    cv_.notify_all();
  }
  ros::NodeHandle nh_;
  // Declared before spinner_, so that it outlives the spinner holding its address.
  ros::CallbackQueue queue_;
  ros::AsyncSpinner spinner_;
  ros::Subscriber sub_;
  std::mutex mutex_;
  std::condition_variable cv_;
  // Guarded by mutex_. It is only compared for being different, so wrapping round to 0 does no
  // harm.
  unsigned presses_ = 0;
  // Guarded by mutex_. Stays set from one prompt to the next until button 4 clears it.
  bool autonomous_ = false;
};

// Advertises nothing yet. A marker lifetime of 0 means RViz keeps a marker until it is replaced or
// deleted.
RvizVisualTools::RvizVisualTools(std::string base_frame, std::string marker_topic, ros::NodeHandle nh)
    : nh_(nh), marker_topic_(std::move(marker_topic)), base_frame_(std::move(base_frame)), marker_lifetime_(0.0) {}

// Defaulted here, where RemoteControl is a complete type, so that destroying remote_control_ can
// run the destructor that stops its spinner.
RvizVisualTools::~RvizVisualTools() = default;

// Once the publisher exists a further call does nothing, so the latched and wait arguments of the
// first call are the ones that hold.
void RvizVisualTools::loadMarkerPub(bool wait_for_subscriber, bool latched) {
  if (pub_rviz_markers_) return;
  pub_rviz_markers_ = nh_.advertise<visualization_msgs::MarkerArray>(marker_topic_, 10, latched);
  VT_LOG_STREAM(Debug, "Publishing Rviz markers on topic " << pub_rviz_markers_.getTopic());
  if (wait_for_subscriber) waitForSubscriber(pub_rviz_markers_);
}

void RvizVisualTools::waitForMarkerPub() { waitForSubscriber(pub_rviz_markers_, 0, true); }

void RvizVisualTools::waitForMarkerPub(double wait_time) { waitForSubscriber(pub_rviz_markers_, wait_time, false); }

// Polls every 5 ms until the publisher has a subscriber. With blocking set, wait_time is ignored
// and only a subscriber or ROS shutdown ends the loop; otherwise it gives up with a warning once
// wait_time seconds of ROS time have passed.
bool RvizVisualTools::waitForSubscriber(const ros::Publisher& pub, double wait_time, bool blocking) {
  const ros::Time max_time = ros::Time::now() + ros::Duration(wait_time);
  ros::Rate poll_rate(200);
  if (pub.getTopic().empty()) VT_LOG(Error, "loadMarkerPub() has not been called yet, unable to wait for subscriber.");
  if (blocking && pub.getNumSubscribers() == 0)
    VT_LOG_STREAM(Info, "Topic '" << pub.getTopic() << "' waiting for subscriber...");
  while (pub.getNumSubscribers() == 0) {
    if (!blocking && ros::Time::now() > max_time) {
      VT_LOG_STREAM(Warn, "Topic '" << pub.getTopic() << "' unable to connect to any subscribers within " << wait_time
                                    << " sec. It is possible initially published visual messages will be lost.");
      return false;
    }
    poll_rate.sleep();
    if (!ros::ok()) return false;
  }
  // Read by publishMarkers(), which then skips its own first wait.
  pub_rviz_markers_connected_ = true;
  return true;
}

// Colours take alpha_ as their opacity, except the translucent ones and CLEAR, which set their
// own. Values without a case come out blue.
std_msgs::ColorRGBA RvizVisualTools::getColor(colors color) const {
  std_msgs::ColorRGBA c;
  c.a = alpha_;
  auto rgb = [&c](float r, float g, float b) {
    c.r = r;
    c.g = g;
    c.b = b;
  };
  switch (color) {
    case RED: rgb(0.8f, 0.1f, 0.1f); break;
    case GREEN: rgb(0.1f, 0.8f, 0.1f); break;
    case GREY: rgb(0.9f, 0.9f, 0.9f); break;
    case DARK_GREY: rgb(0.6f, 0.6f, 0.6f); break;
    case WHITE: rgb(1.0f, 1.0f, 1.0f); break;
    case ORANGE: rgb(1.0f, 0.5f, 0.0f); break;
    case TRANSLUCENT_LIGHT:
      rgb(0.1f, 0.1f, 0.1f);
      c.a = 0.1f;
      break;
    case TRANSLUCENT:
      rgb(0.1f, 0.1f, 0.1f);
      c.a = 0.25f;
      break;
    case TRANSLUCENT_DARK:
      rgb(0.1f, 0.1f, 0.1f);
      c.a = 0.5f;
      break;
    case BLACK: rgb(0.0f, 0.0f, 0.0f); break;
    case YELLOW: rgb(1.0f, 1.0f, 0.0f); break;
    case BROWN: rgb(0.597f, 0.296f, 0.0f); break;
    case PINK: rgb(1.0f, 0.4f, 1.0f); break;
    case LIME_GREEN: rgb(0.6f, 1.0f, 0.2f); break;
    case CLEAR:
      rgb(1.0f, 1.0f, 1.0f);
      c.a = 0.0f;
      break;
    case PURPLE: rgb(0.597f, 0.0f, 0.597f); break;
    case CYAN: rgb(0.0f, 1.0f, 1.0f); break;
    case MAGENTA: rgb(1.0f, 0.0f, 1.0f); break;
    // Replaces the whole message, so the opacity comes from createRandColor(), which also uses
    // alpha_.
    case RAND: c = createRandColor(); break;
    case DEFAULT:
      VT_LOG(Warn, "The 'DEFAULT' color should probably not be used with getColor(). Defaulting to blue.");
      rgb(0.1f, 0.1f, 0.8f);
      break;
    case BLUE:
    default: rgb(0.1f, 0.1f, 0.8f); break;
  }
  return c;
}

std_msgs::ColorRGBA RvizVisualTools::createRandColor() const {
  // One generator per thread, seeded once, so concurrent calls do not share its state.
  static thread_local std::mt19937 gen{std::random_device{}()};
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std_msgs::ColorRGBA c;
  // Bounded retries for a colour that is light enough to see on RViz's dark background.
  for (int attempt = 0; attempt < 20; ++attempt) {
    c.r = unit(gen);
    c.g = unit(gen);
    c.b = unit(gen);
    // A draw of 0.7, 0.5, 0.4 sums to 1.6 and is kept; 0.2, 0.3, 0.4 sums to 0.9 and is drawn
    // again. If all 20 draws are too dark, the last one is used.
    if (c.r + c.g + c.b >= 1.5f) break;
  }
  c.a = alpha_;
  return c;
}

// Gives the same size on all three axes: LARGE with marker_scale 2 and a global scale of 1 is
// 0.025 * 2 * 1 = 0.05. A scale without a case logs an error and gives size 0.
geometry_msgs::Vector3 RvizVisualTools::getScale(scales scale, double marker_scale) const {
  double val = 0.0;
  switch (scale) {
    case XXXXSMALL: val = 0.001; break;
    case XXXSMALL: val = 0.0025; break;
    case XXSMALL: val = 0.005; break;
    case XSMALL: val = 0.0065; break;
    case SMALL: val = 0.0075; break;
    case MEDIUM: val = 0.01; break;
    case LARGE: val = 0.025; break;
    case XLARGE: val = 0.05; break;
    case XXLARGE: val = 0.075; break;
    case XXXLARGE: val = 0.1; break;
    case XXXXLARGE: val = 0.5; break;
    default: VT_LOG(Error, "Scale: %d\tNot implemented yet", static_cast<int>(scale)); break;
  }
  geometry_msgs::Vector3 v;
  v.x = v.y = v.z = val * marker_scale * global_scale_;
  return v;
}

visualization_msgs::Marker RvizVisualTools::shapeMarker(int32_t type, const std::string& ns) const {
  visualization_msgs::Marker m;
  m.header.frame_id = base_frame_;
  m.header.stamp = ros::Time::now();
  m.ns = ns;
  m.type = type;
  m.action = visualization_msgs::Marker::ADD;
  // Message fields start at zero, and an all-zero quaternion is not a rotation, so w is set for
  // the identity.
  m.pose.orientation.w = 1.0;
  m.lifetime = marker_lifetime_;
  return m;
}

// Goes through publishMarker() like any shape, so with batch publishing on it waits in the queue,
// and shapes queued after it are drawn after the clearing. The id counters are left alone.
bool RvizVisualTools::deleteAllMarkers() {
  visualization_msgs::Marker m;
  m.header.frame_id = base_frame_;
  m.header.stamp = ros::Time();
  m.ns = "deleteAllMarkers";
  m.action = visualization_msgs::Marker::DELETEALL;
  m.pose.orientation.w = 1.0;
  return publishMarker(m);
}

// The next automatic ids start at 1 again. RViz replaces a marker of the same namespace and id, so
// new shapes then overwrite old ones still shown.
void RvizVisualTools::resetMarkerCounts() { sphere_id_ = cylinder_id_ = text_id_ = 0; }

// With batch publishing on, true only means that the marker was queued; nothing is sent until
// trigger().
bool RvizVisualTools::publishMarker(visualization_msgs::Marker& marker) {
  marker.frame_locked = frame_locking_enabled_;
  markers_.markers.push_back(marker);
  if (!batch_publishing_enabled_) return trigger();
  return true;
}

// Sends everything queued as one message and empties the queue whatever the result. False when
// nothing was queued.
bool RvizVisualTools::trigger() {
  if (!batch_publishing_enabled_)
    VT_LOG(Warn, "Batch publishing triggered but it was not enabled (unnecessary function call)");
  if (markers_.markers.empty()) return false;
  const bool result = publishMarkers(markers_);
  markers_.markers.clear();
  return result;
}

// With a queue_size of 10, nine queued markers stay and the tenth lets the call send them all. A
// queue_size of 0 sends on every call.
bool RvizVisualTools::triggerEvery(std::size_t queue_size) {
  if (markers_.markers.size() >= queue_size || queue_size == 0) return trigger();
  return false;
}

bool RvizVisualTools::publishMarkers(visualization_msgs::MarkerArray& markers) {
  if (!pub_rviz_markers_) loadMarkerPub();
  // Only the first publication waits for RViz to connect; later ones go out at once.
  if (!pub_rviz_markers_waited_ && !pub_rviz_markers_connected_) {
    VT_LOG(Debug, "Waiting for subscribers before publishing markers...");
    // The result is not needed: after a timeout the markers go out anyway, and the flag below
    // keeps later calls from waiting again.
    waitForSubscriber(pub_rviz_markers_);
    pub_rviz_markers_waited_ = true;
  }
  if (markers.markers.empty()) return false;
  for (auto& m : markers.markers) {
    auto& q = m.pose.orientation;
    // Orientations are brought to unit length in the caller's array: w = 1, z = 1 has norm 1.414
    // and becomes 0.707 each. A norm of practically zero cannot be divided by and becomes the
    // identity.
    const double norm = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (norm < std::numeric_limits<double>::epsilon()) {
      q.w = 1.0;
      q.x = q.y = q.z = 0.0;
    } else {
      q.w /= norm;
      q.x /= norm;
      q.y /= norm;
      q.z /= norm;
    }
  }
  pub_rviz_markers_.publish(markers);
  return true;
}

bool RvizVisualTools::publishSphere(const Eigen::Isometry3d& pose, colors color, scales scale, const std::string& ns,
                                    std::size_t id) {
  return publishSphere(convertPose(pose), color, scale, ns, id);
}

bool RvizVisualTools::publishSphere(const Eigen::Vector3d& point, colors color, scales scale, const std::string& ns,
                                    std::size_t id) {
  geometry_msgs::Pose pose = getIdentityPose();
  pose.position = convertPoint(point);
  return publishSphere(pose, color, scale, ns, id);
}

bool RvizVisualTools::publishSphere(const geometry_msgs::Point& point, colors color, scales scale,
                                    const std::string& ns, std::size_t id) {
  geometry_msgs::Pose pose = getIdentityPose();
  pose.position = point;
  return publishSphere(pose, color, scale, ns, id);
}

bool RvizVisualTools::publishSphere(const geometry_msgs::Pose& pose, colors color, scales scale, const std::string& ns,
                                    std::size_t id) {
  return publishSphere(pose, color, getScale(scale), ns, id);
}

// The size is multiplied by global_scale_ here because this overload bypasses getScale(), which
// does so for the named scales.
bool RvizVisualTools::publishSphere(const geometry_msgs::Pose& pose, colors color, double scale, const std::string& ns,
                                    std::size_t id) {
  geometry_msgs::Vector3 v;
  v.x = v.y = v.z = scale * global_scale_;
  return publishSphere(pose, color, v, ns, id);
}

bool RvizVisualTools::publishSphere(const geometry_msgs::Pose& pose, colors color, const geometry_msgs::Vector3 scale,
                                    const std::string& ns, std::size_t id) {
  return publishSphere(pose, getColor(color), scale, ns, id);
}

// The sphere overloads all end here. The scale vector is used as given, without global_scale_.
bool RvizVisualTools::publishSphere(const geometry_msgs::Pose& pose, const std_msgs::ColorRGBA& color,
                                    const geometry_msgs::Vector3 scale, const std::string& ns, std::size_t id) {
  // An id of 0 means the next free count; any other id also moves the counter, so after id 7 the
  // next automatic sphere gets 8.
  sphere_id_ = id == 0 ? sphere_id_ + 1 : static_cast<int32_t>(id);
  visualization_msgs::Marker m = shapeMarker(visualization_msgs::Marker::SPHERE, ns);
  m.id = sphere_id_;
  m.pose = pose;
  m.color = color;
  m.scale = scale;
  return publishMarker(m);
}

bool RvizVisualTools::publishCylinder(const Eigen::Vector3d& point1, const Eigen::Vector3d& point2, colors color,
                                      double radius, const std::string& ns) {
  return publishCylinder(point1, point2, getColor(color), radius, ns);
}

bool RvizVisualTools::publishCylinder(const Eigen::Vector3d& point1, const Eigen::Vector3d& point2,
                                      const std_msgs::ColorRGBA& color, double radius, const std::string& ns) {
  // Centred between the points, its z axis along the segment; a segment of no length keeps
  // the identity orientation.
  const Eigen::Vector3d axis = point2 - point1;
  // For (0,0,0) to (0,0,2) the centre is (0,0,1), the height 2 and the rotation the identity,
  // since a cylinder marker's own axis is z.
  Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
  pose.translation() = 0.5 * (point1 + point2);
  if (axis.norm() > 0.0)
    pose.linear() = Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d::UnitZ(), axis).toRotationMatrix();
  return publishCylinder(convertPose(pose), color, axis.norm(), radius, ns);
}

bool RvizVisualTools::publishCylinder(const geometry_msgs::Pose& pose, const std_msgs::ColorRGBA& color, double height,
                                      double radius, const std::string& ns) {
  visualization_msgs::Marker m = shapeMarker(visualization_msgs::Marker::CYLINDER, ns);
  // One counter serves all namespaces, so cylinder ids do not restart when ns changes.
  m.id = ++cylinder_id_;
  m.pose = pose;
  m.scale.x = radius;
  m.scale.y = radius;
  m.scale.z = height;
  m.color = color;
  return publishMarker(m);
}

bool RvizVisualTools::publishText(const geometry_msgs::Pose& pose, const std::string& text, colors color, scales scale,
                                  bool static_id) {
  return publishText(pose, text, color, getScale(scale), static_id);
}

bool RvizVisualTools::publishText(const Eigen::Isometry3d& pose, const std::string& text, colors color, scales scale,
                                  bool static_id) {
  return publishText(convertPose(pose), text, color, getScale(scale), static_id);
}

bool RvizVisualTools::publishText(const geometry_msgs::Pose& pose, const std::string& text, colors color,
                                  const geometry_msgs::Vector3 scale, bool static_id) {
  visualization_msgs::Marker m = shapeMarker(visualization_msgs::Marker::TEXT_VIEW_FACING, "Text");
  // A static text takes id 0 without moving the counter of the other texts.
  m.id = static_id ? 0 : ++text_id_;
  m.text = text;
  m.pose = pose;
  m.color = getColor(color);
  m.scale.z = scale.z;  // a text marker has only a height
  publishMarker(m);
  return true;
}

bool RvizVisualTools::publishPath(const std::vector<geometry_msgs::Pose>& path, colors color, scales scale,
                                  const std::string& ns) {
  std::vector<geometry_msgs::Point> points(path.size());
  // Only the positions matter; the orientations of the poses are dropped.
  for (std::size_t i = 0; i < path.size(); ++i) points[i] = path[i].position;
  // getScale() sets x, y and z alike, so x stands for the whole size.
  return publishPath(points, color, getScale(scale).x, ns);
}

bool RvizVisualTools::publishPath(const std::vector<geometry_msgs::Point>& path, colors color, scales scale,
                                  const std::string& ns) {
  return publishPath(path, color, getScale(scale).x, ns);
}

bool RvizVisualTools::publishPath(const std::vector<geometry_msgs::Point>& path, colors color, double radius,
                                  const std::string& ns) {
  if (path.size() < 2) {
    VT_LOG_STREAM(Warn, "Skipping path because " << path.size() << " points passed in.");
    return false;
  }
  // Resolved once before the loop, so that RAND gives the whole path one colour instead of one per
  // segment.
  const std_msgs::ColorRGBA c = getColor(color);
  // One cylinder joins each pair of neighbours, so 4 points give 3 cylinders. Without batch
  // publishing each goes out as a message of its own.
  for (std::size_t i = 1; i < path.size(); ++i)
    publishCylinder(convertPoint(path[i - 1]), convertPoint(path[i]), c, radius, ns);
  return true;
}

void RvizVisualTools::loadRemoteControl() {
  // Repeated calls keep the existing control, and with it the autonomous state chosen on the
  // panel.
  if (!remote_control_) remote_control_.reset(new RemoteControl(nh_));
}

// Returns false at once when loadRemoteControl() was not called, so a caller that ignores the
// result runs on without a pause.
bool RvizVisualTools::prompt(const std::string& msg) {
  if (!remote_control_) {
    VT_LOG(Info, "Remote control not initialized, skipping prompt");
    return false;
  }
  return remote_control_->waitForNext(msg);
}

geometry_msgs::Pose RvizVisualTools::convertPose(const Eigen::Isometry3d& pose) {
  geometry_msgs::Pose p;
  p.position = convertPoint(Eigen::Vector3d(pose.translation()));
  // The conversion expects a pure rotation matrix, which an Isometry3d is meant to hold.
  const Eigen::Quaterniond q(pose.linear());
  p.orientation.x = q.x();
  p.orientation.y = q.y();
  p.orientation.z = q.z();
  p.orientation.w = q.w();
  return p;
}

Eigen::Isometry3d RvizVisualTools::convertPose(const geometry_msgs::Pose& pose) {
  Eigen::Isometry3d t = Eigen::Isometry3d::Identity();
  t.translation() = convertPoint(pose.position);
  // Eigen's constructor takes w first, unlike the message's field order. Normalizing keeps a
  // quaternion that is not of unit length from putting scale or shear into the matrix.
  t.linear() = Eigen::Quaterniond(pose.orientation.w, pose.orientation.x, pose.orientation.y, pose.orientation.z)
                   .normalized()
                   .toRotationMatrix();
  return t;
}

geometry_msgs::Point RvizVisualTools::convertPoint(const Eigen::Vector3d& point) {
  geometry_msgs::Point p;
  p.x = point.x();
  p.y = point.y();
  p.z = point.z();
  return p;
}

Eigen::Vector3d RvizVisualTools::convertPoint(const geometry_msgs::Point& point) {
  return Eigen::Vector3d(point.x, point.y, point.z);
}

geometry_msgs::Pose RvizVisualTools::getIdentityPose() {
  geometry_msgs::Pose p;
  p.orientation.w = 1.0;
  return p;
}

}  // namespace rviz_visual_tools
