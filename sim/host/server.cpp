#include "server.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "runner.h"
#include "wire/text.h"

namespace sim {
namespace {

int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

timespec wall_clock_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

}  // namespace

Server::Server(Parts parts) : parts_(std::move(parts)) {
  parts_.clients.set_listener([this](bool opened, int clients) { record_client(opened, clients); });
}

Server::~Server() { parts_.clients.set_listener(nullptr); }

int Server::run() {
  while (!finished_) {
    // The notifications first: a client that opens the device after the look at the line
    // below leaves one waiting, which ends the wait.
    parts_.clients.take_events();
    const bool present = parts_.terminal.client_present();
    if (!present) {
      discard_leftovers_of_gone_clients();
    }
    // A line without a client shows its hang-up until a client comes, so it is not watched
    // then.
    switch (wait(present ? POLLIN : kUnwatched, unknown_.report_due())) {
      case Wake::Signal:
        react_to_signals();
        break;
      case Wake::Clients:
        break;
      case Wake::Terminal:
        read_input();
        serve_complete_packets();
        break;
      case Wake::Timeout:
        break;
    }
    report_unknown_bytes(false);
  }
  // What has arrived is still carried out and logged; no answer goes out any more.
  read_input();
  serve_complete_packets();
  report_unknown_bytes(true);
  if (status_ == 0 && parts_.log != nullptr && parts_.log->failed()) {
    status_ = 1;
  }
  return status_;
}

// Waits for a signal, for clients coming or going, for the terminal to become ready for
// terminal_events (or to hang up) unless they are kUnwatched, or for the deadline, and says
// which came first (in that order of precedence when several are ready).
Server::Wake Server::wait(int terminal_events, std::optional<Clock::time_point> deadline) {
  const int terminal = terminal_events == kUnwatched ? -1 : parts_.terminal.descriptor();
  pollfd watched[3] = {{parts_.signals.descriptor(), POLLIN, 0},
                       {parts_.clients.descriptor(), POLLIN, 0},
                       {terminal, static_cast<short>(std::max(terminal_events, 0)), 0}};
  const int ready = poll(watched, 3, deadline ? milliseconds_until(*deadline) : -1);
  if (ready == 0) {
    return Wake::Timeout;
  }
  if (ready < 0 || (watched[0].revents & POLLIN) != 0) {
    return Wake::Signal;  // an interrupted poll: let the signals be looked at
  }
  if ((watched[1].revents & POLLIN) != 0) {
    return Wake::Clients;
  }
  return Wake::Terminal;
}

void Server::react_to_signals() {
  while (const int signal_number = parts_.signals.take()) {
    if (signal_number == SIGCHLD && parts_.program > 0) {
      int status = 0;
      if (waitpid(parts_.program, &status, WNOHANG) == parts_.program) {
        parts_.program = -1;
        status_ = exit_status_of(status);
        finished_ = true;
      }
    } else if (is_termination(signal_number)) {
      if (parts_.program > 0) {
        kill(parts_.program, signal_number);
      } else {
        finished_ = true;
      }
    }
  }
}

// With no client on the device, the answers still in the line and the start of a packet
// still waiting for its rest can only be from clients that have gone.
void Server::discard_leftovers_of_gone_clients() {
  read_input();  // the last bytes of the client that has gone are carried out first
  serve_complete_packets();
  if (parts_.terminal.client_present()) {
    return;  // a new client came meanwhile: what is in the line may be its answer
  }
  if (!input_.empty()) {
    drop_incomplete_packet();
  }
  if (line_used_) {
    discard_unread_output();
  }
}

// Bytes written take a moment to pass through the line; the device is held open no longer than
// that, since a client that opens it meanwhile may be counted wrongly in the log.
void Server::discard_unread_output() {
  constexpr auto kTransit = std::chrono::milliseconds(20);
  const auto since_written =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_written_);
  // Its notifications are read only after this, so they are expected in time.
  if (parts_.terminal.discard_unread_output(
          std::clamp(kTransit - since_written, std::chrono::milliseconds(0), kTransit))) {
    parts_.clients.expect_own_visit();
  }
  line_used_ = false;
}

// When no client has the device open once the bytes are read, every one of them came from
// clients that have closed it, and nobody is there to take the answers.
void Server::read_input() {
  std::uint8_t chunk[4096];
  ssize_t count = 0;
  bool read_any = false;
  while ((count = read(parts_.terminal.descriptor(), chunk, sizeof chunk)) > 0) {
    input_.insert(input_.end(), chunk, chunk + count);
    read_any = true;
  }
  if (read_any) {
    input_orphaned_ = !parts_.terminal.client_present();
  }
}

