// velantor_path_trace: checks that the arm passed every point of a taught path.
//
//   velantor_path_trace [--tolerance-mm MM] [--group GROUP] [--meta-dir DIR] [--data-dir DIR] NAME
//
// Loads the pair NAME as the recorder does (the recorder's meta_dir, data_dir, meta_ext and
// data_ext parameters unless the options give the directories), then records the arm's joint
// states until it is interrupted (SIGINT or SIGTERM). Then it computes the tool positions by
// forward kinematics of the robot model of the move group (the group's end-effector link in the
// model frame, where the path's points lie), and prints for every point its least distance to
// the path the tool traced (the segments between consecutive samples), then the summary line
//   points traced: n of N (within 2.0 mm; farthest: point k, d mm)
// A line "Tracing [NAME]: ..." on stdout says that it records (the first joint state has been
// taken in); start the motion after it. Exit status 0 when every point was traced, 1 when one
// was missed, 2 when nothing could be checked (bad arguments, a ~move_group_timeout that is not
// a positive number, the pair cannot be loaded, no move group within ~move_group_timeout seconds).
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Eigen/Geometry>
#include <moveit/move_group_interface/move_group_interface.h>
#include <moveit/robot_state/robot_state.h>
#include <nlohmann/json.hpp>
#include <ros/console.h>
#include <ros/ros.h>
#include <sensor_msgs/JointState.h>
#include <velantor_ros/motion_node.h>
#include <velantor_ros/node_config.h>
#include <velantor_ros/program_help.h>
#include <velantor_ros/recorder/path_files.h>
#include <velantor_ros/settings.h>
#include <velantor_ros/tools/path_trace.h>

namespace velantor {

namespace {

const ProgramHelp kHelp{"velantor_path_trace",
                        "[--tolerance-mm MM] [--group GROUP] [--meta-dir DIR] [--data-dir DIR] NAME",
                        "Records /joint_states during a replay until interrupted, then tells whether the tool passed "
                        "every point of the taught path NAME.",
                        {}};

int usage(const char* why) {
  std::fprintf(stderr, "velantor_path_trace: %s\n%s\n", why, usageLine(kHelp).c_str());
  return 2;
}

// The tool positions of the joint states received, each computed when it arrives.
class Tracer {
 public:
  Tracer(const moveit::core::RobotModelConstPtr& model, std::string link) : state_(model), link_(std::move(link)) {
    const std::vector<std::string>& names = model->getVariableNames();
    for (std::size_t k = 0; k < names.size(); ++k) index_[names[k]] = static_cast<int>(k);
    state_.setToDefaultValues();
  }

  void take(const sensor_msgs::JointState::ConstPtr& msg) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool arm = false;
    for (std::size_t k = 0; k < msg->name.size() && k < msg->position.size(); ++k) {
      const auto it = index_.find(msg->name[k]);
      if (it == index_.end()) continue;
      state_.setVariablePosition(it->second, msg->position[k]);
      arm = true;
    }
    if (arm) trace_.push_back(state_.getGlobalLinkTransform(link_).translation());
  }

  std::vector<Eigen::Vector3d> trace() {
    std::lock_guard<std::mutex> lock(mutex_);
    return trace_;
  }
  std::size_t samples() {
    std::lock_guard<std::mutex> lock(mutex_);
    return trace_.size();
  }

 private:
  std::mutex mutex_;
  moveit::core::RobotState state_;
  std::string link_;
  std::map<std::string, int> index_;
  std::vector<Eigen::Vector3d> trace_;
};

// What the command line asks for.
struct TraceOptions {
  double tolerance_mm = 2.0;
  std::string group, meta_dir, data_dir, name;
  bool have_meta_dir = false, have_data_dir = false;
};

// Reads the command line into opts; false with the reason in *why for a bad one.
bool parseArguments(int argc, char** argv, TraceOptions* opts, std::string* why) {
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    const bool more = k + 1 < argc;
    if (a == "--tolerance-mm" && more) {
      char* end = nullptr;
      opts->tolerance_mm = std::strtod(argv[++k], &end);
      if (*end != '\0' || !(opts->tolerance_mm > 0.0)) {
        *why = "--tolerance-mm takes a positive number";
        return false;
      }
    } else if (a == "--group" && more) {
      opts->group = argv[++k];
    } else if (a == "--meta-dir" && more) {
      opts->meta_dir = argv[++k];
      opts->have_meta_dir = true;
    } else if (a == "--data-dir" && more) {
      opts->data_dir = argv[++k];
      opts->have_data_dir = true;
    } else if (!a.empty() && a[0] == '-') {
      *why = "unknown option or missing value: " + a;
      return false;
    } else if (opts->name.empty()) {
      opts->name = a;
    } else {
      *why = "one path name only";
      return false;
    }
  }
  if (opts->name.empty()) {
    *why = "the name of the path is missing";
    return false;
  }
  return true;
}

