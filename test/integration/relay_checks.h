// Checks shared by the relay and communication node probes: what a late MQTT subscriber is
// handed, the socket options of a child's broker connection, and a child's memory.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "relay_support.h"

namespace velantor::test::relay_io {

// A subscription made after the messages went out must be handed nothing: a message
// published retained would be waiting for it. The peer subscribes to each topic afresh
// (dropping its earlier subscription) and then publishes a marker there; whatever the broker
// held for the new subscription is sent before the marker. (A second client would do as
// well, but the client library takes seconds to connect a second client in one process.)
inline ::testing::AssertionResult nothingRetained(MqttPeer& peer, const std::vector<std::string>& topics) {
  const std::string marker = "fresh-subscription-marker";
  for (const auto& t : topics) {
    const size_t before = peer.on(t).size();
    peer.unsubscribe(t);
    peer.subscribe(t, 1);
    peer.publish(t, marker, 1, false);
    std::vector<Received> got;
    const bool marked = waitFor(
        [&] {
          const auto all = peer.on(t);
          got.assign(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
          for (const auto& r : got)
            if (r.payload == marker) return true;
          return false;
        },
        10.0);
    if (!marked) return ::testing::AssertionFailure() << "no marker came back on " << t;
    if (got.size() != 1 || got[0].retained)
      return ::testing::AssertionFailure() << "a fresh subscription to " << t << " was handed \"" << got[0].payload
                                           << "\"" << (got[0].retained ? " (retained)" : "") << " before the marker";
  }
  return ::testing::AssertionSuccess();
}

// TCP sockets of another process connected to a port, and how many of them have Nagle's
// algorithm off. Each socket is read through a duplicate of the process's descriptor
// (pidfd_getfd: the caller must be allowed to trace the process, as a parent or as root).
struct PeerSockets {
  int sockets = 0;
  int noDelay = 0;
  std::string error;  // set when the descriptors cannot be read
};

inline PeerSockets socketsToPort(pid_t pid, int port) {
  PeerSockets out;
  // Through syscall(): the C library's header for these calls lacks C++ linkage here.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    out.error = std::string("pidfd_open: ") + std::strerror(errno);
    return out;
  }
  const std::string dirName = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(dirName.c_str());
  if (dir == nullptr) {
    out.error = "cannot read " + dirName;
    close(pidfd);
    return out;
  }
  while (const dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long target = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0') continue;
    const int fd = static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, static_cast<int>(target), 0));
    if (fd < 0) {
      if (errno == EPERM || errno == ENOSYS) out.error = std::string("pidfd_getfd: ") + std::strerror(errno);
      continue;
    }
    int type = 0;
    socklen_t len = sizeof type;
    sockaddr_storage peer{};
    socklen_t plen = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_STREAM &&
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &plen) == 0 && peer.ss_family == AF_INET &&
        ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port) == port) {
      ++out.sockets;
      int on = 0;
      len = sizeof on;
      if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len) == 0 && on != 0) ++out.noDelay;
    }
    close(fd);
  }
  closedir(dir);
  close(pidfd);
  return out;
}

// Resident memory of a process in kB (VmRSS), 0 when it cannot be read.
inline long residentKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(f, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

}  // namespace velantor::test::relay_io
