/*
 * Drives the simulator from one loop that polls the signals and the terminal together. Bytes
 * collect in input_, are cut into packets by the command table, and each packet goes through
 * serve(), which clears stale output, asks the robot, sends the answer and logs it. send() waits
 * through the same wait() as the main loop, so signals are handled in the middle of an answer too.
 * finished_ tells both loops to stop, and status_ carries the exit status out of run().
 */
#include "server.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runner.h"
#include "text.h"

namespace sim {
namespace {

// Rounds up, so that with 0.3 ms left poll sleeps 1 ms instead of spinning on a timeout of 0. A
// deadline already past gives 0, since poll takes a negative timeout as no limit.
int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

// Wall-clock time is for log entries; deadlines use the steady clock, which does not jump when the
// system time is set.
timespec wall_clock_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

}  // namespace

Server::Server(PseudoTerminal &terminal, Robot &robot, CommandLog *log, Pacer pacer,
               SignalWatch &signals, pid_t program)
    : terminal_(terminal),
      robot_(robot),
      log_(log),
      pacer_(pacer),
      signals_(signals),
      program_(program) {}

int Server::run() {
  while (!finished_) {
    std::optional<Clock::time_point> deadline;
    // Only a packet that has begun sets a deadline. It counts from the last bytes read, so it
    // limits the silence within a packet, not the packet's whole duration.
    if (!input_.empty()) {
      deadline = last_input_ + kPacketTimeout;
    }
    switch (wait(POLLIN, deadline)) {
      case Wake::Signal:
        react_to_signals();
        break;
      case Wake::Ready:
        read_input();
        serve_complete_packets();
        break;
      case Wake::Timeout:
        drop_incomplete_packet();
        break;
    }
  }
  return status_;
}

// Waits for a signal, for the terminal to become ready for terminal_events (none when 0), or
// for the deadline. A pending signal wins over a ready terminal.
Server::Wake Server::wait(short terminal_events, std::optional<Clock::time_point> deadline) {
  pollfd watched[2] = {{signals_.descriptor(), POLLIN, 0},
                       {terminal_.descriptor(), terminal_events, 0}};
  // The terminal is left out when no events are asked for, because poll reports a hang-up or an
  // error even for an empty event mask, which would cut a paced wait short.
  const int count = terminal_events != 0 ? 2 : 1;
  const int timeout = deadline ? milliseconds_until(*deadline) : -1;
  const int ready = poll(watched, count, timeout);
  if (ready == 0) {
    return Wake::Timeout;
  }
  if (ready < 0 || (watched[0].revents & POLLIN) != 0) {
    return Wake::Signal;  // an interrupted poll: let the signals be looked at
  }
  return Wake::Ready;
}

void Server::react_to_signals() {
  while (const int signal_number = signals_.take()) {
    if (signal_number == SIGCHLD && program_ > 0) {
      int status = 0;
      // WNOHANG because SIGCHLD also comes when a child is merely stopped; a blocking wait would
      // then hold up the loop.
      if (waitpid(program_, &status, WNOHANG) == program_) {
        // Once the program is reaped the system may give its id to another process, so it must not
        // be signalled again.
        program_ = -1;
        status_ = exit_status_of(status);
        finished_ = true;
      }
    } else if (is_termination(signal_number)) {
      // With a program running, the signal is only passed on; serving continues until the
      // program's own end sets finished_.
      if (program_ > 0) {
        kill(program_, signal_number);
      } else {
        finished_ = true;
      }
    }
  }
}

void Server::read_input() {
  std::uint8_t chunk[4096];
  // Reads until nothing is left, which needs a non-blocking descriptor: otherwise the read after
  // the last byte would stop the loop.
  for (;;) {
    const ssize_t count = read(terminal_.descriptor(), chunk, sizeof chunk);
    if (count <= 0) {
      return;
    }
    input_.insert(input_.end(), chunk, chunk + count);
    last_input_ = Clock::now();
  }
}

void Server::serve_complete_packets() {
  // One read can bring several packets or a part of one. finished_ is checked as well, since a
  // signal handled while an answer is being sent can set it.
  while (!input_.empty() && !finished_) {
    const CommandSpec *command = find_command(input_.front());
    if (command == nullptr) {
      const std::uint8_t code = input_.front();
      // An unknown byte gives no packet length, so it alone is dropped and the next byte is tried
      // as a command.
      input_.erase(input_.begin());
      skip_unknown(code);
      continue;
    }
    const auto length = static_cast<std::size_t>(command->packet_length);
    if (input_.size() < length) {
      return;  // the rest of the packet is still on its way
    }
    const Bytes packet(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(length));
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(length));
    serve(*command, packet);
  }
}

