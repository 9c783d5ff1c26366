#include <rviz_visual_tools/rviz_visual_tools.h>

#include <condition_variable>
#include <mutex>
#include <random>

#include <ros/callback_queue.h>
#include <sensor_msgs/Joy.h>

namespace rviz_visual_tools {

// Button presses of the RViz panel, served by a spinner of its own so that prompt() works
// whether or not the node spins.
class RemoteControl {
 public:
  explicit RemoteControl(const ros::NodeHandle& parent) : nh_(parent), spinner_(1, &queue_) {
    nh_.setCallbackQueue(&queue_);
    sub_ = nh_.subscribe<sensor_msgs::Joy>("rviz_visual_tools_gui", 10, &RemoteControl::onJoy, this);
    spinner_.start();
  }
  ~RemoteControl() {
    spinner_.stop();
    sub_.shutdown();
  }
  bool waitForNext(const std::string& msg) {
    ROS_INFO_STREAM(msg << " (press next in the RViz panel)");
    std::unique_lock<std::mutex> lock(mutex_);
    const unsigned seen = presses_;
    while (presses_ == seen) {
      if (!ros::ok()) return false;
      cv_.wait_for(lock, std::chrono::milliseconds(50));
    }
    return true;
  }

 private:
  void onJoy(const sensor_msgs::Joy::ConstPtr& msg) {
    // Buttons of the panel: 1 next, 2 continue, 3 break, 4 stop. Any of next and continue go on.
    if (msg->buttons.size() > 2 && (msg->buttons[1] || msg->buttons[2])) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++presses_;
      cv_.notify_all();
    }
  }
  ros::NodeHandle nh_;
  ros::CallbackQueue queue_;
  ros::AsyncSpinner spinner_;
  ros::Subscriber sub_;
  std::mutex mutex_;
  std::condition_variable cv_;
  unsigned presses_ = 0;
};

RvizVisualTools::RvizVisualTools(std::string base_frame, std::string marker_topic, ros::NodeHandle nh)
    : nh_(nh), base_frame_(std::move(base_frame)), marker_topic_(std::move(marker_topic)) {
  pub_ = nh_.advertise<visualization_msgs::MarkerArray>(marker_topic_, 10);
}

RvizVisualTools::~RvizVisualTools() = default;

std_msgs::ColorRGBA RvizVisualTools::getColor(colors color) {
  std_msgs::ColorRGBA c;
  c.a = 1.0f;
  auto rgb = [&c](float r, float g, float b) {
    c.r = r;
    c.g = g;
    c.b = b;
  };
  switch (color) {
    case BLACK: rgb(0.0f, 0.0f, 0.0f); break;
    case BROWN: rgb(0.6f, 0.3f, 0.1f); break;
    case BLUE: rgb(0.1f, 0.1f, 0.8f); break;
    case CYAN: rgb(0.0f, 1.0f, 1.0f); break;
    case GREY: rgb(0.6f, 0.6f, 0.6f); break;
    case DARK_GREY: rgb(0.3f, 0.3f, 0.3f); break;
    case GREEN: rgb(0.1f, 0.8f, 0.1f); break;
    case LIME_GREEN: rgb(0.6f, 1.0f, 0.2f); break;
    case MAGENTA: rgb(1.0f, 0.0f, 1.0f); break;
    case ORANGE: rgb(1.0f, 0.5f, 0.0f); break;
    case PURPLE: rgb(0.6f, 0.2f, 0.9f); break;
    case RED: rgb(0.8f, 0.1f, 0.1f); break;
    case PINK: rgb(1.0f, 0.4f, 0.7f); break;
    case WHITE: rgb(1.0f, 1.0f, 1.0f); break;
    case YELLOW: rgb(1.0f, 1.0f, 0.0f); break;
    case TRANSLUCENT: rgb(0.1f, 0.1f, 0.1f); c.a = 0.25f; break;
    case TRANSLUCENT_LIGHT: rgb(0.1f, 0.1f, 0.1f); c.a = 0.1f; break;
    case TRANSLUCENT_DARK: rgb(0.1f, 0.1f, 0.1f); c.a = 0.5f; break;
    case RAND: {
      static std::mt19937 gen(12345);
      std::uniform_real_distribution<float> d(0.0f, 1.0f);
      rgb(d(gen), d(gen), d(gen));
      break;
    }
    case CLEAR: rgb(1.0f, 1.0f, 1.0f); c.a = 0.0f; break;
    case DEFAULT:
    default: rgb(0.1f, 0.1f, 0.8f); break;
  }
  return c;
}

