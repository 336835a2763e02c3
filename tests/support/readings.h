// Tables of sensor readings against the scripted peer: the replies the robot gives, one per
// query in the order the queries go out, and the results the library makes of them.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "capture.h"
#include "packet_case.h"
#include "scripted_peer.h"

namespace quomc_test {

struct Reply {
  std::uint8_t command;
  Bytes bytes;
};

struct ReadingCase {
  const char *what;
  std::vector<Reply> replies;  // one per query, in the order the queries are sent
  std::function<std::vector<int>()> read;
  std::vector<int> expected;
};

inline void PrintTo(const ReadingCase &c, std::ostream *os) { *os << c.what; }

// The same command answered with each of bytes in turn.
inline std::vector<Reply> answers(std::uint8_t command, std::vector<Bytes> bytes) {
  std::vector<Reply> replies;
  replies.reserve(bytes.size());
  for (Bytes &b : bytes) {
    replies.push_back({command, std::move(b)});
  }
  return replies;
}

// The query for command as it goes out: the command byte, then zeros up to its length.
inline Bytes query(std::uint8_t command) {
  Bytes packet(static_cast<std::size_t>(find_peer_command(command)->bytes_sent), 0);
  packet[0] = command;
  return packet;
}

// Results of the calls that fill an array, as a vector.
template <std::size_t N>
std::vector<int> filled(void (*call)(int *, int), int samples) {
  int values[N];
  for (int &value : values) {
    value = 7;  // anything the call must overwrite
  }
  call(values, samples);
  return std::vector<int>(values, values + N);
}

// Plays the case: queues its replies, reads, and checks the results, the queries sent (and
// nothing else), the silence on both output streams and that the link stays in step.
inline void check_reading(const ReadingCase &c) {
  ScriptedPeer peer;
  std::vector<Bytes> queries;
  for (const Reply &reply : c.replies) {
    peer.reply(reply.command, reply.bytes);
    queries.push_back(query(reply.command));
  }
  std::vector<int> results;
  const Printed printed = capture_output([&] { results = c.read(); });
  EXPECT_EQ(results, c.expected);
  EXPECT_EQ(peer.packets(), queries);
  EXPECT_EQ(printed.out, "");
  EXPECT_EQ(printed.err, "");
  expect_link_in_step(peer);
}

struct ReadingRefusalCase {
  const char *what;
  std::function<std::vector<int>()> read;
  std::vector<int> expected;
  const char *message;  // exactly what goes to standard error
};

inline void PrintTo(const ReadingRefusalCase &c, std::ostream *os) { *os << c.what; }

// A call that must send nothing, print message (possibly nothing) and give the expected
// results.
inline void check_refusal(const ReadingRefusalCase &c) {
  ScriptedPeer peer;
  std::vector<int> results;
  const Printed printed = capture_output([&] { results = c.read(); });
  EXPECT_EQ(results, c.expected);
  EXPECT_EQ(printed.err, c.message);
  EXPECT_EQ(printed.out, "");
  EXPECT_TRUE(peer.received().empty());
}

}  // namespace quomc_test
