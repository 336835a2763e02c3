// A socketpair standing in for the robot, with no thread behind it: the robot's answers for a
// whole batch are written in before the batch and the library's packets are drained after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quomc_bench {

class SocketLink {
 public:
  SocketLink();
  ~SocketLink();
  SocketLink(const SocketLink &) = delete;
  SocketLink &operator=(const SocketLink &) = delete;

  int library_end() const { return library_end_; }

  // Writes the answers the library (or the floor) will read.
  void prefill(const void *answers, std::size_t size);
  void prefill(const std::vector<std::uint8_t> &answers) {
    prefill(answers.data(), answers.size());
  }

  // Reads and discards every packet the library end has sent; returns their byte count. Aborts
  // when answers are still unread on the library end, which means the batch went out of step.
  std::size_t drain();
  // The same, keeping the bytes.
  std::vector<std::uint8_t> drain_bytes();

  // How many packets of packet_bytes the library end can send before a write would block.
  static int packets_that_fit(std::size_t packet_bytes);

 private:
  std::size_t drain_into(std::vector<std::uint8_t> *kept);

  int library_end_ = -1;
  int robot_end_ = -1;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace quomc_bench
