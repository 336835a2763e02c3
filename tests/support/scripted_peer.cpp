/*
 * Plays a robot over a socketpair on a thread of its own: it reads a command byte, looks up the
 * packet's length in a table, records the packet, then sends echo, state block and reply in that
 * order, as the table asks. The test queues replies and faults before it sends the command they
 * concern. mutex_ guards these and the records, while peer_fd_ and the flags are atomic. Reading
 * the records first waits for the peer to catch up.
 */
#include "scripted_peer.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "QuomC.h"

namespace quomc_test {
namespace {

// The robot's side of the registry: what arrives, and what goes back after it.
// clang-format off
constexpr PeerCommand kPeerCommands[] = {
  // code  sent  echo   state  reply
  {0x71,   9,    true,  true,  0},   // beep
  {0x72,   9,    true,  true,  0},   // two-tone beep
  {0x6E,   9,    true,  true,  0},   // set name 1-8
  {0x77,   9,    true,  true,  0},   // set name 9-16
  {0x4E,   9,    true,  false, 8},   // get name 1-8
  {0x40,   9,    true,  false, 8},   // get name 9-16
  {0x80,   2,    false, false, 0},   // set forwardness
  {0x5A,   5,    false, false, 1},   // get forwardness
  {0x6D,   9,    true,  true,  0},   // motors
  {0x6C,   9,    true,  true,  0},   // hard stop
  {0x46,   9,    true,  false, 6},   // three lights
  {0x43,   9,    true,  false, 2},   // left light
  {0x44,   9,    true,  false, 2},   // centre light
  {0x45,   9,    true,  false, 2},   // right light
  {0x49,   9,    true,  false, 2},   // both infrared
  {0x47,   9,    true,  false, 1},   // left infrared
  {0x48,   9,    true,  false, 1},   // right infrared
  {0x4C,   9,    true,  false, 2},   // line
  {0x4F,   9,    true,  false, 1},   // stall
  {0x74,   1,    false, false, 0},   // front LED on
  {0x75,   1,    false, false, 0},   // front LED off
  {0x7E,   2,    false, false, 0},   // back LED
  {0x78,   2,    false, false, 0},   // infrared power
  {0x59,   1,    false, false, 2},   // battery
  {0x55,   1,    false, false, 2},   // left obstacle / brightness
  {0x56,   1,    false, false, 2},   // middle obstacle / brightness
  {0x57,   1,    false, false, 2},   // right obstacle / brightness
  {0x50,   1,    false, false, 60},  // board information
  {0x53,   1,    false, false, 49152},  // camera
};
// clang-format on

constexpr int kStateBlockBytes = 11;

}  // namespace

const PeerCommand *find_peer_command(std::uint8_t code) {
  for (const PeerCommand &command : kPeerCommands) {
    if (command.code == code) {
      return &command;
    }
  }
  return nullptr;
}

ScriptedPeer::ScriptedPeer(NearEnd near_end)
    : near_end_(near_end), state_block_(kStateBlockBytes, 0) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    throw std::runtime_error("socketpair failed");
  }
  client_fd_ = ends[0];
  peer_fd_ = ends[1];
  if (near_end_ == NearEnd::Library) {
    rSetConnection(client_fd_);
  }
  // Started last, since serve() uses peer_fd_ at once.
  thread_ = std::thread([this] { serve(); });
}

ScriptedPeer::~ScriptedPeer() {
  // serve() looks at this flag between polls of 20 ms, so an idle peer joins quickly. Destroying a
  // std::thread that is still joinable would end the program.
  stopping_ = true;
  if (thread_.joinable()) {
    thread_.join();
  }
  if (peer_fd_ >= 0) {
    close(peer_fd_);
  }
  // With NearEnd::Handle the handle closes client_fd_; a second close here could hit a reused
  // number.
  if (near_end_ == NearEnd::Library) {
    close(client_fd_);
  }
}

void ScriptedPeer::reply(std::uint8_t command, Bytes bytes) {
  std::lock_guard lock(mutex_);
  replies_[command].push_back(std::move(bytes));
}

void ScriptedPeer::set_state_block(Bytes bytes) {
  std::lock_guard lock(mutex_);
  state_block_ = std::move(bytes);
}

// Works once: handle_command erases the fault when it meets the command. position counts from 0
// and must lie inside the packet; a second call before then replaces the first.
void ScriptedPeer::corrupt_echo(std::uint8_t command, int position) {
  std::lock_guard lock(mutex_);
  echo_faults_[command] = position;
}

