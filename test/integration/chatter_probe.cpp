// The chatter node's greeting, its rate, and the master's rule of one node per name.
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <ros/network.h>
#include <ros/ros.h>
#include <std_msgs/String.h>
#include <xmlrpcpp/XmlRpc.h>

#include "velantor_ros_test_support.h"
#include "velantor_test_support.h"

namespace {
using velantor::test::lookupNode;
using velantor::test::selfDir;

// This program starts no spinner of its own, so the subscriber callback gets its turn inside this
// wait; the vectors it fills need no lock.
template <typename Pred>
bool waitFor(Pred p, double seconds) {
  return velantor::test::spinUntil(p, seconds, 0.01);
}
}  // namespace

TEST(Chatter, GreetsAboutEveryHundredMilliseconds) {
  ros::NodeHandle nh;
  std::vector<ros::WallTime> stamps;
  std::vector<std::string> texts;
  ros::Subscriber sub = nh.subscribe<std_msgs::String>("chatter", 100, [&](const std_msgs::String::ConstPtr& m) {
    stamps.push_back(ros::WallTime::now());
    texts.push_back(m->data);
  });
  ASSERT_TRUE(waitFor([&] { return stamps.size() >= 21; }, 20.0));
  for (const auto& t : texts) EXPECT_EQ(t, "hello world");
  // 21 stamps enclose 20 intervals, hence the size minus one: 2.0 s over 20 gives 0.1. Averaging
  // evens out single late arrivals.
  const double mean = (stamps.back() - stamps.front()).toSec() / static_cast<double>(stamps.size() - 1);
  EXPECT_NEAR(mean, 0.1, 0.02);
}

TEST(Chatter, ASecondNodeOfTheSameNameShutsTheFirstDown) {
  std::string firstUri;
  // The assignment inside the predicate keeps the last lookup, so firstUri is set once the wait
  // succeeds.
  ASSERT_TRUE(waitFor([&] { return !(firstUri = lookupNode("/velantor_msg")).empty(); }, 10.0));
  const std::string exe = selfDir() + "/velantor_chatter";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(exe.c_str(), exe.c_str(), "__name:=velantor_msg", static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit skips the exit handlers the child inherited from the test
    // process.
    _exit(127);
  }
  std::string uri;
  // The name stays in use during the handover, so only a changed URI proves that the second node
  // has it.
  const bool replaced = waitFor([&] { return !(uri = lookupNode("/velantor_msg")).empty() && uri != firstUri; }, 15.0);
  // The first node is told to shut down: its slave API stops answering.
  bool firstGone = false;
  if (replaced) {
    firstGone = waitFor(
        [&] {
          std::string host;
          uint32_t port = 0;
          if (!ros::network::splitURI(firstUri, host, port)) return true;
          XmlRpc::XmlRpcClient client(host.c_str(), static_cast<int>(port), "/");
          XmlRpc::XmlRpcValue a, r;
          a[0] = ros::this_node::getName();
          return !client.execute("getPid", a, r);
        },
        10.0);
  }
  // The child is stopped and reaped before the expectations.
  kill(child, SIGINT);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(replaced);
  EXPECT_TRUE(firstGone);
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "chatter_probe");
  // Held for the whole run: roscpp shuts the node down once its last NodeHandle is destroyed.
  ros::NodeHandle nh;
  return RUN_ALL_TESTS();
}
