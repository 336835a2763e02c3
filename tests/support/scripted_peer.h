// The scripted robot peer: plays the robot and its board on the far end of a socketpair whose
// near end is handed to the library with rSetConnection, or left for a robot handle. It frames what
// it receives by the robot's command registry, records every byte, and answers from per-command
// reply queues. Faults can be injected on chosen commands: a corrupted echo byte, a close without
// reply, or a peer that is gone before the next write.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quomc_test {

using Bytes = std::vector<std::uint8_t>;

// How the robot frames one command, as seen from the robot's side of the wire.
struct PeerCommand {
  std::uint8_t code;
  int bytes_sent;
  bool echo;
  bool state_block;
  int reply_bytes;
};

// The command with that first byte, or nullptr for a byte the robot does not know.
const PeerCommand *find_peer_command(std::uint8_t code);

// Who takes the near end: the link of QuomC.h (rSetConnection; the peer closes it at the end), or
// a robot handle made with quomc_open_fd, which closes it itself.
enum class NearEnd { Library, Handle };

class ScriptedPeer {
 public:
  // Creates the socketpair, hands its near end over and starts serving.
  explicit ScriptedPeer(NearEnd near_end = NearEnd::Library);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer &) = delete;
  ScriptedPeer &operator=(const ScriptedPeer &) = delete;

  int client_descriptor() const { return client_fd_; }

  // Queues the reply to the next command with that byte; unqueued replies are all zeros.
  void reply(std::uint8_t command, Bytes bytes);
  // The state block sent after every set command (11 bytes).
  void set_state_block(Bytes bytes);
  // The next echo of command has byte position inverted.
  void corrupt_echo(std::uint8_t command, int position);
  // On the next command with that byte: read the packet, then close without echo or reply.
  void close_on(std::uint8_t command);
  // Closes the far end at once: the next write of the library finds the robot gone.
  void close_now();

  // Every byte received so far, once the library's last bytes have all been read.
  Bytes received();
  // The same bytes cut into packets by the registry (an unknown byte is a packet of its own).
  std::vector<Bytes> packets();
  // Forgets what was received so far.
  void clear_received();

 private:
  void serve();
  bool handle_command(std::uint8_t code);
  bool read_exact(std::uint8_t *into, int count);
  void write_all(const Bytes &bytes);
  Bytes next_reply(const PeerCommand &command);
  void wait_until_idle();

  int client_fd_ = -1;
  NearEnd near_end_;
  std::atomic<int> peer_fd_{-1};
  std::atomic<bool> busy_{false};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  Bytes received_;
  std::vector<Bytes> packets_;
  std::map<std::uint8_t, std::deque<Bytes>> replies_;
  std::map<std::uint8_t, int> echo_faults_;
  std::optional<std::uint8_t> close_on_;
  Bytes state_block_;
  std::thread thread_;
};

}  // namespace quomc_test