void ScriptedPeer::close_on(std::uint8_t command) {
  std::lock_guard lock(mutex_);
  close_on_ = command;
}

void ScriptedPeer::close_now() {
  stopping_ = true;
  if (thread_.joinable()) {
    thread_.join();
  }
  if (peer_fd_ >= 0) {
    close(peer_fd_);
    // -1 tells the destructor and wait_until_idle that this end is already closed.
    peer_fd_ = -1;
  }
}

Bytes ScriptedPeer::received() {
  wait_until_idle();
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<Bytes> ScriptedPeer::packets() {
  wait_until_idle();
  std::lock_guard lock(mutex_);
  return packets_;
}

void ScriptedPeer::clear_received() {
  wait_until_idle();
  std::lock_guard lock(mutex_);
  received_.clear();
  packets_.clear();
}

// Idle: nothing left unread on the socket and no command in hand. The library has returned
// when this is asked, so nothing new can arrive meanwhile.
void ScriptedPeer::wait_until_idle() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int unread = 0;
    // The order matters: serve() raises busy_ before it takes bytes off the socket, so an emptied
    // socket with busy_ down means the last command is done. After ten seconds the wait gives up,
    // and the caller gets what is recorded by then.
    if (peer_fd_ < 0 || (ioctl(peer_fd_, FIONREAD, &unread) == 0 && unread == 0 && !busy_)) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void ScriptedPeer::serve() {
  while (!stopping_) {
    pollfd entry{peer_fd_, POLLIN, 0};
    if (poll(&entry, 1, 20) <= 0) {
      continue;
    }
    busy_ = true;
    std::uint8_t code;
    if (!read_exact(&code, 1) || !handle_command(code)) {
      busy_ = false;
      return;
    }
    busy_ = false;
  }
}

// Returns false once the peer has closed its end.
bool ScriptedPeer::handle_command(std::uint8_t code) {
  const PeerCommand *command = find_peer_command(code);
  Bytes packet{code};
  if (command != nullptr) {
    packet.resize(command->bytes_sent);
    // For 0x6D, nine bytes long, this reads the other eight; for a one-byte command the count is 0
    // and read_exact returns at once.
    if (!read_exact(packet.data() + 1, command->bytes_sent - 1)) {
      return false;
    }
  }
  Bytes echo = packet;
  Bytes state;
  bool close_here;
  {
    // What is sent is copied under the lock and written after it, so a blocked write does not hold
    // up the test thread. next_reply takes mutex_ itself and must stay outside this block, as
    // std::mutex is not recursive.
    std::lock_guard lock(mutex_);
    received_.insert(received_.end(), packet.begin(), packet.end());
    packets_.push_back(packet);
    close_here = close_on_ == code;
    if (auto fault = echo_faults_.find(code); fault != echo_faults_.end()) {
      // Flips every bit, so 0x64 goes out as 0x9B; the recorded packet keeps the true byte.
      echo[fault->second] ^= 0xFF;
      echo_faults_.erase(fault);
    }
    state = state_block_;
  }
  if (close_here) {
    close(peer_fd_);
    peer_fd_ = -1;
    return false;
  }
  if (command == nullptr) {
    return true;
  }
  if (command->echo) {
    write_all(echo);
  }
  if (command->state_block) {
    write_all(state);
  }
  write_all(next_reply(*command));
  return true;
}

Bytes ScriptedPeer::next_reply(const PeerCommand &command) {
  std::lock_guard lock(mutex_);
  auto &queue = replies_[command.code];
  if (queue.empty()) {
    return Bytes(command.reply_bytes, 0);
  }
  // A queued reply goes out as given, even when its length differs from reply_bytes.
  Bytes bytes = std::move(queue.front());
  queue.pop_front();
  return bytes;
}

bool ScriptedPeer::read_exact(std::uint8_t *into, int count) {
  int got = 0;
  while (got < count) {
    // A stream may deliver a packet in pieces, so the loop asks for the rest. An interrupted read
    // is retried; end of stream or another error gives false.
    const ssize_t n = read(peer_fd_, into + got, count - got);
    if (n > 0) {
      got += static_cast<int>(n);
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

void ScriptedPeer::write_all(const Bytes &bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a write to a closed near end fail with EPIPE instead of raising SIGPIPE,
    // which would kill the test.
    const ssize_t n = send(peer_fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return;
    }
  }
}

}  // namespace quomc_test
