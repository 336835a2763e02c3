/*
 * Turns a finished grading into static HTML: an index of the whole class and one page per student.
 * write_pages drives it all, taking marks and run outcomes from the Gradebook and names, folders
 * and exercises from the ClassPlan. Pictures, tracks, world files and logs are read from disk
 * while the pages are built, so the runs must have ended by then. A trace picture is linked by
 * relative path, while track rows and goals are written into the page as data for the replay
 * script. Text from students or files passes through html_escaped on its way into markup, and
 * paths through url_path on their way into links.
 */
#include "grading/class/class_pages.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "grading/class/one_run.h"
#include "observers/top_view.h"
#include "world/world_file.h"

namespace sim::grade {
namespace fs = std::filesystem;
namespace {

// page_start puts this into the head of both kinds of page. The class names must match those the
// page builders write: trouble for a gradebook row whose status is not ok, met and missed for
// goals.
constexpr char kStyle[] = R"(<style>
body { font-family: sans-serif; margin: 1.5em; color: #222; }
table { border-collapse: collapse; margin: 1em 0; }
th, td { border: 1px solid #bbb; padding: 0.25em 0.6em; text-align: left; }
td.number { text-align: right; }
tr.trouble td.status { color: #b00; font-weight: bold; }
.sheet { display: flex; flex-wrap: wrap; gap: 0.8em; }
.sheet figure { margin: 0; width: 220px; }
.sheet img { width: 220px; border: 1px solid #bbb; }
.run { border-top: 2px solid #888; margin-top: 1.5em; padding-top: 0.5em; }
.pictures { display: flex; flex-wrap: wrap; gap: 1em; align-items: flex-start; }
.pictures img, .pictures canvas { max-width: 560px; border: 1px solid #bbb; }
pre { background: #f4f4f4; padding: 0.5em; max-height: 24em; overflow: auto; }
.met { color: #070; } .missed { color: #b00; }
</style>
)";

// The replay: the trace as the floor, the robots moving over it by their track.
constexpr char kReplayScript[] = R"(<script>
function replay(canvas, floorImage, rows, place, goals) {
  const context = canvas.getContext('2d');
  const slider = canvas.parentNode.querySelector('input');
  const end = rows.length ? rows[rows.length - 1][0] : 0;
  slider.max = end;
  function at(x, y) {
    return [place.margin + x * place.scale, place.margin + (place.depth - y) * place.scale];
  }
  function drawGoals() {
    context.font = '14px sans-serif'; context.lineWidth = 3;
    for (const goal of goals) {
      const colour = goal.met ? '0, 150, 0' : '200, 0, 0';
      context.strokeStyle = 'rgb(' + colour + ')';
      context.fillStyle = 'rgba(' + colour + ', 0.25)';
      const [x, y] = at(goal.x, goal.y);
      context.beginPath();
      if (goal.width) {
        const w = goal.width * place.scale, h = goal.depth * place.scale;
        context.rect(x - w / 2, y - h / 2, w, h);
      } else {
        context.arc(x, y, goal.radius ? goal.radius * place.scale : 8, 0, 2 * Math.PI);
      }
      context.fill(); context.stroke();
      context.fillStyle = 'rgb(' + colour + ')';
      context.fillText(goal.name, x + 4, y - 4);
    }
  }
  function draw(time) {
    context.drawImage(floorImage, 0, 0);
    drawGoals();
    const latest = {};
    for (const row of rows) { if (row[0] <= time) latest[row[1]] = row; }
    for (const name in latest) {
      const [t, robot, x, y, heading] = latest[name];
      const px = place.margin + x * place.scale, py = place.margin + (place.depth - y) * place.scale;
      const radians = heading * Math.PI / 180, r = 0.095 * place.scale;
      context.fillStyle = 'rgba(255, 140, 0, 0.85)';
      context.beginPath(); context.arc(px, py, r, 0, 2 * Math.PI); context.fill();
      context.strokeStyle = '#000'; context.lineWidth = 3;
      context.beginPath(); context.moveTo(px, py);
      context.lineTo(px + r * Math.cos(radians), py - r * Math.sin(radians)); context.stroke();
    }
    canvas.dataset.time = time;
  }
  function start() {
    canvas.width = floorImage.naturalWidth; canvas.height = floorImage.naturalHeight;
    draw(end);
    slider.value = end;
    slider.oninput = () => draw(Number(slider.value));
    canvas.parentNode.querySelector('button').onclick = () => {
      const began = performance.now();
      function step(now) {
        const time = Math.min(end, (now - began) / 1000 * 4);
        slider.value = time; draw(time);
        if (time < end) requestAnimationFrame(step);
      }
      requestAnimationFrame(step);
    };
    canvas.dataset.ready = 'yes';
  }
  if (floorImage.complete && floorImage.naturalWidth) start(); else floorImage.onload = start;
}
</script>
)";

// JSON inside a script element: no "</" can end the element early.
std::string script_safe(std::string json) {
  // In a JSON string \/ is just another spelling of /, so the data keeps its meaning: "</p>"
  // becomes "<\/p>" and still reads as "</p>". The search resumes at the replaced spot, which no
  // longer matches, so the loop moves on.
  for (std::size_t at = json.find("</"); at != std::string::npos; at = json.find("</", at)) {
    json.replace(at, 2, "<\\/");
  }
  return json;
}

// Leaves body and html open; index_page and student_page each write the closing tags at their end.
std::string page_start(const std::string &title) {
  return "<!DOCTYPE html>\n<html lang='en'>\n<head>\n<meta charset='utf-8'>\n<title>" +
         html_escaped(title) + "</title>\n" + kStyle + "</head>\n<body>\n";
}

// The error_code overload doesn't throw, so a path that cannot be examined counts as absent and
// its part of the page is left out.
bool exists(const std::string &path) {
  std::error_code error;
  return fs::exists(path, error);
}

// A run's folder relative to OUT: runs/STUDENT/EXERCISE/SEED
std::string relative_folder(const ClassPlan &plan, const Run &run) {
  return fs::relative(run.folder, plan.out).string();
}

// Percent-encodes a path byte by byte for use in href and src. Slashes stay, so folders remain
// folders: "runs/a b" becomes "runs/a%20b", and a UTF-8 letter of two bytes becomes two escapes.
std::string url_path(const std::string &path) {
  std::string encoded;
  // As unsigned char, a byte above 127 is a valid argument for isalnum and prints as exactly two
  // hex digits; hex_digits then holds the percent sign, two digits and the null.
  for (const unsigned char c : path) {
    if (std::isalnum(c) != 0 ||
        std::string_view("/-_.~").find(static_cast<char>(c)) != std::string_view::npos) {
      encoded += static_cast<char>(c);
    } else {
      char hex_digits[4];
      std::snprintf(hex_digits, sizeof hex_digits, "%%%02X", c);
      encoded += hex_digits;
    }
  }
  return encoded;
}

// Relative to the output folder and not yet encoded. write_pages uses it as a file name, while
// index_page passes it through url_path to make the link, so both must come from here.
std::string student_page_name(const Submission &submission) {
  return "students/" + submission.student + ".html";
}

// Each exercise's points as a row of dots along 0 to the most, one per student.
std::string spread_svg(const ClassPlan &plan, const Gradebook &book, std::size_t exercise) {
  constexpr int kWidth = 360, kHeight = 60, kLeft = 20;
  // At least 1, so that an exercise worth 0 points doesn't divide by zero below.
  const double most = std::max(plan.exercises[exercise].points, 1.0);
  std::ostringstream svg;
  svg << "<svg class='spread' width='" << kWidth + 40 << "' height='" << kHeight
      << "' xmlns='http://www.w3.org/2000/svg'>"
      << "<line x1='" << kLeft << "' y1='40' x2='" << kLeft + kWidth << "' y2='40' stroke='#888'/>"
      << "<text x='" << kLeft << "' y='56' font-size='11'>0</text>"
      << "<text x='" << kLeft + kWidth - 10 << "' y='56' font-size='11'>" << points_text(most)
      << "</text>";
  // One counter for each pixel column from 0 to 360: how many dots already stand there.
  std::vector<int> stacked(kWidth + 1, 0);
  for (const StudentRow &row : book.rows) {
    // A mean of 7.5 out of 10 gives 7.5 / 10 * 360 = 270, drawn at 290 after the left margin of
    // 20. The first dot in a column sits at height 34, the next at 26, then 18, so equal marks
    // pile up instead of hiding each other. Only dots that round to the same column are stacked.
    const int x = static_cast<int>(std::lround(row.marks[exercise].mean / most * kWidth));
    const int height = stacked[std::clamp(x, 0, kWidth)]++;
    svg << "<circle cx='" << kLeft + x << "' cy='" << 34 - height * 8
        << "' r='4' fill='#2a6ebb'><title>" << html_escaped(row.submission->student) << ": "
        << points_text(row.marks[exercise].mean) << "</title></circle>";
  }
  svg << "</svg>";
  return svg.str();
}

// Builds the page in three parts: the gradebook table, a spread of points per exercise, and a
// sheet of traces per exercise. The heading row writes two columns per exercise, mean and minimum,
// so each student's marks must be in the order of plan.exercises.
std::string index_page(const ClassPlan &plan, const Gradebook &book) {
  std::ostringstream html;
  html << page_start("The class")
       << "<h1>The class</h1>\n<table id='gradebook'>\n<tr><th>student</th>";
  for (const Exercise &exercise : plan.exercises) {
    html << "<th>" << html_escaped(exercise.name) << " (of " << points_text(exercise.points)
         << ")</th><th>min</th>";
  }
  html << "<th>total</th><th>status</th></tr>\n";
  for (const StudentRow &row : book.rows) {
    html << "<tr" << (row.status == "ok" ? "" : " class='trouble'") << "><td><a href='"
         << url_path(student_page_name(*row.submission)) << "'>"
         << html_escaped(row.submission->student) << "</a></td>";
    for (const ExerciseMark &mark : row.marks) {
      html << "<td class='number'>" << points_text(mark.mean) << "</td><td class='number'>"
           << points_text(mark.minimum) << "</td>";
    }
    html << "<td class='number'>" << points_text(row.total) << "</td><td class='status'>"
         << html_escaped(row.status) << "</td></tr>\n";
  }
  html << "</table>\n<h2>Each exercise's spread of points</h2>\n";
  for (std::size_t e = 0; e < plan.exercises.size(); ++e) {
    html << "<h3>" << html_escaped(plan.exercises[e].name) << "</h3>\n"
         << spread_svg(plan, book, e) << "\n";
  }
  html << "<h2>The students' traces</h2>\n";
  for (std::size_t e = 0; e < plan.exercises.size(); ++e) {
    html << "<h3>" << html_escaped(plan.exercises[e].name) << "</h3>\n<div class='sheet'>\n";
    for (const RunOutcome &outcome : book.runs) {
      const Run &run = *outcome.run;
      // One seed, that of the first run in the book, stands for all, so the sheet shows each
      // student under the same conditions and once per exercise. front() is reached only inside
      // the loop over runs, hence never on an empty book.
      if (run.exercise != e || run.seed != book.runs.front().run->seed) {
        continue;
      }
      const Submission &submission = plan.submissions[run.submission];
      html << "<figure><a href='" << url_path(student_page_name(submission)) << "'>";
      // Without a trace the figure still appears, with its caption of points and status, so a
      // failed run stays visible on the sheet.
      if (exists(run.folder + "/trace.png")) {
        html << "<img src='" << url_path(relative_folder(plan, run) + "/trace.png")
             << "' alt='the trace of " << html_escaped(submission.student) << "'>";
      }
      html << "</a><figcaption>" << html_escaped(submission.student) << ": "
           << points_text(outcome.points) << " (" << html_escaped(outcome.status)
           << ")</figcaption></figure>\n";
    }
    html << "</div>\n";
  }
  html << "</body>\n</html>\n";
  return html.str();
}

// A value that isn't a number, such as null, reads as "never".
std::string seconds_text(const nlohmann::json &value) {
  return value.is_number() ? points_text(value.get<double>()) + " s" : "never";
}

// Fields are read with value() and a default, so a report that lacks some still yields a
// paragraph: no "robots" gives an empty list, no "distance" gives 0. A field that is present must
// have the expected type, since value() throws on a mismatch.
std::string report_in_words(const nlohmann::json &report) {
  std::ostringstream words;
  words << "<p>The run took " << points_text(report.value("seconds", 0.0)) << " s"
        << (report.value("time_up", false) ? ", and ran out of time" : "") << ".</p>\n<ul>\n";
  for (const nlohmann::json &robot : report.value("robots", nlohmann::json::array())) {
    words << "<li>" << html_escaped(robot.value("name", "")) << ": drove "
          << points_text(robot.value("distance", 0.0)) << " m, stalled " << robot.value("stalls", 0)
          << " times, took " << robot.value("pictures", nlohmann::json::array()).size()
          << " pictures.<ul>\n";
    for (const nlohmann::json &goal : robot.value("goals", nlohmann::json::array())) {
      const bool met = goal.value("met", false);
      // The time is looked up only for a goal that was met. The report is const, and operator[] on
      // a const object requires the key to exist.
      words << "<li class='" << (met ? "met" : "missed") << "'>" << (met ? "met: " : "missed: ")
            << html_escaped(goal.value("name", "")) << " (" << html_escaped(goal.value("kind", ""))
            << (met ? ", at " + seconds_text(goal["time"]) : std::string()) << ")</li>\n";
    }
    words << "</ul></li>\n";
  }
  words << "</ul>\n";
  return words.str();
}

// [[time, robot, x, y, heading], ...] from the track's rows.
std::string track_rows(const std::string &track_file) {
  // A missing track file is treated as empty text, so the result is "[]" and the replay shows the
  // floor and goals with no robots.
  std::string rows = "[";
  std::istringstream in(exists(track_file) ? read_file(track_file) : "");
  std::string line;
  std::getline(in, line);  // the heading
  bool first = true;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream row(line);
    for (std::string field; std::getline(row, field, ',');) {
      fields.push_back(field);
    }
    // A row with fewer than five fields, such as a blank or cut-off line, is dropped, because the
    // script unpacks five values from each.
    if (fields.size() < 5) {
      continue;
    }
    // The row 0.5,r1,1,2,90 becomes [0.5,"r1",1,2,90]. Only the name is quoted; the other four are
    // copied as text and have to be number literals. The file's order is kept and matters: the
    // script takes the last row's time as the end and lets later rows of a robot replace earlier
    // ones.
    rows += (first ? "[" : ",[") + fields[0] + "," + nlohmann::json(fields[1]).dump() + "," +
            fields[2] + "," + fields[3] + "," + fields[4] + "]";
    first = false;
  }
  return rows + "]";
}

// Whether the report says the goal of that name was met, by any robot.
bool goal_met(const std::optional<nlohmann::json> &report, const std::string &name) {
  // A run without a report has met nothing, so its goals are drawn as missed.
  if (!report) {
    return false;
  }
  for (const nlohmann::json &robot : report->value("robots", nlohmann::json::array())) {
    for (const nlohmann::json &goal : robot.value("goals", nlohmann::json::array())) {
      if (goal.value("name", "") == name && goal.value("met", false)) {
        return true;
      }
    }
  }
  return false;
}

// The goals that have a place in the arena (a region or a point), for the replay to draw:
// [{name, met, x, y, width, depth | radius}].
nlohmann::json placed_goals(const Exercise &exercise, const std::optional<nlohmann::json> &report) {
  // The places come from the exercise's world file and the outcome from the run's report; the
  // goal's name is the link between the two. Goals sharing a name therefore share one result.
  nlohmann::json placed = nlohmann::json::array();
  const nlohmann::json world = nlohmann::json::parse(read_file(exercise.world_file));
  for (const nlohmann::json &goal : world.value("goals", nlohmann::json::array())) {
    // A goal's place is found by shape, not by a fixed key: whichever member is an object with
    // both x and y. Goals without such a member are left out.
    for (const auto &[key, value] : goal.items()) {
      if (!value.is_object() || !value.contains("x") || !value.contains("y")) {
        continue;
      }
      // A goal without a name goes by the key of its place, and the same fallback is used to look
      // it up in the report.
      nlohmann::json shape{{"name", goal.value("name", key)},
                           {"met", goal_met(report, goal.value("name", key))},
                           {"x", value["x"]},
                           {"y", value["y"]}};
      // Only the sizes present are copied, since the script chooses the figure by them: a
      // rectangle centred on x, y when there is a width, else a circle of the given radius, or of
      // 8 pixels when there is none.
      for (const char *size : {"width", "depth", "radius"}) {
        if (value.contains(size)) {
          shape[size] = value[size];
        }
      }
      placed.push_back(shape);
    }
  }
  return placed;
}

// Writes one run: heading, trace with replay, report in words, then the program's output. Each
// part depends on its own file or report being there, so a run that broke off early still gets a
// section with what it left. index must differ between the sections of a page, as the element ids
// are made from it.
std::string run_section(const ClassPlan &plan, const RunOutcome &outcome, std::size_t index) {
  const Run &run = *outcome.run;
  const Exercise &exercise = plan.exercises[run.exercise];
  std::ostringstream html;
  html << "<section class='run' id='" << html_escaped(exercise.name) << "-" << run.seed
       << "'>\n<h2>" << html_escaped(exercise.name) << ", seed " << run.seed << ": "
       << points_text(outcome.points) << " of " << points_text(exercise.points) << " points ("
       << html_escaped(outcome.status) << ")</h2>\n";
  // Student pages lie one folder below the output folder, so links to a run must first climb out
  // of it. The exists and read_file calls use run.folder itself.
  const std::string folder = "../" + relative_folder(plan, run);
  if (exists(run.folder + "/trace.png")) {
    // The script needs the same margin, scale and depth that the trace was drawn with, or robots
    // and goals land beside their marks. For example, margin 20, scale 100 and depth 2 put the
    // point (1, 1.5) at pixel 20 + 100 = 120 across and 20 + 0.5 * 100 = 70 down; depth is there
    // because y grows upwards in the arena and downwards in the picture.
    const world::Arena arena = world::load_world_file(exercise.world_file);
    const nlohmann::json place{
        {"margin", kMargin}, {"scale", pixels_per_metre(arena)}, {"depth", arena.depth}};
    // The order and nesting matter to replay(): it runs as soon as it is parsed, so the image and
    // canvas must come before it, and it finds the button and slider through the canvas's parent
    // element. The image serves twice, as the still trace and as the floor the replay draws on.
    html << "<div class='pictures'>\n<img id='trace-" << index << "' src='"
         << url_path(folder + "/trace.png") << "' alt='the trace, with the goals'>\n"
         << "<div class='replay'><canvas id='replay-" << index << "'></canvas><br>"
         << "<button>replay</button> <input type='range' min='0' step='0.1'></div>\n"
         << "<script>replay(document.getElementById('replay-" << index
         << "'), document.getElementById('trace-" << index << "'), "
         << track_rows(run.folder + "/track.csv") << ", " << place.dump() << ", "
         << script_safe(placed_goals(exercise, outcome.report).dump()) << ");</script>\n</div>\n";
  }
  if (outcome.report) {
    html << report_in_words(*outcome.report);
  }
  const std::string output = run.folder + "/" + kOutputFile;
  if (exists(output)) {
    html << "<h3>Output</h3>\n<pre class='output'>" << html_escaped(read_file(output))
         << "</pre>\n";
  }
  html << "</section>\n";
  return html.str();
}

// student is the submission's index in plan.submissions, which is what run.submission is compared
// with to pick this student's runs out of the whole book.
std::string student_page(const ClassPlan &plan, const Gradebook &book, const StudentRow &row,
                         std::size_t student) {
  const Submission &submission = *row.submission;
  std::ostringstream html;
  html << page_start(submission.student) << kReplayScript << "<p><a href='../index.html'>"
       << "The class</a></p>\n<h1>" << html_escaped(submission.student) << "</h1>\n<p>Total "
       << points_text(row.total) << " points; " << html_escaped(row.status) << ".</p>\n";
  const std::string build_log = plan.out + "/builds/" + submission.student + "/build.log";
  // The compiler's log is shown only for exactly this problem text and when the log exists; any
  // other problem, or a missing log, falls through to the plain message.
  if (submission.problem == "did not build" && exists(build_log)) {
    html << "<h2>It did not build</h2>\n<pre class='build'>" << html_escaped(read_file(build_log))
         << "</pre>\n";
  } else if (!submission.problem.empty()) {
    html << "<h2>Nothing to run</h2>\n<p>" << html_escaped(submission.problem) << "</p>\n";
  }
  std::size_t index = 0;
  for (const RunOutcome &outcome : book.runs) {
    // A submission with a problem gets no run sections even if the book holds outcomes for it.
    // index advances only for sections written, so ids run 0, 1, 2 within the page.
    if (outcome.run->submission == student && submission.problem.empty()) {
      html << run_section(plan, outcome, index++);
    }
  }
  html << "</body>\n</html>\n";
  return html.str();
}

}  // namespace

// Both kinds of quote are replaced because the pages put values inside single-quoted attributes.
// Working through the input once, character by character, means the ampersands it adds are not
// escaped again.
std::string html_escaped(const std::string &text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '&':
        escaped += "&amp;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// The students folder is made first, and the output folder with it if needed, since every page is
// written into one of them. The row number s is also passed on as the submission index, so
// book.rows must be in the order of plan.submissions.
void write_pages(const ClassPlan &plan, const Gradebook &book) {
  fs::create_directories(plan.out + "/students");
  write_file(plan.out + "/index.html", index_page(plan, book));
  for (std::size_t s = 0; s < book.rows.size(); ++s) {
    write_file(plan.out + "/" + student_page_name(*book.rows[s].submission),
               student_page(plan, book, book.rows[s], s));
  }
}

}  // namespace sim::grade
