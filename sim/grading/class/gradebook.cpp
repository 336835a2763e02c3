/*
 * Turns a graded plan's run folders into points and statuses, and those into CSV text. collect
 * must come first: it reads the JSON files each run left, gives every run one status and a point
 * count, and then builds a row per student from those outcomes. The two CSV functions only format
 * what collect stored and touch no files. Outcomes and rows hold pointers into the plan, so the
 * plan must outlive the gradebook and its vectors must not be resized in between.
 */
#include "grading/class/gradebook.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "grading/class/class_runs.h"
#include "grading/class/one_run.h"

namespace sim::grade {
namespace {

// A file that cannot be read and one that is not valid JSON both come back as nullopt, so one
// damaged run folder does not end the whole grading.
std::optional<nlohmann::json> read_json(const std::string &path) {
  try {
    return nlohmann::json::parse(read_file(path));
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

const char *limit_status(const std::string &limit) {
  if (limit == "wall limit") {
    return "ran out of wall time";
  }
  if (limit == "output limit") {
    return "printed too much";
  }
  // The process limit is what remains: a "stopped" run writes no result file, so that word does
  // not reach this function.
  return "too many processes";
}

// The status of the robots' programs in the report: the first that did not end well.
std::string program_status(const nlohmann::json &report) {
  for (const nlohmann::json &program : report.value("programs", nlohmann::json::array())) {
    if (program.contains("signal") && program["signal"].is_string()) {
      return "crashed";
    }
    if (!program.contains("status") || !program["status"].is_number()) {
      // A program with no numeric status is passed over, so it cannot hide a later one that
      // failed.
      continue;
    }
    const int status = program["status"].get<int>();
    // A shell reports a child killed by signal N as 128 + N, so 139 is signal 11. This applies
    // only where the report has no "signal" key; with a null "signal" the same 139 reads "failed
    // (status 139)".
    if (status >= 128 && !program.contains("signal")) {
      return "crashed";
    }
    if (status == 127) {
      return "could not start";
    }
    if (status != 0) {
      return "failed (status " + std::to_string(status) + ")";
    }
  }
  return "ok";
}

// The order of the tests decides which cause is shown. A submission problem comes first because
// collect reads no files for it, and a passed limit comes before the report because a sim that was
// ended may have left none. The programs' own statuses count only when nothing above them applies.
std::string status_of(const Submission &submission, const nlohmann::json &result,
                      const std::optional<nlohmann::json> &report) {
  if (!submission.problem.empty()) {
    return submission.problem == "did not build" ? "did not build" : "no program";
  }
  if (result.is_null()) {
    return "not run";
  }
  // do_one_run writes "limit" into each result, null when no limit was passed, so the key is there
  // to be read from a const object.
  if (result["limit"].is_string()) {
    return limit_status(result["limit"].get<std::string>());
  }
  if (!report) {
    return "no report";
  }
  if (report->value("time_up", false)) {
    return "ran out of time";
  }
  return program_status(*report);
}

// Quotes a field only when it holds a comma, a quote or a newline, and doubles the quotes inside:
// a"b becomes "a""b".
std::string csv_field(const std::string &text) {
  if (text.find_first_of(",\"\n") == std::string::npos) {
    return text;
  }
  std::string quoted = "\"";
  for (const char c : text) {
    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  }
  return quoted + "\"";
}

// Gathers one student's outcomes by exercise, so marks has one entry for each exercise in the
// plan's order, which the columns of gradebook_csv depend on. The runs of an exercise are
// averaged: points 2, 1 and 0 give mean 1 and minimum 0, and the total grows by 1. An exercise
// without runs keeps 0 for both.
StudentRow row_for(const ClassPlan &plan, const Gradebook &book, std::size_t student) {
  StudentRow row;
  row.submission = &plan.submissions[student];
  std::vector<std::string> statuses;
  for (std::size_t e = 0; e < plan.exercises.size(); ++e) {
    std::vector<double> points;
    for (const RunOutcome &outcome : book.runs) {
      if (outcome.run->submission == student && outcome.run->exercise == e) {
        points.push_back(outcome.points);
        // Each status is kept once, in the order first met, however many runs share it.
        if (outcome.status != "ok" &&
            std::find(statuses.begin(), statuses.end(), outcome.status) == statuses.end()) {
          statuses.push_back(outcome.status);
        }
      }
    }
    ExerciseMark mark;
    if (!points.empty()) {
      double sum = 0;
      for (const double p : points) {
        sum += p;
      }
      mark.mean = sum / static_cast<double>(points.size());
      mark.minimum = *std::min_element(points.begin(), points.end());
    }
    row.total += mark.mean;
    row.marks.push_back(mark);
  }
  // Covers a student with a problem for whom the plan holds no runs; otherwise the runs have
  // already brought the same words.
  if (!row.submission->problem.empty() && statuses.empty()) {
    statuses.emplace_back(row.submission->problem == "did not build" ? "did not build"
                                                                     : "no program");
  }
  row.status = "ok";
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    row.status = i == 0 ? statuses[i] : row.status + "; " + statuses[i];
  }
  return row;
}

}  // namespace

// A numeric "earned" is taken as the whole sum and the goals are not looked at. Without it each
// goal adds its "points_earned" if that is a number, and otherwise its full goal_points when met,
// so a goal is not counted twice.
double report_points(const nlohmann::json &report) {
  if (report.contains("earned") && report["earned"].is_number()) {
    return report["earned"].get<double>();
  }
  double points = 0;
  for (const nlohmann::json &robot : report.value("robots", nlohmann::json::array())) {
    for (const nlohmann::json &goal : robot.value("goals", nlohmann::json::array())) {
      if (goal.contains("points_earned") && goal["points_earned"].is_number()) {
        points += goal["points_earned"].get<double>();
      } else if (goal.value("met", false)) {
        points += goal_points(goal);
      }
    }
  }
  return points;
}

Gradebook collect(const ClassPlan &plan) {
  Gradebook book;
  for (const Run &run : plan.runs) {
    RunOutcome outcome;
    outcome.run = &run;
    const Submission &submission = plan.submissions[run.submission];
    // An explicit null marks a run without a readable result, which status_of turns into "not
    // run".
    outcome.result = nlohmann::json(nullptr);
    // The folder of a submission with a problem may hold files from an earlier grading, so they
    // are not read.
    if (submission.problem.empty()) {
      if (auto result = read_json(run.folder + "/" + kResultFile)) {
        outcome.result = *result;
      }
      outcome.report = read_json(run.folder + "/report.json");
    }
    outcome.status = status_of(submission, outcome.result, outcome.report);
    // Points come from the report alone, whatever the status: a run that ran out of time keeps
    // what it earned until then.
    outcome.points = outcome.report ? report_points(*outcome.report) : 0;
    book.runs.push_back(std::move(outcome));
  }
  // The rows come after the loop above because row_for searches all of book.runs.
  for (std::size_t s = 0; s < plan.submissions.size(); ++s) {
    book.rows.push_back(row_for(plan, book, s));
  }
  return book;
}

std::string points_text(double points) {
  char text[32];
  // Three decimals are always printed, so the trimming below stops at the point and cannot eat the
  // zeros of a whole number: 100 goes "100.000", "100.", "100".
  std::snprintf(text, sizeof text, "%.3f", std::round(points * 1000) / 1000);
  std::string shown = text;
  while (shown.back() == '0') {
    shown.pop_back();
  }
  if (shown.back() == '.') {
    shown.pop_back();
  }
  // A tiny negative such as -0.0001 rounds to minus zero and would show its sign.
  return shown == "-0" ? "0" : shown;
}

namespace {

// Fields joined by commas, ended by a newline.
void add_row(std::string &csv, const std::vector<std::string> &fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) {
      csv += ',';
    }
    csv += fields[i];
  }
  csv += '\n';
}

}  // namespace