// The pair opts->name into points, read by the recorder's own loader (the points are those it
// replays) from where the recorder keeps its pairs, unless the options name the directories;
// and the recorder's planning group unless the options name one. False after a message on stderr.
bool loadPair(ros::NodeHandle& nh, TraceOptions* opts, std::vector<pointRecord>* points) {
  std::string meta_ext = ".meta", data_ext = ".data";
  const std::string recorder = "/velantor_ros_recorder/";
  SettingsReader p(nh);
  if (!opts->have_meta_dir) p.read(recorder + "meta_dir", opts->meta_dir, Policy::kOptional);
  if (!opts->have_data_dir) p.read(recorder + "data_dir", opts->data_dir, Policy::kOptional);
  p.read(recorder + "meta_ext", meta_ext, Policy::kOptional);
  p.read(recorder + "data_ext", data_ext, Policy::kOptional);
  const std::string ns = p.prefix(recorder + "parameter_ns");
  if (opts->group.empty()) {
    opts->group = "manipulator";
    p.read(ns + "move_group_name", opts->group, Policy::kOptional);
  }

  std::vector<pointRecord> unused;
  fileData fd;
  fd.meta_dir_name = opts->meta_dir;
  fd.data_dir_name = opts->data_dir;
  fd.meta_ext = meta_ext;
  fd.data_ext = data_ext;
  fd.playVect = points;
  fd.recordVect = &unused;
  internalState is = initialInternalState();
  bool loaded = false;
  try {
    loaded = openFile(&is, &fd, nlohmann::json{{"name", opts->name}});
  } catch (const std::exception& e) {
    ROS_ERROR("Cannot read the pair [%s]: %s", opts->name.c_str(), e.what());
  }
  if (!loaded)
    std::fprintf(stderr, "velantor_path_trace: cannot load the pair [%s] from %s and %s\n", opts->name.c_str(),
                 opts->meta_dir.c_str(), opts->data_dir.c_str());
  return loaded;
}

// Records the tool positions from the joint states until the program is interrupted; the line
// "Tracing [NAME]: ..." goes out once the first joint state has been taken in.
std::vector<Eigen::Vector3d> recordTrace(ros::NodeHandle& nh,
                                         moveit::planning_interface::MoveGroupInterface& move_group,
                                         const TraceOptions& opts, std::size_t points) {
  const std::string& link = move_group.getEndEffectorLink();
  Tracer tracer(move_group.getRobotModel(), link);
  ros::AsyncSpinner spinner(1);  // the joint states of the tracer, on the global queue
  ros::Subscriber sub = nh.subscribe<sensor_msgs::JointState>(
      "joint_states", 1000, [&tracer](const sensor_msgs::JointState::ConstPtr& m) { tracer.take(m); });
  spinner.start();
  while (ros::ok() && tracer.samples() == 0) ros::WallDuration(0.01).sleep();
  if (tracer.samples() > 0) {
    std::printf(
        "Tracing [%s]: %zu points, tool link %s in %s, within %.1f mm; recording joint_states until "
        "interrupted\n",
        opts.name.c_str(), points, link.c_str(), move_group.getPlanningFrame().c_str(), opts.tolerance_mm);
    std::fflush(stdout);
  }
  while (ros::ok()) ros::WallDuration(0.02).sleep();
  spinner.stop();
  sub.shutdown();
  return tracer.trace();
}

// Prints each point's least distance to the trace and the summary line; true when every point
// was traced.
bool report(const std::vector<pointRecord>& points, const std::vector<Eigen::Vector3d>& trace, double tolerance_mm) {
  std::vector<Eigen::Vector3d> taught;
  taught.reserve(points.size());
  for (const pointRecord& p : points)
    taught.emplace_back(p.point.twist.linear.x, p.point.twist.linear.y, p.point.twist.linear.z);
  const double tolerance = tolerance_mm / 1000.0;
  const velantor::TraceCheck check = velantor::checkTrace(taught, trace, tolerance);
  for (std::size_t k = 0; k < taught.size(); ++k)
    std::printf("point %zu (%.6f, %.6f, %.6f): %.2f mm%s\n", k + 1, taught[k].x(), taught[k].y(), taught[k].z(),
                1000.0 * check.distance[k], check.distance[k] <= tolerance ? "" : "  MISSED");
  if (trace.empty()) std::printf("no joint states of the arm were received\n");
  if (taught.empty())
    std::printf("points traced: 0 of 0\n");
  else
    std::printf("points traced: %zu of %zu (within %.1f mm; farthest: point %zu, %.2f mm; %zu samples)\n", check.traced,
                taught.size(), tolerance_mm, check.farthest + 1, 1000.0 * check.distance[check.farthest], trace.size());
  std::fflush(stdout);
  return check.traced == taught.size();
}

}  // namespace

}  // namespace velantor

int main(int argc, char** argv) {
  using namespace velantor;
  if (answerHelp(argc, argv, kHelp)) return 0;
  ros::init(argc, argv, "velantor_path_trace", ros::init_options::AnonymousName);
  velantor::endOnSigterm();
  // stdout carries the result: the INFO lines of the loaders and the move group stay out of it.
  if (ros::console::set_logger_level(ROSCONSOLE_ROOT_LOGGER_NAME, ros::console::levels::Warn))
    ros::console::notifyLoggerLevelsChanged();

  TraceOptions opts;
  std::string why;
  if (!parseArguments(argc, argv, &opts, &why)) return usage(why.c_str());

  double timeout = 0.0;
  if (!velantor::readMoveGroupTimeout(&timeout)) return 2;

  ros::NodeHandle nh;
  std::vector<pointRecord> points;
  if (!loadPair(nh, &opts, &points)) return 2;

  velantor::MoveGroupConnection motion;
  std::string error;
  if (!motion.connect(opts.group, timeout, &error)) {
    if (!ros::ok()) return 2;
    std::fprintf(stderr, "velantor_path_trace: no robot model of the move group [%s]: %s\n", opts.group.c_str(),
                 error.c_str());
    return 2;
  }
  const std::vector<Eigen::Vector3d> trace = recordTrace(nh, motion.moveGroup(), opts, points.size());
  return report(points, trace, opts.tolerance_mm) ? 0 : 1;
}
