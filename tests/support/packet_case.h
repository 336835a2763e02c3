// A table row for commands that only send: the call, and the packets the robot must receive.
#pragma once

#include <functional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "QuomC.h"

#include "capture.h"
#include "scripted_peer.h"

namespace quomc_test {

struct PacketCase {
  const char *what;
  std::function<void()> call;
  std::vector<Bytes> packets;
};

inline void PrintTo(const PacketCase &c, std::ostream *os) { *os << c.what; }

// The link is still in step: the next exchange gets its own reply, and nothing is left over.
// A call that left an echo, a state block or a reply unread fails here.
inline void expect_link_in_step(ScriptedPeer &peer) {
  peer.clear_received();
  peer.reply(0x59, {0x00, 0x92});
  EXPECT_DOUBLE_EQ(rGetBattery(), 146 / 20.9813 * 100);
  EXPECT_EQ(peer.packets(), std::vector<Bytes>{{0x59}});
}

// Makes the call against a fresh peer, checks the packets it received and that the link is
// still in step, and returns what the call printed.
inline Printed expect_packets(const PacketCase &c) {
  ScriptedPeer peer;
  Printed printed = capture_output(c.call);
  EXPECT_EQ(peer.packets(), c.packets);
  expect_link_in_step(peer);
  return printed;
}

}  // namespace quomc_test
