#include "observers/command_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "wire/text.h"

namespace sim {
namespace {

constexpr std::size_t kLongestInFull = 64;
constexpr std::size_t kShortened = 32;

// A JSON string. Bytes outside printable ASCII are written as \u00XX (read as Latin-1), so
// a name with any bytes in it still gives valid UTF-8.
std::string json_string(std::string_view text) {
  std::string json = "\"";
  for (char c : text) {
    // char may be signed; as unsigned, 0xE9 compares above 0x7F and is escaped as 00e9.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      json += format("\\u%04x", byte);
    } else {
      json += c;
    }
  }
  return json + "\"";
}

std::string iso_time(const timespec &time) {
  std::tm parts{};
  gmtime_r(&time.tv_sec, &parts);
  char seconds[32];
  std::strftime(seconds, sizeof seconds, "%Y-%m-%dT%H:%M:%S", &parts);
  // Cuts to microseconds without rounding: 1999999 ns gives .001999.
  return format("%s.%06ldZ", seconds, time.tv_nsec / 1000);
}

std::string shortened_hex(const Bytes &bytes) {
  // 64 bytes are shown whole, 65 are cut to the first 32.
  if (bytes.size() <= kLongestInFull) {
    return hex(bytes);
  }
  return hex(std::span(bytes).first(kShortened)) + " ...";
}

}  // namespace

std::string to_json(const LogEntry &entry) {
  std::string json = "{\"time\":" + json_string(iso_time(entry.time));
  json += ",\"robot\":" + json_string(entry.robot);
  json += ",\"bytes\":" + json_string(shortened_hex(entry.packet));
  json += ",\"command\":" + json_string(entry.command);
  json += ",\"meaning\":" + json_string(entry.meaning);
  json += std::string(",\"echo\":") + (entry.echo ? "true" : "false");
  // Unlike the packet and the reply, the state block is not shortened.
  json +=
      ",\"state\":" + (entry.state_block.empty() ? "null" : json_string(hex(entry.state_block)));
  json += ",\"reply\":" + json_string(shortened_hex(entry.reply));
  json += ",\"reply_bytes\":" + std::to_string(entry.reply.size());
  if (!entry.note.empty()) {
    json += ",\"note\":" + json_string(entry.note);
  }
  // The pose is JSON already, so it goes in without quotes or escaping.
  if (!entry.pose.empty()) {
    json += ",\"pose\":" + entry.pose;
  }
  return json + "}";
}

std::string to_json(const ClientMark &mark) {
  std::string json = "{\"time\":" + json_string(iso_time(mark.time));
  json += ",\"robot\":" + json_string(mark.robot);
  json += std::string(",\"event\":") +
          (mark.opened ? "\"client opened the device\"" : "\"client closed the device\"");
  return json + ",\"clients\":" + std::to_string(mark.clients) + "}";
}

// Non-blocking, so that a named pipe put at the path cannot hold the robot in open(); only a
// regular file is written.
CommandLog::CommandLog(const std::string &path) : path_(path) {
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  struct stat status {};
  int error = errno;
  if (fd >= 0 && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
    error = S_ISREG(status.st_mode) ? errno : EINVAL;
  } else if (fd >= 0 && (file_ = fdopen(fd, "w")) == nullptr) {
    error = errno;
  }
  if (file_ == nullptr) {
    if (fd >= 0) {
      close(fd);
    }
    throw std::system_error(error, std::generic_category(), "cannot open the log " + path);
  }
}

CommandLog::~CommandLog() { std::fclose(file_); }

void CommandLog::record(const LogEntry &entry) { write_line(to_json(entry)); }

bool CommandLog::failed() const {
  const std::lock_guard lock(mutex_);
  return failed_;
}

void CommandLog::record(const ClientMark &mark) { write_line(to_json(mark)); }

// After a failed write the file may hold part of a line; later lines are not added to it,
// so that what is there stays a log without holes.
void CommandLog::write_line(const std::string &json) {
  const std::lock_guard lock(mutex_);
  if (failed_) {
    return;
  }
  // stdio buffers the line, so a full disk may show only at the flush; hence both results count.
  if (std::fprintf(file_, "%s\n", json.c_str()) < 0 || std::fflush(file_) != 0) {
    failed_ = true;
    std::fprintf(stderr, "quomc-sim: cannot write to the log %s: %s; it ends here\n", path_.c_str(),
                 std::strerror(errno));
  }
}

}  // namespace sim
