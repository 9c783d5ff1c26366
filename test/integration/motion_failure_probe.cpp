// The move group interface where the cell is incomplete: every wait is bounded and every
// failure is reported to the caller, with the cause in the log; and the programs that create a
// move group end in order when it cannot be created.
//
// Nothing spins the global callback queue of this probe: a move group on the default node
// handle is a node that forgot its spinner. Tests that need the arm's state give the move group
// a node handle on a queue served by a spinner of their own.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sys/wait.h>
#include <thread>

#include <gtest/gtest.h>
#include <moveit/move_group_interface/move_group_interface.h>
#include <ros/callback_queue.h>
#include <ros/ros.h>
#include <sensor_msgs/JointState.h>
#include <trajectory_msgs/JointTrajectory.h>

#include "velantor_child.h"
#include "velantor_log_capture.h"
#include "velantor_test_support.h"

namespace {

using moveit::planning_interface::MoveGroupInterface;
using moveit_msgs::MoveItErrorCodes;
using velantor::test::Child;

double since(const ros::WallTime& t) { return (ros::WallTime::now() - t).toSec(); }

// The robot description texts the launch file keeps aside.
void stashedDescription(std::string* urdf, std::string* srdf) {
  ASSERT_TRUE(ros::param::get("/stash/robot_description", *urdf));
  ASSERT_TRUE(ros::param::get("/stash/robot_description_semantic", *srdf));
}

void installDescription() {
  std::string urdf, srdf;
  stashedDescription(&urdf, &srdf);
  ros::param::set("/robot_description", urdf);
  ros::param::set("/robot_description_semantic", srdf);
}

const std::vector<std::string> kJoints = {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint",
                                          "wrist_1_joint",      "wrist_2_joint",       "wrist_3_joint"};

moveit_msgs::RobotTrajectory smallMove() {
  moveit_msgs::RobotTrajectory t;
  t.joint_trajectory.joint_names = kJoints;
  trajectory_msgs::JointTrajectoryPoint p;
  p.positions = {0.1, -1.5, 1.5, -1.5, -1.5, 0.0};
  p.time_from_start = ros::Duration(0.5);
  t.joint_trajectory.points.push_back(p);
  return t;
}

// A node handle whose callback queue a spinner of the test serves.
struct ServedQueue {
  ros::CallbackQueue queue;
  ros::NodeHandle nh;
  ros::AsyncSpinner spinner;
  ServedQueue() : spinner(1, &queue) {
    nh.setCallbackQueue(&queue);
    spinner.start();
  }
  ~ServedQueue() { spinner.stop(); }
};

MoveGroupInterface::Options onQueue(const ServedQueue& q) {
  return MoveGroupInterface::Options("manipulator", MoveGroupInterface::ROBOT_DESCRIPTION, q.nh);
}

// An arm standing still: joint states at 50 Hz from a thread of its own.
class StandingArm {
 public:
  StandingArm() {
    pub_ = ros::NodeHandle().advertise<sensor_msgs::JointState>("/joint_states", 10);
    thread_ = std::thread([this] {
      sensor_msgs::JointState s;
      s.name = kJoints;
      s.position = smallMove().joint_trajectory.points[0].positions;
      while (running_) {
        s.header.stamp = ros::Time::now();
        pub_.publish(s);
        ros::WallDuration(0.02).sleep();
      }
    });
  }
  ~StandingArm() {
    running_ = false;
    thread_.join();
  }
  ros::Publisher& publisher() { return pub_; }

