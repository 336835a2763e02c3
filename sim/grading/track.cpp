/*
 * Records the robots' poses as CSV rows while a run goes on. The constructor writes the header,
 * each sample() adds a row per robot, and finish() puts the file in place. A failed row is
 * remembered in failed_, so that an incomplete track does not reach the path.
 */
#include "grading/track.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sim::grading {
namespace {

// A name as a CSV field: quoted when it holds a comma, a quote or a line break.
std::string csv_field(const std::string &text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    return text;
  }
  std::string quoted = "\"";
  for (const char c : text) {
    // A quote inside the field is doubled: a"b becomes "a""b".
    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  }
  return quoted + "\"";
}

}  // namespace

Track::Track(const std::string &path) : path_(path), file_(std::in_place, path, "--track") {
  if (std::fprintf(file_->stream(), "%s\n", kTrackHeader) < 0) {
    throw std::runtime_error("--track: cannot write " + path + ": " + std::strerror(errno));
  }
}

void Track::sample(const world::World &world) {
  // After finish() there is no file left, and further samples are ignored.
  if (!file_) {
    return;
  }
  for (world::RobotIndex robot = 0; robot < world.robot_count(); ++robot) {
    const world::Journey now = world.journey(robot, SIZE_MAX);
    const int written =
        std::fprintf(file_->stream(), "%.3f,%s,%.4f,%.4f,%.2f,%d,%.3f,%.3f\n", now.time,
                     csv_field(world.arena().robots[robot].name).c_str(), now.pose.x, now.pose.y,
                     now.pose.heading * 180 / world::kPi, now.stalled ? 1 : 0,
                     world::wheel_speed(now.drive.second), world::wheel_speed(now.drive.first));
    // Stays set once a row has failed, even if later rows succeed.
    failed_ = failed_ || written < 0;
  }
}

bool Track::finish() {
  if (!file_) {
    return !failed_;
  }
  // After a failed row commit() is not called, and the reset below deletes the temporary file. A
  // second call finds no file and repeats the first answer.
  if (failed_ || !file_->commit()) {
    std::fprintf(stderr, "quomc-sim: cannot write the track %s: %s\n", path_.c_str(),
                 std::strerror(errno));
    failed_ = true;
  }
  file_.reset();
  return !failed_;
}

}  // namespace sim::grading