double RvizVisualTools::getScale(scales scale) {
  switch (scale) {
    case XXXXSMALL: return 0.001;
    case XXXSMALL: return 0.0025;
    case XXSMALL: return 0.005;
    case XSMALL: return 0.0075;
    case SMALL: return 0.01;
    case MEDIUM: return 0.02;
    case LARGE: return 0.04;
    case XLARGE: return 0.06;
    case XXLARGE: return 0.08;
    case XXXLARGE: return 0.1;
    case XXXXLARGE: return 0.5;
  }
  return 0.02;
}

visualization_msgs::Marker RvizVisualTools::baseMarker(int32_t type, const std::string& ns, colors color) const {
  visualization_msgs::Marker m;
  m.header.frame_id = base_frame_;
  m.header.stamp = ros::Time::now();
  m.ns = ns;
  m.type = type;
  m.action = visualization_msgs::Marker::ADD;
  m.pose.orientation.w = 1.0;
  m.color = getColor(color);
  return m;
}

int32_t RvizVisualTools::nextId(const std::string& ns) {
  for (auto& entry : ids_)
    if (entry.first == ns) return ++entry.second;
  ids_.emplace_back(ns, 1);
  return 1;
}

void RvizVisualTools::queue(visualization_msgs::Marker marker) { pending_.markers.push_back(std::move(marker)); }

bool RvizVisualTools::publishSphere(const geometry_msgs::Pose& pose, colors color, scales scale,
                                    const std::string& ns, std::size_t id) {
  visualization_msgs::Marker m = baseMarker(visualization_msgs::Marker::SPHERE, ns, color);
  m.id = id == 0 ? nextId(ns) : static_cast<int32_t>(id);
  m.pose = pose;
  m.scale.x = m.scale.y = m.scale.z = getScale(scale);
  queue(std::move(m));
  return true;
}

bool RvizVisualTools::publishSphere(const geometry_msgs::Point& point, colors color, scales scale,
                                    const std::string& ns, std::size_t id) {
  geometry_msgs::Pose pose;
  pose.position = point;
  pose.orientation.w = 1.0;
  return publishSphere(pose, color, scale, ns, id);
}

bool RvizVisualTools::publishText(const geometry_msgs::Pose& pose, const std::string& text, colors color,
                                  scales scale, bool static_id) {
  static const std::string kNs = "Text";
  visualization_msgs::Marker m = baseMarker(visualization_msgs::Marker::TEXT_VIEW_FACING, kNs, color);
  m.id = static_id ? 0 : nextId(kNs);
  m.pose = pose;
  m.text = text;
  m.scale.z = getScale(scale);  // a text marker's size is its height
  queue(std::move(m));
  return true;
}

bool RvizVisualTools::publishPath(const std::vector<geometry_msgs::Pose>& path, colors color, scales scale,
                                  const std::string& ns) {
  std::vector<geometry_msgs::Point> points;
  points.reserve(path.size());
  for (const auto& p : path) points.push_back(p.position);
  return publishPath(points, color, scale, ns);
}

bool RvizVisualTools::publishPath(const std::vector<geometry_msgs::Point>& path, colors color, scales scale,
                                  const std::string& ns) {
  if (path.size() < 2) {
    ROS_WARN("Skipping path of %zu point(s) in namespace %s: a path needs two", path.size(), ns.c_str());
    return false;
  }
  visualization_msgs::Marker m = baseMarker(visualization_msgs::Marker::LINE_STRIP, ns, color);
  m.id = nextId(ns);
  m.scale.x = getScale(scale);  // line width
  m.points = path;
  queue(std::move(m));
  return true;
}

bool RvizVisualTools::deleteAllMarkers() {
  visualization_msgs::Marker m;
  m.header.frame_id = base_frame_;
  m.header.stamp = ros::Time::now();
  m.action = visualization_msgs::Marker::DELETEALL;
  m.pose.orientation.w = 1.0;
  queue(std::move(m));
  return true;
}

bool RvizVisualTools::trigger() {
  if (pending_.markers.empty()) return false;
  pub_.publish(pending_);
  pending_.markers.clear();
  return true;
}

bool RvizVisualTools::waitForMarkerSub(double wait_time) {
  const ros::WallTime deadline = ros::WallTime::now() + ros::WallDuration(wait_time);
  while (pub_.getNumSubscribers() == 0) {
    if (!ros::ok() || ros::WallTime::now() > deadline) return false;
    ros::WallDuration(0.01).sleep();
  }
  return true;
}

void RvizVisualTools::loadRemoteControl() {
  if (!remote_) remote_.reset(new RemoteControl(nh_));
}

bool RvizVisualTools::prompt(const std::string& msg) {
  if (!remote_) {
    ROS_WARN("prompt(\"%s\") without a loaded remote control", msg.c_str());
    return false;
  }
  return remote_->waitForNext(msg);
}

}  // namespace rviz_visual_tools
