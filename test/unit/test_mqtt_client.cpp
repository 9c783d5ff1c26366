// Broker address parsing and the no-delay setting on real loopback sockets.
#include <velantor_ros/relay/mqtt_client.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TEST(BrokerPort, FromAddress) {
  const struct {
    const char* uri;
    int port;
  } cases[] = {
      {"tcp://localhost:1883", 1883},   {"tcp://127.0.0.1:41000", 41000}, {"tcp://broker", 1883},
      {"ssl://broker", 8883},           {"mqtts://broker:9000", 9000},    {"tcp://[::1]:1884", 1884},
      {"tcp://[::1]", 1883},            {"localhost:1885", 1885},         {"tcp://broker:", 1883},
  };
  for (const auto& c : cases) EXPECT_EQ(velantor::brokerPort(c.uri), c.port) << c.uri;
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
