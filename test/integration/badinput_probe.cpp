// Malformed commands, coordinates and states fed to the running recorder and follower: each
// program stays up, drops every payload with one ERROR line, and what it keeps afterwards is
// shown through what it does next (the pairs the recorder writes, the trajectories the follower
// publishes).
#include <cmath>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <trajectory_msgs/JointTrajectory.h>

#include "badinput_payloads.h"
#include "faults_support.h"

namespace {

using velantor::test::faults::Child;
using velantor::test::faults::Inputs;
using velantor::test::faults::NodeLog;
using velantor::test::faults::waitFor;
const int kError = rosgraph_msgs::Log::ERROR;

// Every ERROR line of the node since `from`: each is one bounded line.
void expectClearLines(NodeLog& log, size_t from) {
  const auto lines = log.lines();
  for (size_t i = from; i < lines.size(); ++i) {
    if (lines[i].level != kError) continue;
    EXPECT_EQ(lines[i].msg.find('\n'), std::string::npos) << lines[i].msg.substr(0, 200);
    EXPECT_LT(lines[i].msg.size(), 2000u) << lines[i].msg.substr(0, 200);
  }
}

// Sends every payload and waits until the node has answered each with its ERROR line; then no
// further such line may come.
template <typename Send>
void feed(const std::vector<velantor::test::badinput::Payload>& table, Send send, NodeLog& log, Inputs& in,
          const std::string& error) {
  const size_t before = log.count(error, kError);
  const size_t firstLine = log.size();
  for (const auto& p : table) send(p.text);
  EXPECT_TRUE(log.waitCount(error, before + table.size(), 30.0, kError))
      << log.count(error, kError) - before << " of " << table.size() << " payloads answered with \"" << error << "\"";
  ASSERT_TRUE(in.sync(log));
  EXPECT_EQ(log.count(error, kError), before + table.size());
  expectClearLines(log, firstLine);
}

std::string tail(Child& c);

TEST(BadInputRecorder, DropsEveryMalformedPayloadAndKeepsWhatItHad) {
  velantor::test::faults::Store store;
  ros::NodeHandle nh;
  NodeLog log(nh, "/velantor_recorder");
  Inputs in(nh);
  Child recorder("velantor_recorder");
  ASSERT_TRUE(recorder.started());
  ASSERT_TRUE(in.linked()) << recorder.output();
  ASSERT_TRUE(in.sync(log)) << recorder.output();

  in.command(velantor::test::faults::recordStart("bad"));
  ASSERT_TRUE(log.waitCount("Open Data File of [8] cols", 1, 10.0));
  in.state(R"({"digital":{"DO1":true},"analog":{"AO1":300}})");
  ASSERT_TRUE(log.waitCount("Received aux I/O State Update", 1, 10.0));
  in.coordinate(velantor::test::faults::cartesian(0.4, -0.2, 0.3));
  ASSERT_TRUE(log.waitCount("Registering New DataPoint", 1, 10.0));

  // While recording: no bad state replaces the aux states, no bad coordinate is registered
  // (isNew stays clear) or moves the target.
  feed(
      velantor::test::badinput::states(), [&](const std::string& s) { in.state(s); }, log, in,
      "Dropped aux I/O state that cannot be read: [");
  feed(
      velantor::test::badinput::coordinates(), [&](const std::string& s) { in.coordinate(s); }, log, in,
      "Dropped coordinate that cannot be read: [");
  EXPECT_EQ(log.count("Registering New DataPoint"), 1u);
  ASSERT_FALSE(recorder.exited()) << tail(recorder);

  in.coordinate(velantor::test::faults::cartesian(0.45, -0.2, 0.3));
  ASSERT_TRUE(log.waitCount("Registering New DataPoint", 2, 10.0));
  in.command(velantor::test::faults::recordStop());
  const auto dataFile = store.root / "data/bad.data";
  ASSERT_TRUE(waitFor([&] { return velantor::test::faults::fs::exists(store.root / "meta/bad.meta"); }, 10.0));
  const std::string data = velantor::test::faults::readFile(dataFile);
  EXPECT_NE(data.find("N,X,Y,Z,RX,RY,RZ,DT,DS,DO1,AO1\n"), std::string::npos) << data;
  EXPECT_NE(data.find("N0,0.400000,-0.200000,0.300000,0.000000,0.000000,0.000000,0.000000,0.000000,1,300\n"),
            std::string::npos)
      << data;
  EXPECT_NE(data.find(",0.050000,1,300\n"), std::string::npos) << data;
  EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), 3) << data;

  // A command that cannot be read keeps the recording it interrupts: the points taught before
  // and after the bad commands are saved by the next stop.
  in.command(velantor::test::faults::recordStart("kept"));
  ASSERT_TRUE(log.waitCount("Open Data File of [8] cols", 2, 10.0));
  in.coordinate(velantor::test::faults::cartesian(0.5, -0.2, 0.3));
  ASSERT_TRUE(log.waitCount("Registering New DataPoint", 3, 10.0));
  feed(
      velantor::test::badinput::commands(), [&](const std::string& s) { in.command(s); }, log, in,
      "Failed to parse command: [");
  in.coordinate(velantor::test::faults::cartesian(0.55, -0.2, 0.3));
  ASSERT_TRUE(log.waitCount("Registering New DataPoint", 4, 10.0));
  in.command(velantor::test::faults::recordStop());
  ASSERT_TRUE(waitFor([&] { return velantor::test::faults::fs::exists(store.root / "meta/kept.meta"); }, 10.0));
  const std::string kept = velantor::test::faults::readFile(store.root / "data/kept.data");
  EXPECT_NE(kept.find("\nN0,0.500000,-0.200000,0.300000,"), std::string::npos) << kept;
  EXPECT_NE(kept.find("\nN1,0.550000,-0.200000,0.300000,"), std::string::npos) << kept;
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 3) << kept;
  EXPECT_EQ(log.count("Was Not Recording, file not saved"), 0u);

  EXPECT_FALSE(recorder.exited()) << recorder.output().substr(0, 4000);
  in.command(R"({"command":"QUIT"})");
  ASSERT_TRUE(recorder.waitExit(20.0));
  EXPECT_EQ(recorder.status(), 0);
}