void Server::serve(const CommandSpec &command, std::span<const std::uint8_t> packet) {
  LogEntry entry;
  entry.time = wall_clock_now();
  // This has to come before send(), or the new answer would be thrown away together with the old
  // one.
  entry.note = discard_stale_output();
  Answer answer = robot_.answer(command, packet);
  const std::string trouble = send(answer.output);
  if (!trouble.empty()) {
    entry.note += (entry.note.empty() ? "" : "; ") + trouble;
  }
  // The entry is filled in and logged even when sending failed; the note then says how far it got.
  entry.packet.assign(packet.begin(), packet.end());
  entry.command = command.name;
  entry.meaning = std::move(answer.meaning);
  entry.echo = command.echo;
  entry.state_block = std::move(answer.state_block);
  entry.reply = std::move(answer.reply);
  record(entry);
}

void Server::skip_unknown(std::uint8_t code) {
  std::fprintf(stderr, "quomc-sim: unknown command byte 0x%02x skipped\n", code);
  LogEntry entry;
  entry.time = wall_clock_now();
  entry.packet = {code};
  entry.command = "unknown";
  entry.meaning = format("unknown command byte 0x%02x, skipped", code);
  record(entry);
}

void Server::drop_incomplete_packet() {
  // The lookup finds a command here: a timeout comes only while input_ holds bytes, and
  // serve_complete_packets() has already removed unknown bytes from its front.
  const CommandSpec *command = find_command(input_.front());
  LogEntry entry;
  entry.time = wall_clock_now();
  entry.packet = input_;
  entry.command = command->name;
  entry.meaning = format("incomplete packet: %zu of %d bytes, dropped", input_.size(),
                         command->packet_length);
  std::fprintf(stderr, "quomc-sim: %s: %s\n", command->name, entry.meaning.c_str());
  input_.clear();
  record(entry);
}

std::string Server::discard_stale_output() {
  const int unread = terminal_.unread_output();
  if (unread == 0) {
    return "";
  }
  terminal_.discard_unread_output();
  std::fprintf(stderr, "quomc-sim: threw away %d unread bytes left by an earlier client\n",
               unread);
  return format("%d unread bytes of an earlier answer thrown away", unread);
}

// Writes output to the client, paced when asked. Returns "" once everything is written, or
// what stopped it.
std::string Server::send(const Bytes &output) {
  const Clock::time_point start = Clock::now();
  Clock::time_point last_progress = start;
  std::size_t sent = 0;
  while (sent < output.size()) {
    if (finished_) {
      return format("stopped after %zu of %zu bytes", sent, output.size());
    }
    const std::size_t chunk = std::min(pacer_.chunk_bytes(), output.size() - sent);
    // Due times count from the start of the answer, not from the chunk before, so late wake-ups do
    // not add up. At 9600 baud, 960 bytes a second, the first 96 bytes are due after 100 ms.
    const Clock::time_point due = start + pacer_.time_for(sent + chunk);
    if (pacer_.paced() && Clock::now() < due) {
      if (wait(0, due) == Wake::Signal) {
        react_to_signals();
      }
      continue;
    }
    const ssize_t count = write(terminal_.descriptor(), output.data() + sent, chunk);
    if (count > 0) {
      // write may take less than the chunk; the next round goes on from what was really sent.
      sent += static_cast<std::size_t>(count);
      last_progress = Clock::now();
      continue;
    }
    // EAGAIN (the terminal is full) and EINTR (a signal came) are no failures and lead to the wait
    // below.
    if (count < 0 && errno != EAGAIN && errno != EINTR) {
      return format("writing failed after %zu of %zu bytes: %s", sent, output.size(),
                    std::strerror(errno));
    }
    // The limit counts from the last successful write, so a long answer is not abandoned just for
    // its total time.
    switch (wait(POLLOUT, last_progress + kStallTimeout)) {
      case Wake::Signal:
        react_to_signals();
        break;
      case Wake::Timeout:
        // Bytes already in the terminal go too, so that the next client does not begin with part
        // of this answer.
        terminal_.discard_unread_output();
        std::fprintf(stderr, "quomc-sim: nobody read the answer; %zu bytes abandoned\n",
                     output.size() - sent);
        return format("nobody read the answer: abandoned after %zu of %zu bytes", sent,
                      output.size());
      case Wake::Ready:
        break;
    }
  }
  return "";
}

void Server::record(LogEntry &entry) {
  if (log_ != nullptr) {
    log_->record(entry);
  }
}

}  // namespace sim
