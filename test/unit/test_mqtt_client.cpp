// Broker address parsing, the reconnection back-off and the no-delay setting on real loopback
// sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <ros/serialization.h>
#include <velantor_ros/relay/broker_link.h>
#include <velantor_ros/relay/mqtt_client.h>
#include <velantor_ros/relay/mqtt_dispatch.h>

namespace {

// The port, and the host and port that the log lines name.
TEST(BrokerAddress, PortAndHostFromTheServerUri) {
  const struct {
    const char* uri;
    int port;
    const char* address;
  } cases[] = {
      {"tcp://localhost:1883", 1883, "localhost:1883"},
      {"tcp://127.0.0.1:41000", 41000, "127.0.0.1:41000"},
      {"tcp://broker", 1883, "broker:1883"},
      {"ssl://broker", 8883, "broker:8883"},
      {"mqtts://broker:9000", 9000, "broker:9000"},
      {"tcp://[::1]:1884", 1884, "[::1]:1884"},
      {"tcp://[::1]", 1883, "[::1]:1883"},
      {"localhost:1885", 1885, "localhost:1885"},
      {"tcp://broker:", 1883, "broker:1883"},
      {"ws://broker:8080/mqtt", 8080, "broker:8080"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(velantor::brokerPort(c.uri), c.port) << c.uri;
    EXPECT_EQ(velantor::brokerAddress(c.uri), c.address) << c.uri;
  }
}

// Retries back off by doubling from the first delay and never wait longer than the cap, however
// long the broker stays away.
TEST(BrokerLink, RetryDelayDoublesUpToTheCap) {
  const struct {
    int failures;
    double delay;
  } cases[] = {{1, 0.5}, {2, 1.0}, {3, 2.0}, {4, 4.0}, {5, 5.0}, {6, 5.0}, {1000000, 5.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(velantor::retryDelay(c.failures, 0.5, 5.0), c.delay) << c.failures;
}

// A serialized inbound message is charged to its queue while any copy of it lives (roscpp
// keeps one per subscriber until written) and reads back as the same std_msgs/String.
TEST(InboundQueue, ChargedWhileAnyCopyLives) {
  const auto use = std::make_shared<velantor::QueueUse>();
  std_msgs::String text;
  text.data = std::string("a\0b", 3) + std::string(1000, 'x');
  {
    ros::SerializedMessage m = velantor::serializeCharged(text, use);
    EXPECT_EQ(m.num_bytes, 8 + text.data.size());
    EXPECT_EQ(use->messages.load(), 1u);
    EXPECT_EQ(use->bytes.load(), m.num_bytes);
    ros::SerializedMessage copy = m;
    {
      ros::SerializedMessage second = velantor::serializeCharged(text, use);
      EXPECT_EQ(use->messages.load(), 2u);
    }
    m = ros::SerializedMessage();
    EXPECT_EQ(use->messages.load(), 1u);
    std_msgs::String back;
    ros::serialization::deserializeMessage(copy, back);
    EXPECT_EQ(back.data, text.data);
  }
  EXPECT_EQ(use->messages.load(), 0u);
  EXPECT_EQ(use->bytes.load(), 0u);
}

// A listening socket on a free loopback port and a client connected to it.
struct Loopback {
  int listener = -1, client = -1, accepted = -1;
  int port = 0;
  Loopback() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port = ntohs(a.sin_port);
    client = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    accepted = accept(listener, nullptr, nullptr);
  }
  ~Loopback() {
    for (int fd : {accepted, client, listener})
      if (fd >= 0) close(fd);
  }
};

bool noDelay(int fd) {
  int v = 0;
  socklen_t len = sizeof v;
  return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, &len) == 0 && v != 0;
}

TEST(TcpNoDelay, SetOnlyOnSocketsToThePort) {
  Loopback broker, other;
  ASSERT_GE(broker.accepted, 0);
  ASSERT_GE(other.accepted, 0);
  ASSERT_FALSE(noDelay(broker.client));

  EXPECT_EQ(velantor::setTcpNoDelayToPort(broker.port), 1);
  EXPECT_TRUE(noDelay(broker.client));
  // The accepted end's peer is the client's own port; the listener and the other
  // connection are left as they were.
  EXPECT_FALSE(noDelay(broker.accepted));
  EXPECT_FALSE(noDelay(other.client));
  EXPECT_EQ(velantor::setTcpNoDelayToPort(0), 0);
}

}  // namespace
