// A table row for commands that only send: the call, and the packets the robot must receive.
#pragma once

#include <functional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"
#include "scripted_peer.h"

namespace quomc_test {

struct PacketCase {
  const char *what;
  std::function<void()> call;
  std::vector<Bytes> packets;
};

inline void PrintTo(const PacketCase &c, std::ostream *os) { *os << c.what; }

// Makes the call against a fresh peer, checks the packets it received and returns what the
// call printed.
inline Printed expect_packets(const PacketCase &c) {
  ScriptedPeer peer;
  const Printed printed = capture_output(c.call);
  EXPECT_EQ(peer.packets(), c.packets);
  return printed;
}

}  // namespace quomc_test