void Server::serve_complete_packets() {
  while (!input_.empty()) {
    const CommandFraming *command = find_command(input_.front());
    if (command == nullptr) {
      const auto known = std::find_if(input_.begin(), input_.end(), [](std::uint8_t code) {
        return find_command(code) != nullptr;
      });
      const Bytes run(input_.begin(), known);
      input_.erase(input_.begin(), known);
      skip_unknown(run);
      continue;
    }
    const auto length = static_cast<std::ptrdiff_t>(command->packet_length);
    if (std::ssize(input_) < length) {
      return;  // the rest of the packet is still on its way
    }
    const Bytes packet(input_.begin(), input_.begin() + length);
    input_.erase(input_.begin(), input_.begin() + length);
    serve(*command, packet);
  }
}

void Server::serve(const CommandFraming &command, std::span<const std::uint8_t> packet) {
  LogEntry entry;
  entry.time = wall_clock_now();
  Answer answer = parts_.robot.answer(command, packet);
  if (input_orphaned_) {
    entry.note = "the client had closed the device before this was read; no answer sent";
  } else {
    entry.note = send(answer.output, parts_.pacer.busy_time(packet));
  }
  entry.packet.assign(packet.begin(), packet.end());
  entry.command = command.name;
  entry.meaning = std::move(answer.meaning);
  entry.echo = command.echo;
  entry.state_block = std::move(answer.state_block);
  entry.reply = std::move(answer.reply);
  record(entry);
}

// A run of unknown bytes that arrived together gets one line in the log.
void Server::skip_unknown(const Bytes &run) {
  for (const std::uint8_t code : run) {
    unknown_.add(code);
  }
  report_unknown_bytes(false);
  LogEntry entry;
  entry.time = wall_clock_now();
  entry.packet = run;
  entry.command = "unknown";
  entry.meaning = run.size() == 1 ? format("unknown command byte 0x%02x, skipped", run.front())
                                  : format("%zu unknown command bytes, skipped", run.size());
  record(entry);
}

void Server::report_unknown_bytes(bool forced) {
  const std::string report = unknown_.take_report(Clock::now(), forced);
  if (!report.empty()) {
    std::fprintf(stderr, "quomc-sim: %s\n", report.c_str());
  }
}

// The client has gone in the middle of a packet.
void Server::drop_incomplete_packet() {
  const CommandFraming *command = find_command(input_.front());
  LogEntry entry;
  entry.time = wall_clock_now();
  entry.packet = input_;
  entry.command = command->name;
  entry.meaning =
      format("incomplete packet: %zu of %d bytes, dropped", input_.size(), command->packet_length);
  entry.note = "the client went away";
  input_.clear();
  record(entry);
}

// Writes output to the client once the robot has been busy for busy, paced when asked.
// Returns "" once everything is written, or what stopped it: every client gone.
std::string Server::send(const Bytes &output, Clock::duration busy) {
  const Clock::time_point start = Clock::now() + busy;
  std::size_t sent = 0;
  if (!parts_.terminal.client_present()) {
    return "the client went away before the answer was sent";
  }
  while (sent < output.size() && !finished_) {
    const std::size_t chunk = std::min(parts_.pacer.chunk_bytes(), output.size() - sent);
    const Clock::time_point due = start + parts_.pacer.time_for(sent + chunk);
    int wanted = 0;
    std::optional<Clock::time_point> deadline = due;
    if (Clock::now() >= due) {
      const ssize_t count = write(parts_.terminal.descriptor(), output.data() + sent, chunk);
      if (count > 0) {
        sent += static_cast<std::size_t>(count);
        line_used_ = true;
        last_written_ = Clock::now();
        continue;
      }
      if (count < 0 && errno != EAGAIN && errno != EINTR) {
        return format("writing failed after %zu of %zu bytes: %s", sent, output.size(),
                      std::strerror(errno));
      }
      wanted = POLLOUT;  // the line is full until the client reads
      deadline.reset();
    }
    switch (wait(wanted, deadline)) {
      case Wake::Signal:
        react_to_signals();
        break;
      case Wake::Clients:
        parts_.clients.take_events();
        break;
      case Wake::Terminal:
        // Nothing written after this answer is in the line yet, so clearing it now throws
        // away only what the client that went away left unread.
        if (!parts_.terminal.client_present()) {
          discard_unread_output();
          return format("the client went away; answer stopped after %zu of %zu bytes", sent,
                        output.size());
        }
        break;
      case Wake::Timeout:
        break;
    }
  }
  if (sent < output.size()) {
    return format("stopped after %zu of %zu bytes", sent, output.size());
  }
  return "";
}

void Server::record(const LogEntry &entry) {
  if (parts_.log != nullptr) {
    parts_.log->record(entry);
  }
  if (parts_.observer) {
    parts_.observer(entry, parts_.robot.state());
  }
}

void Server::record_client(bool opened, int clients) {
  if (parts_.log != nullptr) {
    parts_.log->record(ClientMark{wall_clock_now(), opened, clients});
  }
}

}  // namespace sim
