/*
 * Watches a robot cell through its ROS log, joint states and the master's node list, and publishes
 * what it finds as JSON text on three topics: events, tool position and status. Log lines feed the
 * event stream and the mode trackers, joint states feed the tool tracker, and wall-clock timers
 * sample the tool and the node list. Changes of mode, arm or nodes end in sendStatus, which builds
 * a new snapshot and drops repeats unless forced.
 */
#include <algorithm>
#include <cstdio>
#include <vector>

#include <ros/master.h>
#include <std_msgs/String.h>
#include <velantor_ros/feedback/feedback_node.h>

namespace velantor::feedback {

namespace {

void publishText(const ros::Publisher& pub, std::string text) {
  if (text.empty()) return;
  std_msgs::String msg;
  msg.data = std::move(text);
  pub.publish(msg);
}

}  // namespace

FeedbackNode::FeedbackNode(ros::NodeHandle& nh, const FeedbackSettings& settings, const ROS_topics& topics,
                           std::unique_ptr<ToolTracker> tool)
    : settings_(settings), tool_(std::move(tool)) {
  // The nodes of this cell: the package's names in this node's namespace.
  for (const char* name : {kRecorderNode, kFollowerNode, kRelayNode, kFeedbackNode}) {
    // Keyed by full name, as the master lists nodes: in namespace /cell1, velantor_relay is stored
    // under /cell1/velantor_relay. The short name is what the status shows.
    watched_[ros::names::resolve(name)] = name;
    nodes_[name] = false;
  }
  recorder_ = ros::names::resolve(kRecorderNode);
  follower_ = ros::names::resolve(kFollowerNode);

  events_pub_ = nh.advertise<std_msgs::String>(topics.commandPub, kPublisherQueue);
  position_pub_ = nh.advertise<std_msgs::String>(topics.coordPub, kPublisherQueue);
  status_pub_ = nh.advertise<std_msgs::String>(topics.statePub, kPublisherQueue);

  log_sub_ = nh.subscribe<rosgraph_msgs::Log>("/rosout", kLogQueue,
                                              [this](const rosgraph_msgs::Log::ConstPtr& m) { onLog(m); });
  if (tool_) {
    joint_sub_ = nh.subscribe<sensor_msgs::JointState>(
        "joint_states", 10, [this](const sensor_msgs::JointState::ConstPtr& m) { onJointState(m); },
        ros::VoidConstPtr(), ros::TransportHints().tcpNoDelay());
  }

  checkNodes();
  sendStatus(true);
  // Wall-clock timers: the panel's view of the cell runs on the wall clock, also where the
  // cell runs on a simulated one.
  position_timer_ = nh.createWallTimer(ros::WallDuration(1.0 / settings_.feedback_rate),
                                       [this](const ros::WallTimerEvent&) { positionTick(); });
  nodes_timer_ = nh.createWallTimer(ros::WallDuration(settings_.node_check_period),
                                    [this](const ros::WallTimerEvent&) { checkNodes(); });
  status_timer_ =
      nh.createWallTimer(ros::WallDuration(kStatusPeriod), [this](const ros::WallTimerEvent&) { heartbeat(); });
}

void FeedbackNode::onLog(const rosgraph_msgs::Log::ConstPtr& log) {
  const char* level = levelName(log->level);
  if (!level || !isPackageNode(log->name)) return;
  // The budget limits only the forwarding. The mode trackers below read the line even when it is
  // dropped here, so a spent budget does not cost a mode change.
  if (budget_.take(ros::WallTime::now().toSec()))
    publishText(events_pub_, eventPayload(eventNodeName(log->name), level, log->msg, log->header.stamp.toSec()));
  // Modes come only from this cell's recorder and follower, matched by full name, while the filter
  // above looks at the last name segment and so also passes package nodes of other namespaces.
  bool changed = false;
  if (log->name == recorder_)
    changed = recorder_modes_.take(log->msg);
  else if (log->name == follower_)
    changed = follower_modes_.take(log->msg);
  if (changed) sendStatus(false);
}

void FeedbackNode::onJointState(const sensor_msgs::JointState::ConstPtr& msg) {
  tool_->take(*msg, ros::WallTime::now().toSec(), ros::Time::now().toSec());
}

void FeedbackNode::positionTick() {
  const bool known = tool_ && tool_->known(ros::WallTime::now().toSec(), settings_.joint_state_timeout);
  // pose() clears the fresh flag, so one joint state gives at most one position message however
  // fast the timer runs. A true known also implies that tool_ is set, which makes the dereference
  // here valid.
  if (known && tool_->fresh()) {
    double stamp = 0.0;
    const ToolPose pose = tool_->pose(&stamp);
    publishText(position_pub_, positionPayload(pose, tool_->frame(), stamp));
  }
  if (known != arm_known_) {
    arm_known_ = known;
    sendStatus(false);
  }
}

void FeedbackNode::checkNodes() {
  std::vector<std::string> up;
  if (!ros::master::getNodes(up)) return;  // the master did not answer: as before
  for (const auto& w : watched_) {
    const bool now_up = std::find(up.begin(), up.end(), w.first) != up.end();
    // A reference into nodes_: the two tests below must read the old value before it is
    // overwritten.
    bool& was_up = nodes_[w.second];
    // A node that has gone away takes its mode with it; a new one confirms its own.
    if (was_up && !now_up && w.first == recorder_) recorder_modes_.forget();
    if (was_up && !now_up && w.first == follower_) follower_modes_.forget();
    was_up = now_up;
  }
  sendStatus(false);
}

void FeedbackNode::heartbeat() {
  sendStatus(true);
  const std::size_t dropped = budget_.takeDropped();
  if (dropped == 0) return;
  // Said on the events topic itself, not through the log: a logged line would be one more event.
  char text[256];
  std::snprintf(text, sizeof text,
                "%zu log lines of the package's nodes not forwarded: more than %g a second (a loop through the "
                "relay's topics?)",
                dropped, kEventRate);
  publishText(events_pub_, eventPayload(kFeedbackNode, "WARN", text, ros::Time::now().toSec()));
  ROS_WARN_THROTTLE(60.0, "%s", text);
}

CellStatus FeedbackNode::current() const {
  CellStatus s;
  s.nodes = nodes_;
  s.arm_known = arm_known_;
  s.recorder = recorder_modes_.status();
  s.following = follower_modes_.following();
  return s;
}

void FeedbackNode::sendStatus(bool always) {
  const CellStatus s = current();
  // take must run first: with always in front, a forced send would skip it, the remembered status
  // would go stale and the next sendStatus(false) could repeat what was just sent.
  if (change_.take(s) || always) publishText(status_pub_, statusPayload(s, ros::Time::now().toSec()));
}

}  // namespace velantor::feedback