 private:
  ros::Publisher pub_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

using Capture = velantor::test::SharedLogCapture;

const ros::console::Level kError = ros::console::levels::Error;

const char* const kNoModel =
    "Unable to construct robot model. Please make sure all needed information is on the parameter server.";
const ros::console::Level kFatal = ros::console::levels::Fatal;
const ros::console::Level kInfo = ros::console::levels::Info;

// Must run first: the description is installed by the tests after it. As the library's client:
// the model loader's ERROR, the client's FATAL and its exception, at once whatever the wait for
// move_group (there is nothing to wait for without a model).
TEST(Construction, WithoutAUsableRobotDescriptionFailsAtOnce) {
  std::string urdf, srdf;
  stashedDescription(&urdf, &srdf);
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char* what;
    const char* urdf;  // null: not set
    const char* srdf;
    std::string loaderError;
  };
  const std::vector<Case> cases = {
      {"no description", nullptr, nullptr, "Robot model parameter not found! Did you remap 'robot_description'?"},
      {"no semantic description", urdf.c_str(), nullptr,
       "Robot semantic description not found. Did you forget to define or remap '/robot_description_semantic'?"},
      {"a description that does not parse", "<robot name=", srdf.c_str(),
       "Unable to parse URDF or SRDF from parameter '/robot_description'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ros::param::del("/robot_description");
    ros::param::del("/robot_description_semantic");
    if (c.urdf) ros::param::set("/robot_description", std::string(c.urdf));
    if (c.srdf) ros::param::set("/robot_description_semantic", std::string(c.srdf));
    Capture cap;
    const ros::WallTime started = ros::WallTime::now();
    try {
      MoveGroupInterface group("manipulator", std::shared_ptr<tf2_ros::Buffer>(), ros::WallDuration(5.0));
      ADD_FAILURE() << "constructed without a usable robot description";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), kNoModel);
    }
    EXPECT_LT(since(started), 1.0) << "waited although nothing can come";
    // The loader's line (the URDF parser may add its own), then the client's FATAL, last.
    const std::vector<std::string> errors = cap.atLeast(kError);
    ASSERT_GE(errors.size(), 2u) << cap.transcript();
    EXPECT_NE(std::find_if(errors.begin(), errors.end() - 1,
                           [&c](const std::string& e) { return e.rfind(c.loaderError, 0) == 0; }),
              errors.end() - 1)
        << cap.transcript();
    EXPECT_EQ(errors.back(), kNoModel);
    EXPECT_TRUE(cap.has(kFatal, kNoModel)) << cap.transcript();
    EXPECT_FALSE(cap.has(kInfo, "Ready to take commands")) << cap.transcript();
  }
  ros::param::del("/robot_description");
  ros::param::del("/robot_description_semantic");
}

TEST(Construction, UnknownGroupThrows) {
  installDescription();
  Capture cap;
  try {
    MoveGroupInterface group("no_such_group");
    ADD_FAILURE() << "constructed for a group the model lacks";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Group 'no_such_group' was not found.");
  }
  EXPECT_EQ(cap.atLeast(kError), std::vector<std::string>{"Group 'no_such_group' was not found."}) << cap.transcript();
  EXPECT_TRUE(cap.has(kFatal, "Group 'no_such_group' was not found.")) << cap.transcript();
}