// The follower's trajectories, received on the controller topic.
class Trajectories {
 public:
  explicit Trajectories(ros::NodeHandle& nh)
      : sub_(nh.subscribe("/pos_joint_traj_controller/command", 1000, &Trajectories::on, this)) {}
  size_t size() {
    std::lock_guard<std::mutex> l(mutex_);
    return got_.size();
  }
  std::vector<double> at(size_t i) {
    std::lock_guard<std::mutex> l(mutex_);
    return got_.at(i).points.at(0).positions;
  }
  bool connected() { return sub_.getNumPublishers() > 0; }

 private:
  void on(const trajectory_msgs::JointTrajectory::ConstPtr& m) {
    std::lock_guard<std::mutex> l(mutex_);
    got_.push_back(*m);
  }
  std::mutex mutex_;
  std::deque<trajectory_msgs::JointTrajectory> got_;
  ros::Subscriber sub_;
};

std::string tail(Child& c) {
  const std::string out = c.output();
  return "status " + std::to_string(c.status()) + ", output ends:\n" +
         out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
}

double distance(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return a.size() == b.size() ? d : 1e9;
}

TEST(BadInputFollower, DropsEveryMalformedPayloadAndFollowsTheSameTarget) {
  ros::NodeHandle nh;
  NodeLog log(nh, "/velantor_follower");
  Inputs in(nh);
  Trajectories traj(nh);
  Child follower("velantor_follower");
  ASSERT_TRUE(follower.started());
  ASSERT_TRUE(in.linked()) << follower.output();
  ASSERT_TRUE(waitFor([&] { return traj.connected(); }, 30.0));
  ASSERT_TRUE(in.sync(log)) << follower.output();

  in.command(velantor::test::faults::realtimeStart());
  in.coordinate(velantor::test::faults::cartesian(0.4, -0.5, 0.3));
  ASSERT_TRUE(waitFor([&] { return traj.size() >= 5; }, 10.0));
  const std::vector<double> target = traj.at(traj.size() - 1);
  // Whatever was dropped, the next trajectories still reach the target held before: a velocity
  // request brings the tick back to the cartesian target after bad joint payloads.
  auto stillAtTarget = [&] {
    in.coordinate(R"({"type":"cartesian","mode":"vel"})");
    const size_t from = traj.size();
    ASSERT_TRUE(waitFor([&] { return traj.size() >= from + 5; }, 10.0));
    EXPECT_LT(distance(traj.at(traj.size() - 1), target), 1e-6);
  };

  feed(
      velantor::test::badinput::coordinates(), [&](const std::string& s) { in.coordinate(s); }, log, in,
      "Dropped coordinate: [");
  ASSERT_FALSE(follower.exited()) << tail(follower);
  stillAtTarget();
  // A bad command leaves following on, with the locks it had.
  feed(
      velantor::test::badinput::commands(), [&](const std::string& s) { in.command(s); }, log, in,
      "Failed to parse command!");
  stillAtTarget();
  // The follower never reads the states: not even bad ones leave a line.
  const size_t errors = log.count("", kError);
  for (const auto& p : velantor::test::badinput::states()) in.state(p.text);
  ASSERT_TRUE(in.sync(log));
  EXPECT_EQ(log.count("", kError), errors);
  stillAtTarget();

  EXPECT_FALSE(follower.exited()) << follower.output().substr(0, 4000);
  in.command(R"({"command":"QUIT"})");
  ASSERT_TRUE(follower.waitExit(20.0));
  EXPECT_EQ(follower.status(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "badinput_probe");
  ros::AsyncSpinner spinner(2);
  spinner.start();
  const int rc = RUN_ALL_TESTS();
  ros::shutdown();
  return rc;
}
