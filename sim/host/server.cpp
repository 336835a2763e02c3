#include "host/server.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/prctl.h>
#include <utility>
#include <unistd.h>

#include "wire/text.h"

namespace sim {
namespace {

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

void Server::run() {
  if (parts_.pacer.paced()) {
    prctl(PR_SET_TIMERSLACK, 1UL);  // this thread's waits end on time, to the microsecond
    if (parts_.clock.real_time()) {
      lead_ = measure_line_lead();
    }
  }
  look_at_clients();
  while (!finished_) {
    if (!client_present_) {
      discard_leftovers_of_gone_clients();
    }
    // A line without a client shows its hang-up until a client comes, so it is not watched
    // then.
    switch (wait(client_present_ ? POLLIN : kUnwatched, next_deadline())) {
      case Wake::Stop:
        finished_ = true;
        break;
      case Wake::Clients:
        look_at_clients();
        break;
      case Wake::Terminal:
        read_input();
        serve_complete_packets();
        break;
      case Wake::Timeout:
        serve_complete_packets();
        break;
    }
    report_unknown_bytes(false);
  }
  parts_.clock.finished();
  // What has arrived is still carried out and logged; no answer goes out any more.
  read_input();
  std::fill(arrivals_.begin(), arrivals_.end(), Clock::time_point{});
  serve_complete_packets();
  report_unknown_bytes(true);
}

// Whether a client has the device open is looked at only when clients have come or gone: every
// open and close leaves a notification that ends the wait, and a line whose last client has
// gone shows its hang-up. The notifications are read first, so that a client that opens the
// device after the look at the line leaves one waiting.
void Server::look_at_clients() {
  parts_.clients.take_events();
  client_present_ = parts_.terminal.client_present();
}

std::optional<Server::Clock::time_point> Server::next_deadline() const {
  const std::optional<Clock::time_point> report = unknown_.report_due();
  if (report && packet_due_) {
    return std::min(*report, *packet_due_);
  }
  return report ? report : packet_due_;
}

// Waits for the stop, for clients coming or going, for the terminal to become ready for
// terminal_events (or to hang up) unless they are kUnwatched, or for the deadline, and says
// which came first (in that order of precedence when several are ready).
Server::Wake Server::wait(int terminal_events, std::optional<Clock::time_point> deadline) {
  const int terminal = terminal_events == kUnwatched ? -1 : parts_.terminal.descriptor();
  pollfd watched[3] = {{parts_.stop, POLLIN, 0},
                       {parts_.clients.descriptor(), POLLIN, 0},
                       {terminal, static_cast<short>(std::max(terminal_events, 0)), 0}};
  const int ready = parts_.clock.wait(watched, deadline);
  if (ready == 0 || (ready < 0 && errno == EINTR)) {
    return Wake::Timeout;
  }
  if (ready < 0 || (watched[0].revents & POLLIN) != 0) {
    return Wake::Stop;
  }
  if ((watched[1].revents & POLLIN) != 0 || (watched[2].revents & POLLHUP) != 0) {
    return Wake::Clients;
  }
  return Wake::Terminal;
}

// With no client on the device, the answers still in the line and the start of a packet
// still waiting for its rest can only be from clients that have gone.
void Server::discard_leftovers_of_gone_clients() {
  // The last bytes of the clients that have gone are carried out first, at once: they were all
  // sent before they went. A client seen going while they were carried out may have sent more.
  do {
    read_input();
    if (client_left_) {
      client_left_ = false;
      if (parts_.terminal.input_in_flight(kLastBytesInFlight)) {
        client_present_ = parts_.terminal.client_present();  // a client may have come since
        read_input();
      }
    }
    std::fill(arrivals_.begin(), arrivals_.end(), Clock::time_point{});
    serve_complete_packets();
    look_at_clients();
    if (client_present_) {
      return;  // a new client came meanwhile: what is in the line may be its answer
    }
  } while (client_left_);
  if (input_start_ < input_.size()) {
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
  const auto since_written = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - last_written_);
  // Its notifications are read only after this, so they are expected in time.
  if (parts_.terminal.discard_unread_output(
          std::clamp(kTransit - since_written, std::chrono::milliseconds(0), kTransit))) {
    parts_.clients.expect_own_visit();
  }
  parts_.clock.cleared();
  line_used_ = false;
}

// When no client has the device open once the bytes are read, every one of them came from
// clients that have closed it, and nobody is there to take the answers.
void Server::read_input() {
  std::uint8_t chunk[4096];
  ssize_t count = 0;
  bool read_any = false;
  // A read that fills less than the chunk has taken all there was; what comes later wakes the
  // loop again.
  bool more = true;
  while (more && (count = read(parts_.terminal.descriptor(), chunk, sizeof chunk)) > 0) {
    more = count == static_cast<ssize_t>(sizeof chunk);
    compact_input();
    input_.insert(input_.end(), chunk, chunk + count);
    parts_.clock.took(static_cast<std::size_t>(count));
    read_any = true;
    if (parts_.pacer.paced()) {
      // Bytes written at once still come one after the other down the line, from when the
      // client wrote them: they took the pseudo-terminal's own time to get here.
      line_free_ = std::max(line_free_, parts_.clock.now() - lead_.delivery);
      for (ssize_t i = 0; i < count; ++i) {
        line_free_ += parts_.pacer.time_for(1);
        arrivals_.push_back(line_free_);
      }
    }
  }
  if (read_any) {
    input_orphaned_ = !client_present_;
  }
}

// Served bytes stay in front of the buffer until a read adds more, so that serving a packet
// costs no moving of what follows it.
void Server::compact_input() {
  if (input_start_ == 0) {
    return;
  }
  const auto served = static_cast<std::ptrdiff_t>(input_start_);
  input_.erase(input_.begin(), input_.begin() + served);
  if (!arrivals_.empty()) {
    arrivals_.erase(arrivals_.begin(), arrivals_.begin() + served);
  }
  input_start_ = 0;
}

void Server::serve_complete_packets() {
  packet_due_.reset();
  while (input_start_ < input_.size()) {
    const CommandFraming *command = find_command(input_[input_start_]);
    if (command == nullptr) {
      const auto from = input_.begin() + static_cast<std::ptrdiff_t>(input_start_);
      const auto known = std::find_if(
          from, input_.end(), [](std::uint8_t code) { return find_command(code) != nullptr; });
      const Bytes run(from, known);
      input_start_ += run.size();
      skip_unknown(run);
      continue;
    }
    const std::size_t length = command->packet_length;
    if (input_.size() - input_start_ < length) {
      return;  // the rest of the packet is still on its way
    }
    const Clock::time_point now = parts_.clock.now();
    Clock::time_point complete = now;
    if (!arrivals_.empty()) {
      complete = arrivals_[input_start_ + length - 1];
      // A wait ends a little after its deadline: it is set early by as much.
      if (complete - lead_.overshoot > now) {
        packet_due_ = complete - lead_.overshoot;  // on the line still
        return;
      }
    }
    const std::span<const std::uint8_t> packet(input_.data() + input_start_, length);
    input_start_ += length;
    serve(*command, packet, complete, now);
  }
  input_.clear();
  arrivals_.clear();
  input_start_ = 0;
}

// The answer may start when the packet is complete: when its last byte came off the line, or
// now. seen is a time the line's clock has passed.
void Server::serve(const CommandFraming &command, std::span<const std::uint8_t> packet,
                   Clock::time_point complete, Clock::time_point seen) {
  LogEntry entry;
  const bool logged = words_wanted();
  if (logged) {
    entry.time = wall_clock_now();
  }
  Answer answer = parts_.robot.answer(command, packet, logged);
  if (input_orphaned_) {
    entry.note = "the client had closed the device before this was read; no answer sent";
  } else {
    // The answer follows the previous one on the line, however late the packet was served.
    const Clock::time_point start =
        std::max(complete, output_free_) + parts_.pacer.busy_time(command, packet);
    entry.note = send(answer.output, start, seen);
    // Most answers are out by the time read before them: the clock is read again only if not.
    const Clock::time_point out = start + parts_.pacer.time_for(answer.output.size());
    output_free_ = out <= seen ? out : std::min(parts_.clock.now(), out);
  }
  if (!logged) {
    return;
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
  if (!words_wanted()) {
    return;
  }
  LogEntry entry;
  entry.time = wall_clock_now();
  entry.packet = run;
  entry.command = "unknown";
  entry.meaning = run.size() == 1 ? format("unknown command byte 0x%02x, skipped", run.front())
                                  : format("%zu unknown command bytes, skipped", run.size());
  record(entry);
}

void Server::report_unknown_bytes(bool forced) {
  if (!unknown_.report_due()) {
    return;  // nothing to report, and no clock to read for it
  }
  const std::string report = unknown_.take_report(parts_.clock.now(), forced);
  if (!report.empty()) {
    std::fprintf(stderr, "quomc-sim: %s\n", report.c_str());
  }
}

// The client has gone in the middle of a packet.
void Server::drop_incomplete_packet() {
  const CommandFraming *command = find_command(input_[input_start_]);
  LogEntry entry;
  entry.time = wall_clock_now();
  entry.packet.assign(input_.begin() + static_cast<std::ptrdiff_t>(input_start_), input_.end());
  entry.command = command->name;
  entry.meaning = format("incomplete packet: %zu of %d bytes, dropped", entry.packet.size(),
                         command->packet_length);
  entry.note = "the client went away";
  input_.clear();
  arrivals_.clear();
  input_start_ = 0;
  packet_due_.reset();
  record(entry);
}

// Writes output to the client from start on, paced when asked.
// Returns "" once everything is written, or what stopped it: every client gone.
// seen is a time the line's clock has passed: a chunk due by then is written without reading
// the clock.
std::string Server::send(const Bytes &output, Clock::time_point start, Clock::time_point seen) {
  std::size_t sent = 0;
  if (!client_present_) {
    return "the client went away before the answer was sent";
  }
  while (sent < output.size() && !finished_) {
    const std::size_t chunk = std::min(parts_.pacer.chunk_bytes(), output.size() - sent);
    // Written early by what the pseudo-terminal and the wait add, the chunk's last byte reaches
    // the client when the line would have delivered it.
    const Clock::time_point due =
        start + parts_.pacer.time_for(sent + chunk) - lead_.delivery - lead_.overshoot;
    int wanted = 0;
    std::optional<Clock::time_point> deadline = due;
    if (due <= seen || parts_.clock.now() >= due) {
      const ssize_t count = write(parts_.terminal.descriptor(), output.data() + sent, chunk);
      if (count > 0) {
        sent += static_cast<std::size_t>(count);
        parts_.clock.wrote(static_cast<std::size_t>(count));
        line_used_ = true;
        last_written_ = std::chrono::steady_clock::now();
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
      case Wake::Stop:
        finished_ = true;
        break;
      case Wake::Clients:
      case Wake::Terminal:
        look_at_clients();
        // Nothing written after this answer is in the line yet, so clearing it now throws
        // away only what the client that went away left unread.
        if (!client_present_) {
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

void Server::record(LogEntry &entry) {
  if (parts_.log != nullptr) {
    entry.robot = parts_.robot_name;
    if (parts_.pose) {
      entry.pose = parts_.pose();
    }
    parts_.log->record(entry);
  }
  if (observer_) {
    observer_(entry, parts_.robot.state());
  }
}

void Server::record_client(bool opened, int clients) {
  client_left_ = client_left_ || !opened;
  if (opened && clients == 1) {
    parts_.robot.begin_client_run();
  }
  if (parts_.log != nullptr) {
    parts_.log->record(ClientMark{wall_clock_now(), parts_.robot_name, opened, clients});
  }
}

}  // namespace sim