// The model read from the parameters has the solvers the kinematics configuration names (the
// arm's, none for the end effector) and loading it says nothing about the others, nor which
// solver it chose, even with the package logger at DEBUG (as the recorder sets it): the
// library's client only says it is ready. The /velantor_motion/ settings: absent, their
// defaults in silence; of another type, the default with a WARN each; of the right type, used.
TEST(Construction, ConfiguredSolversOnlyAndSettingsOfAnotherTypeKeepTheirDefault) {
  installDescription();
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, XmlRpc::XmlRpcValue>> params;
    std::vector<std::string> warnings;
    std::string topic;  // where trajectories go
  };
  const std::string fallback = "/pos_based_pos_traj_controller/command";
  const std::vector<Case> cases = {
      {"absent", {}, {}, fallback},
      {"of another type",
       {{"controller_command_topic", XmlRpc::XmlRpcValue(5)},
        {"execution_goal_tolerance", XmlRpc::XmlRpcValue("tight")},
        {"allowed_start_tolerance", XmlRpc::XmlRpcValue(true)}},
       {"Parameter [/velantor_motion/controller_command_topic] is an integer, not a string: the default "
        "[/pos_based_pos_traj_controller/command] is used",
        "Parameter [/velantor_motion/execution_goal_tolerance] is a string, not a number: the default 0.01 is used",
        "Parameter [/velantor_motion/allowed_start_tolerance] is a boolean, not a number: the default 0.01 is used"},
       fallback},
      {"of the right type",
       {{"controller_command_topic", XmlRpc::XmlRpcValue("/other_controller/command")},
        {"allowed_execution_duration_scaling", XmlRpc::XmlRpcValue(2)}},
       {},
       "/other_controller/command"},
  };
  ros::console::set_logger_level(ROSCONSOLE_DEFAULT_NAME, ros::console::levels::Debug);
  ros::console::notifyLoggerLevelsChanged();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ros::param::del("/velantor_motion");
    for (const auto& p : c.params) ros::param::set("/velantor_motion/" + p.first, p.second);
    Capture cap;
    MoveGroupInterface group("manipulator");
    EXPECT_EQ(cap.atLeast(ros::console::levels::Warn), c.warnings) << cap.transcript();
    std::vector<std::string> info;
    for (const auto& line : cap.lines())
      if (line.first < ros::console::levels::Warn) info.push_back(line.second);
    EXPECT_EQ(info, std::vector<std::string>{"Ready to take commands for planning group manipulator."})
        << cap.transcript();
    std::vector<std::string> advertised;
    ros::this_node::getAdvertisedTopics(advertised);
    EXPECT_NE(std::find(advertised.begin(), advertised.end(), c.topic), advertised.end())
        << "trajectories go elsewhere";
    const moveit::core::RobotModelConstPtr model = group.getRobotModel();
    EXPECT_TRUE(model->getJointModelGroup("manipulator")->getSolverInstance());
    EXPECT_FALSE(model->getJointModelGroup("endeffector")->getSolverInstance());
  }
  ros::console::set_logger_level(ROSCONSOLE_DEFAULT_NAME, ros::console::levels::Info);
  ros::console::notifyLoggerLevelsChanged();
  ros::param::del("/velantor_motion");
}

TEST(NoArm, StateQueriesAndPlanningReportTheMissingJointStates) {
  installDescription();
  ServedQueue served;
  MoveGroupInterface group(onQueue(served));
  Capture cap;
  ros::WallTime started = ros::WallTime::now();
  EXPECT_FALSE(group.getCurrentState(0.3));
  EXPECT_GE(since(started), 0.25);
  EXPECT_LT(since(started), 2.0);
  EXPECT_TRUE(cap.has(kError, "nothing publishes on /joint_states")) << cap.transcript();
  EXPECT_TRUE(group.getCurrentJointValues().empty());
  // No state: the identity pose, at the origin of the planning frame.
  const geometry_msgs::PoseStamped pose = group.getCurrentPose();
  EXPECT_EQ(pose.header.frame_id, "world");
  EXPECT_EQ(pose.pose.position.x, 0.0);
  EXPECT_EQ(pose.pose.position.z, 0.0);
  EXPECT_EQ(pose.pose.orientation.w, 1.0);

  // A path that cannot be computed leaves the caller's trajectory as it was.
  moveit_msgs::RobotTrajectory traj = smallMove();
  moveit_msgs::MoveItErrorCodes ec;
  std::vector<geometry_msgs::Pose> wp(2);
  wp[0].orientation.w = wp[1].orientation.w = 1.0;
  EXPECT_DOUBLE_EQ(group.computeCartesianPath(wp, 0.01, traj, false, &ec), -1.0);
  EXPECT_EQ(ec.val, MoveItErrorCodes::UNABLE_TO_AQUIRE_SENSOR_DATA);
  EXPECT_EQ(traj, smallMove());

  MoveGroupInterface::Plan plan;
  group.setPoseTarget(wp[1]);
  EXPECT_EQ(group.plan(plan).val, MoveItErrorCodes::UNABLE_TO_AQUIRE_SENSOR_DATA);
  EXPECT_FALSE(static_cast<bool>(group.move()));
}