std::string gradebook_csv(const ClassPlan &plan, const Gradebook &book) {
  std::string csv;
  std::vector<std::string> heading{"student"};
  // Two columns for each exercise, in the same order as the two fields pushed for each mark below.
  for (const Exercise &exercise : plan.exercises) {
    heading.push_back(csv_field(exercise.name + " mean"));
    heading.push_back(csv_field(exercise.name + " min"));
  }
  heading.insert(heading.end(), {"total", "status"});
  add_row(csv, heading);
  for (const StudentRow &row : book.rows) {
    std::vector<std::string> fields{csv_field(row.submission->student)};
    for (const ExerciseMark &mark : row.marks) {
      fields.push_back(points_text(mark.mean));
      fields.push_back(points_text(mark.minimum));
    }
    fields.push_back(points_text(row.total));
    fields.push_back(csv_field(row.status));
    add_row(csv, fields);
  }
  return csv;
}

// Writes a line for each planned run, also for those that did not run. Values that come from a
// missing report or result stay empty, so they can be told from a measured 0; points are 0 in that
// case.
std::string runs_csv(const ClassPlan &plan, const Gradebook &book) {
  std::string csv =
      "student,exercise,seed,status,points,max_points,world_seconds,wall_seconds,program_status,"
      "output_bytes\n";
  for (const RunOutcome &outcome : book.runs) {
    const Run &run = *outcome.run;
    const Exercise &exercise = plan.exercises[run.exercise];
    std::string program_status;
    std::string world_seconds;
    if (outcome.report) {
      world_seconds = points_text(outcome.report->value("seconds", 0.0));
      const auto &programs = (*outcome.report)["programs"];
      // Only the first program's raw status is listed; the status column has already weighed all
      // of them.
      if (programs.is_array() && !programs.empty() && programs[0]["status"].is_number()) {
        program_status = std::to_string(programs[0]["status"].get<int>());
      }
    }
    const bool ran = outcome.result.is_object();
    const std::vector<std::string> fields{
        csv_field(plan.submissions[run.submission].student),
        csv_field(exercise.name),
        std::to_string(run.seed),
        csv_field(outcome.status),
        points_text(outcome.points),
        points_text(exercise.points),
        world_seconds,
        ran ? points_text(outcome.result.value("wall_seconds", 0.0)) : std::string(),
        program_status,
        ran ? std::to_string(outcome.result.value("output_bytes", 0L)) : std::string()};
    add_row(csv, fields);
  }
  return csv;
}

}  // namespace sim::grade
