/*
 * Builds the JSON report of a run from the world's journeys and the outcomes of the programs, and
 * writes it out. run_report() calls robot_report() for each robot, then fills in what only the
 * programs' outcomes tell and adds up the points. Goals are judged from the journeys when the
 * report is built, so it shows the world as it stands at that moment. ReportFile is made before
 * the run and written after it.
 */
#include "grading/report.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <set>
#include <stdexcept>
#include <utility>

namespace sim::grading {
namespace {

using Json = nlohmann::ordered_json;

double degrees(double radians) { return radians * 180 / world::kPi; }

// Rounded to a tenth of a millimetre or millisecond, so that the report reads well.
double rounded(double value) { return std::round(value * 10000) / 10000; }

Json pose_json(const world::Pose &pose) {
  return {
      {"x", rounded(pose.x)}, {"y", rounded(pose.y)}, {"heading", rounded(degrees(pose.heading))}};
}

// A missing value becomes null, so the key stays in the report.
Json optional_json(const std::optional<double> &value) {
  return value ? Json(rounded(*value)) : Json(nullptr);
}

// reach and visit: how close the robot came (a number for reach, a list for visit) and when
// it arrived after within had passed.
void add_approach(Json &goal, const GoalResult &result) {
  const world::GoalKind kind = result.goal->kind;
  if (kind != world::GoalKind::Reach && kind != world::GoalKind::Visit) {
    return;
  }
  Json closest = Json::array();
  for (const std::optional<double> &distance : result.closest) {
    closest.push_back(optional_json(distance));
  }
  // A reach goal gives its first distance as a plain number. The list is empty when the goal was
  // not judged because its "after" goal was not met, and then the value is null.
  if (kind == world::GoalKind::Reach) {
    closest = closest.empty() ? Json(nullptr) : closest.front();
  }
  goal["closest"] = closest;
  goal["late"] = optional_json(result.late);
}

Json goal_json(const GoalResult &result) {
  Json goal{{"name", result.goal->name},
            {"kind", world::kind_name(result.goal->kind)},
            {"met", result.met},
            {"time", optional_json(result.time)}};
  // Unlike time, percent is left out when it has no value, so it appears just for on_line goals
  // that were judged.
  if (result.percent) {
    goal["percent"] = rounded(*result.percent);
  }
  goal["points"] = result.goal->points;
  goal["earned"] = result.earned;
  add_approach(goal, result);
  return goal;
}

// The points a robot's goals are worth and what it earned of them.
struct Points {
  double possible = 0;
  double earned = 0;
};

Points points_of(const std::vector<GoalResult> &results) {
  Points points;
  for (const GoalResult &result : results) {
    // Goals that were missed or not judged still count in full towards what was possible.
    points.possible += result.goal->points;
    points.earned += result.earned;
  }
  return points;
}

Json pictures_json(const world::Journey &journey) {
  Json pictures = Json::array();
  for (const world::Mark &mark : journey.marks) {
    if (mark.kind == world::MarkKind::Picture) {
      Json picture = pose_json(mark.pose);
      picture["time"] = rounded(mark.time);
      pictures.push_back(std::move(picture));
    }
  }
  return pictures;
}

Json commands_json(const CommandCounts &counts) {
  Json commands = Json::object();
  // The family's number is also its index in counts, and the ordered JSON type keeps the families
  // in that order.
  for (std::size_t family = 0; family < kCommandFamilies; ++family) {
    commands[family_name(static_cast<CommandFamily>(family))] = counts[family];
  }
  return commands;
}

// The program started for robot, or else the one that drives them all; none without.
const ProgramOutcome *program_of(const RunOutcome &outcome, world::RobotIndex robot) {
  const ProgramOutcome *found = nullptr;
  for (const ProgramOutcome &program : outcome.programs) {
    // A program of the robot's own replaces a shared one found earlier, and a shared one is taken
    // just while nothing is found. So both [shared, own] and [own, shared] give own, and a robot
    // without its own gets the first shared program.
    if (program.robot == robot || (!program.robot && found == nullptr)) {
      found = &program;
    }
  }
  return found;
}

Json program_status(const RunOutcome &outcome, world::RobotIndex robot) {
  const ProgramOutcome *found = program_of(outcome, robot);
  // Null both when no program drives the robot and when its program did not end.
  return found != nullptr && found->status ? Json(*found->status) : Json(nullptr);
}

// "SIGSEGV" for the signal that ended the program, apart from its status, so that exit(-1)
// (status 255) is not taken for a crash.
Json signal_json(const std::optional<int> &signal) {
  if (!signal) {
    return nullptr;
  }
  // The library gives the name without its prefix, "SEGV" for SIGSEGV, and null for a number it
  // has no name for; the number itself is then reported.
  const char *name = sigabbrev_np(*signal);
  return name != nullptr ? Json(std::string("SIG") + name) : Json(*signal);
}

}  // namespace

// The outer index is the robot's. The results point into the goals of the world's arena, so they
// must not be used after the world is gone.
std::vector<std::vector<GoalResult>> judge_all(const world::World &world) {
  std::vector<std::vector<GoalResult>> all;
  all.reserve(world.robot_count());
  for (world::RobotIndex robot = 0; robot < world.robot_count(); ++robot) {
    all.push_back(
        judge(world, world.arena().goals, world.arena().robots[robot].name, world.journey(robot)));
  }
  return all;
}

// Judges all robots anew on each call. A world without goals gives true, as there is nothing to
// miss.
bool all_goals_met(const world::World &world) {
  for (const auto &results : judge_all(world)) {
    for (const GoalResult &result : results) {
      if (!result.met) {
        return false;
      }
    }
  }
  return true;
}

double cells_visited(const world::Arena &arena, const world::Journey &journey) {
  // A part of a cell counts as a column: 2.45 m gives 25. The small subtraction absorbs rounding,
  // as a width of 0.30000000000000004 divides to 3.0000000000000004 and would otherwise gain a
  // fourth column. At least one column and row remain, so the share below does not divide by zero.
  const int columns = std::max(1, static_cast<int>(std::ceil(arena.width / kCellSize - 1e-9)));
  const int rows = std::max(1, static_cast<int>(std::ceil(arena.depth / kCellSize - 1e-9)));
  std::set<std::pair<int, int>> visited;
  const auto visit = [&](world::Vec point) {
    // A point on the far edge would fall outside the grid: in an arena 2.5 m wide, x = 2.5 gives
    // index 25, which is brought back to 24. The set counts a cell once however often it is
    // entered.
    visited.insert({std::clamp(static_cast<int>(point.x / kCellSize), 0, columns - 1),
                    std::clamp(static_cast<int>(point.y / kCellSize), 0, rows - 1)});
  };
  for (const world::PathPoint &point : journey.path) {
    visit(point.pose.position());
  }
  visit(journey.pose.position());
  // 40 different cells in a grid of 25 by 20 give 0.08. Converting columns first makes the product
  // a floating-point one, which cannot overflow an int.
  return static_cast<double>(visited.size()) / (static_cast<double>(columns) * rows);
}

Json robot_report(const world::World &world, world::RobotIndex robot,
                  const CommandCounts &commands) {
  const world::Journey journey = world.journey(robot);
  const std::string &name = world.arena().robots.at(robot).name;
  Json final_pose = pose_json(journey.pose);
  final_pose["stalled"] = journey.stalled;
  Json goals = Json::array();
  // Judged once, so the goals listed and the sums of points come from the same results.
  const std::vector<GoalResult> results = judge(world, world.arena().goals, name, journey);
  for (const GoalResult &result : results) {
    goals.push_back(goal_json(result));
  }
  const Points points = points_of(results);
  // program_status, program_signal and time_up are placeholders that run_report() overwrites. They
  // are entered here because the ordered JSON type keeps keys in the order they were added, and a
  // later assignment leaves them in place.
  return {{"name", name},
          {"program_status", nullptr},
          {"program_signal", nullptr},
          {"connected", journey.runs.empty() ? Json(nullptr) : Json(rounded(journey.runs[0].time))},
          {"time_up", false},
          {"distance", rounded(journey.tally.distance)},
          {"moving_time", rounded(journey.tally.moving)},
          {"stalls", journey.tally.stalls},
          {"stall_time", rounded(journey.tally.stalled)},
          {"pictures", pictures_json(journey)},
          {"commands", commands_json(commands)},
          {"final_pose", final_pose},
          {"cells_visited", rounded(cells_visited(world.arena(), journey))},
          {"line_time", rounded(journey.tally.over_line)},
          {"goals", goals},
          {"points", points.possible},
          {"earned", points.earned}};
}

Json run_report(const world::World &world, const RunOutcome &outcome) {
  Json programs = Json::array();
  for (const ProgramOutcome &program : outcome.programs) {
    programs.push_back({{"command", program.command},
                        {"robot", program.robot ? Json(world.arena().robots.at(*program.robot).name)
                                                : Json(nullptr)},
                        {"status", program.status ? Json(*program.status) : Json(nullptr)},
                        {"signal", signal_json(program.signal)}});
  }
  Json robots = Json::array();
  Points points;
  for (world::RobotIndex robot = 0; robot < world.robot_count(); ++robot) {
    // Command counts may be given for fewer robots than the world has; the others get default
    // counts instead of a read past the end.
    Json entry = robot_report(
        world, robot, robot < outcome.commands.size() ? outcome.commands[robot] : CommandCounts{});
    entry["program_status"] = program_status(outcome, robot);
    const ProgramOutcome *program = program_of(outcome, robot);
    entry["program_signal"] = signal_json(program != nullptr ? program->signal : std::nullopt);
    entry["time_up"] = outcome.time_up;
    // These two fields are stored unrounded, so adding them up again loses nothing to rounding.
    points.possible += entry["points"].get<double>();
    points.earned += entry["earned"].get<double>();
    robots.push_back(std::move(entry));
  }
  Json report = {{"format", kReportFormat},
                 {"world", outcome.world},
                 {"seconds", rounded(world.time())},
                 {"clock", outcome.world_clock ? "world" : "real"},
                 {"wall_seconds", rounded(outcome.wall_seconds)},
                 {"time_up", outcome.time_up},
                 {"status", outcome.status},
                 {"goals_met", all_goals_met(world)},
                 {"programs", programs},
                 {"robots", robots}};
  // The totals are added to the finished object, which puts them last in the document.
  report["points"] = points.possible;
  report["earned"] = points.earned;
  return report;
}

ReportFile::ReportFile(const std::string &path) : path_(path) {
  // With "-" no file is made, and the empty file_ later sends write() to standard output.
  if (path != "-") {
    file_.emplace(path, "--report");
  }
}

bool ReportFile::write(const Json &report) {
  const std::string text = report.dump(2) + "\n";
  // Sends out what was printed earlier before the report goes to the same stream or to its file.
  std::fflush(stdout);
  std::FILE *stream = file_ ? file_->stream() : stdout;
  bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  // The file is committed just when the whole text was accepted; otherwise it stays off the path
  // and is removed with this object. commit() closes the stream, so a report to a file can be
  // written once. On standard output the flush brings out errors that buffering would hide.
  written = written && (file_ ? file_->commit() : std::fflush(stdout) == 0);
  if (!written) {
    std::fprintf(stderr, "quomc-sim: cannot write the report %s: %s\n", path_.c_str(),
                 std::strerror(errno));
  }
  return written;
}

}  // namespace sim::grading