const char* const kAborted = "ABORTED: Solution found but controller failed during execution";

TEST(NoArm, ExecuteWithoutControllerFailsWithinTheConnectWait) {
  installDescription();
  ServedQueue served;
  MoveGroupInterface group(onQueue(served));
  Capture cap;
  const ros::WallTime started = ros::WallTime::now();
  EXPECT_EQ(group.execute(smallMove()).val, MoveItErrorCodes::CONTROL_FAILED);
  EXPECT_LT(since(started), 5.0);
  EXPECT_TRUE(cap.has(kInfo, kAborted)) << cap.transcript();
}

// move_group validates the start of every trajectory, an empty one too, against a full joint
// state it waits up to 1 s for; without one the execution is aborted and nothing is sent. With
// the start check off (a tolerance of 0) there is nothing to validate an empty trajectory against.
TEST(NoArm, ExecuteWithAControllerButNoJointStates) {
  installDescription();
  struct Case {
    const char* what;
    moveit_msgs::RobotTrajectory trajectory;
    bool startCheck;
    int result;
  };
  const std::vector<Case> cases = {
      {"a move", smallMove(), true, MoveItErrorCodes::CONTROL_FAILED},
      {"nothing to do", moveit_msgs::RobotTrajectory(), true, MoveItErrorCodes::CONTROL_FAILED},
      {"nothing to do, start check off", moveit_msgs::RobotTrajectory(), false, MoveItErrorCodes::SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ros::param::del("/velantor_motion");
    if (!c.startCheck) ros::param::set("/velantor_motion/allowed_start_tolerance", 0.0);
    ServedQueue served;
    // Counted on the served queue's spinner thread and read on this one.
    std::atomic<int> received{0};
    ros::Subscriber controller = served.nh.subscribe<trajectory_msgs::JointTrajectory>(
        "/pos_based_pos_traj_controller/command", 10,
        [&received](const trajectory_msgs::JointTrajectory::ConstPtr&) { ++received; });
    MoveGroupInterface group(onQueue(served));
    Capture cap;
    const ros::WallTime started = ros::WallTime::now();
    EXPECT_EQ(group.execute(c.trajectory).val, c.result);
    const double took = since(started);
    if (c.result == MoveItErrorCodes::SUCCESS) {
      EXPECT_LT(took, 0.5);
      EXPECT_TRUE(cap.atLeast(kInfo).empty()) << cap.transcript();
    } else {
      EXPECT_GE(took, 0.9) << "gave up before the 1 s wait for a joint state";
      EXPECT_LT(took, 3.5);
      EXPECT_TRUE(cap.has(ros::console::levels::Warn,
                          "Failed to validate trajectory: couldn't receive full current joint state within 1s"))
          << cap.transcript();
      EXPECT_TRUE(cap.has(kError, "nothing publishes on /joint_states")) << cap.transcript();
      EXPECT_TRUE(cap.has(kInfo, kAborted)) << cap.transcript();
    }
    served.queue.callAvailable(ros::WallDuration(0.2));
    EXPECT_EQ(received.load(), 0) << "a command went out without knowing where the arm is";
  }
  ros::param::del("/velantor_motion");
}

TEST(NoArm, BadTrajectoriesAreRefusedBeforeAnythingIsSent) {
  installDescription();
  MoveGroupInterface group("manipulator");
  moveit_msgs::RobotTrajectory unknown = smallMove();
  unknown.joint_trajectory.joint_names[0] = "no_such_joint";
  moveit_msgs::RobotTrajectory short_point = smallMove();
  short_point.joint_trajectory.points[0].positions.pop_back();
  for (const auto& t : {unknown, short_point}) {
    Capture cap;
    const ros::WallTime started = ros::WallTime::now();
    EXPECT_EQ(group.execute(t).val, MoveItErrorCodes::CONTROL_FAILED);
    EXPECT_LT(since(started), 0.5) << "refused only after a wait";
    EXPECT_TRUE(cap.has(kInfo, kAborted)) << cap.transcript();
  }
}

// One joint state and then silence: the arm has stopped, its last state is not current.
TEST(NoArm, PlanWithoutTargetIsRefusedAndAStaleStateIsNotCurrent) {
  installDescription();
  ros::NodeHandle nh;
  ros::Publisher js = nh.advertise<sensor_msgs::JointState>("/joint_states", 1, true);
  sensor_msgs::JointState s;
  s.name = kJoints;
  s.position = smallMove().joint_trajectory.points[0].positions;
  s.header.stamp = ros::Time::now();
  js.publish(s);
  ServedQueue served;
  MoveGroupInterface group(onQueue(served));
  group.startStateMonitor(5.0);  // the latched state has arrived
  MoveGroupInterface::Plan plan;
  EXPECT_EQ(group.plan(plan).val, MoveItErrorCodes::INVALID_GOAL_CONSTRAINTS);
  Capture cap;
  EXPECT_FALSE(group.getCurrentState(0.3));
  EXPECT_TRUE(cap.has(kError, "its publisher has stopped")) << cap.transcript();
  EXPECT_TRUE(group.getCurrentJointValues().empty());
}

// The arm publishes, but the queue of the move group's node handle (here the global one) is
// never spun: the calls that wait for the arm give up in bounded time and say why.
TEST(ForgottenSpinner, WaitingCallsFailBoundedAndNameTheQueue) {
  installDescription();
  StandingArm arm;
  ros::NodeHandle nh;
  ros::Subscriber controller = nh.subscribe<trajectory_msgs::JointTrajectory>(
      "/pos_based_pos_traj_controller/command", 10,
      boost::function<void(const trajectory_msgs::JointTrajectory::ConstPtr&)>(
          [](const trajectory_msgs::JointTrajectory::ConstPtr&) {}));
  MoveGroupInterface group("manipulator");
  ASSERT_TRUE(velantor::test::pollUntil([&] { return arm.publisher().getNumSubscribers() > 0; }, 10.0, 0.01));
  const char* cause = "callback queue of the move group's node handle is not being spun";

  Capture cap;
  ros::WallTime started = ros::WallTime::now();
  EXPECT_FALSE(group.getCurrentState(0.5));
  EXPECT_LT(since(started), 3.0);
  EXPECT_TRUE(cap.has(kError, cause)) << cap.transcript();
  EXPECT_EQ(group.getCurrentPose().pose.position.z, 0.0) << "a pose without a current state";

  cap.clear();
  moveit_msgs::RobotTrajectory traj;
  moveit_msgs::MoveItErrorCodes ec;
  std::vector<geometry_msgs::Pose> wp(1);
  wp[0].orientation.w = 1.0;
  EXPECT_DOUBLE_EQ(group.computeCartesianPath(wp, 0.01, traj, false, &ec), -1.0);
  EXPECT_EQ(ec.val, MoveItErrorCodes::UNABLE_TO_AQUIRE_SENSOR_DATA);
  EXPECT_TRUE(cap.has(kError, cause)) << cap.transcript();

  cap.clear();
  started = ros::WallTime::now();
  EXPECT_EQ(group.execute(smallMove()).val, MoveItErrorCodes::CONTROL_FAILED);
  EXPECT_LT(since(started), 5.0);
  EXPECT_TRUE(cap.has(kError, cause)) << cap.transcript();

  // The same arm, with the move group's queue served: its state is there.
  ServedQueue served;
  MoveGroupInterface spun(onQueue(served));
  EXPECT_TRUE(spun.getCurrentState(2.0));
}

// Runs the program with the arguments and waits for its end; -1 when it has not ended in time.
int runProgram(const char* program, const std::vector<std::string>& args, double seconds, std::string* output) {
  Child child(program, args);
  if (!child.started()) return -2;
  const int status = child.waitStatus(seconds);
  *output = child.output();
  return status;
}

// Without a robot description the programs that create a move group end at once (there is
// nothing to wait for, whatever their wait for move_group) with an ERROR that gives the move
// group's reason, after the model loader's line that names the parameter.
TEST(Programs, EndInOrderWithoutARobotDescription) {
  ros::param::del("/robot_description");
  for (const char* program : {VELANTOR_TEST_PROGRAM, VELANTOR_ARM_POSE}) {
    SCOPED_TRACE(program);
    std::string output;
    const ros::WallTime started = ros::WallTime::now();
    EXPECT_EQ(runProgram(program, {"_move_group_timeout:=60"}, 20.0, &output), 1) << output;
    EXPECT_LT(since(started), 10.0);
    EXPECT_NE(output.find(std::string("Cannot create the move group [manipulator]: ") + kNoModel), std::string::npos)
        << output;
    EXPECT_NE(output.find("Robot model parameter not found! Did you remap 'robot_description'?"), std::string::npos)
        << output;
  }
}

// A wait for move_group that is not a positive number is refused at start, before anything is
// waited for or loaded, by each program that reads it: an ERROR names the setting, the value and
// what it must be.
TEST(Programs, RefuseAMoveGroupTimeoutThatIsNotAPositiveNumber) {
  struct Program {
    const char* path;
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Program> programs = {
      {VELANTOR_TEST_PROGRAM, {}, 1}, {VELANTOR_ARM_POSE, {}, 1}, {VELANTOR_PATH_TRACE, {"no_such_path"}, 2}};
  const std::vector<std::pair<std::string, std::string>> values = {
      {"0", "/move_group_timeout] = 0; it must be a positive number (or be left out for 10)"},
      {"-2.5", "/move_group_timeout] = -2.5; it must be a positive number (or be left out for 10)"},
      {"soon", "/move_group_timeout]; it must be a positive number (or be left out for 10)"},
  };
  for (const Program& program : programs) {
    for (const auto& value : values) {
      SCOPED_TRACE(std::string(program.path) + " with " + value.first);
      std::vector<std::string> args = program.args;
      args.push_back("_move_group_timeout:=" + value.first);
      std::string output;
      EXPECT_EQ(runProgram(program.path, args, 20.0, &output), program.status) << output;
      EXPECT_NE(output.find("Invalid parameter: [/velantor_"), std::string::npos) << output;
      EXPECT_NE(output.find(value.second), std::string::npos) << output;
      EXPECT_EQ(output.find("Waiting"), std::string::npos) << output;
    }
  }
}

// With a description but no arm, the pose tool fails instead of printing a pose, and nothing
// but a pose ever goes to its stdout.
TEST(Programs, ThePoseToolPrintsNothingButAPose) {
  installDescription();
  std::string pattern = (std::filesystem::temp_directory_path() / "arm_pose_XXXXXX").string();
  char* dir = mkdtemp(&pattern[0]);
  ASSERT_NE(dir, nullptr);
  const std::string out = std::string(dir) + "/out", err = std::string(dir) + "/err";
  const std::string cmd = std::string(VELANTOR_ARM_POSE) + " >" + out + " 2>" + err;
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(velantor::test::readFile(out), "");
  EXPECT_NE(velantor::test::readFile(err).find("No current pose of the arm"), std::string::npos)
      << velantor::test::readFile(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  rmdir(dir);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The programs' log lines reach the probe as they are written.
  setenv("ROSCONSOLE_STDOUT_LINE_BUFFERED", "1", 1);
  ros::init(argc, argv, "motion_failure_probe");
  ros::NodeHandle nh;
  return RUN_ALL_TESTS();
}
