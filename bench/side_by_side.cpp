/*
 * Times two pieces of work against each other and prints the outcome as one table with goals. A
 * benchmark hands its rounds to report, which sets the counters of that benchmark and stores the
 * rounds under a row name. print_table later walks table_rows and looks each name up in that
 * store, so the benchmarks must have run before it is called. The name is the only tie between the
 * two: a benchmark has to report under exactly the text its table row carries.
 */
#include "side_by_side.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "link_calls.h"

namespace quomc_bench {
namespace {

// A static inside a function exists from its first use, so report can fill the map and print_table
// can read it without depending on the order in which globals are initialised.
std::map<std::string, Rounds> &reported() {
  static std::map<std::string, Rounds> rows;
  return rows;
}

// "12.3 us", "4.27 s": three significant digits in a fitting unit.
std::string duration_text(double seconds) {
  struct Unit {
    double scale;
    const char *name;
  };
  static constexpr Unit kUnits[] = {{1, "s"}, {1e-3, "ms"}, {1e-6, "us"}, {1e-9, "ns"}};
  // The units go from large to small and the first one that the value reaches is taken: 0.00427
  // fails 1 s, reaches 1e-3 and becomes "4.27 ms". The test for 1e-9 lets the last unit take
  // whatever is left, so zero comes out as "0.00 ns".
  for (const Unit &unit : kUnits) {
    if (seconds >= unit.scale || unit.scale == 1e-9) {
      const double value = seconds / unit.scale;
      char text[32];
      std::snprintf(text, sizeof text,
                    value >= 100  ? "%.0f %s"
                    : value >= 10 ? "%.1f %s"
                                  : "%.2f %s",
                    value, unit.name);
      return text;
    }
  }
  return "";
}

// The floor's description with the calls it makes: {w} the write-side call, {r} the reads.
std::string with_call_names(std::string text) {
  const LinkCalls &calls = library_link_calls();
  for (const auto &[placeholder, name] :
       {std::pair{std::string("{w}"), std::string(write_call_name(calls.write))},
        std::pair{std::string("{r}"), std::string(read_call_name(calls.read))}}) {
    // A text without placeholders, such as "rBeep", passes through unchanged. Only the first
    // occurrence of each placeholder is replaced, so a description may name each of them once:
    // "{w} + 20 {r}" becomes "write + 20 read" if those are the calls found.
    if (const auto at = text.find(placeholder); at != std::string::npos) {
      text.replace(at, placeholder.size(), name);
    }
  }
  return text;
}

}  // namespace

// The steady clock does not jump when the system time is set, so a difference of two readings
// cannot turn negative.
double seconds_of(const std::function<void()> &work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Interpolates linearly between the two sorted values around the wanted position. For 1, 2, 4, 8
// and the fraction 0.25 the position is 0.75, between the values 1 and 2, which gives 1.75. The
// fraction must lie from 0 to 1, as it is turned into an index unchecked. The values come in as a
// copy, so sorting leaves the caller's order alone.
double quantile(std::vector<double> values, double fraction) {
  // Without this return, size() - 1 would wrap around for an empty vector and the indexing below
  // would leave it.
  if (values.empty()) {
    return NAN;
  }
  std::sort(values.begin(), values.end());
  const double position = fraction * static_cast<double>(values.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(position));
  // At the fraction 1 the position is the last index, and the clamp keeps the upper neighbour
  // inside the vector.
  const auto above = std::min(below + 1, values.size() - 1);
  return values[below] + (values[above] - values[below]) * (position - static_cast<double>(below));
}

double median(std::vector<double> values) { return quantile(std::move(values), 0.5); }

// Both ends of Between count as holding, and low is read for that kind alone. An Info goal holds
// whatever the ratio is. A NaN ratio fails the other three kinds, since its comparisons are false.
bool Goal::holds(double ratio) const {
  switch (kind) {
    case Kind::AtMost:
      return ratio <= limit;
    case Kind::Below:
      return ratio < limit;
    case Kind::Between:
      return ratio >= low && ratio <= limit;
    case Kind::Info:
      break;
  }
  return true;
}

// Limits are rounded to two decimals here for display, while holds compares with the exact ones; a
// limit needing a third decimal would show a different number from the one applied.
std::string Goal::text() const {
  char text[32];
  switch (kind) {
    case Kind::AtMost:
      std::snprintf(text, sizeof text, "<= %.2f", limit);
      return text;
    case Kind::Below:
      std::snprintf(text, sizeof text, "< %.2f", limit);
      return text;
    case Kind::Between:
      std::snprintf(text, sizeof text, "%.2f-%.2f", low, limit);
      return text;
    case Kind::Info:
      break;
  }
  return "-";
}

// The ratio is taken within each round, so a slow spell that hits both sides of a round alike
// cancels out: 10 against 5 and 40 against 20 both give 2. against_seconds must not be zero for
// the ratio to be finite.
void Rounds::add(double measured_seconds, double against_seconds) {
  measured_.push_back(measured_seconds);
  against_.push_back(against_seconds);
  ratios_.push_back(measured_seconds / against_seconds);
}

// Calling this twice with one state overwrites the three counters, yet both rows reach the table
// if their names differ. A repeated name replaces the earlier rounds, so the last run of a
// benchmark is the one printed.
void report(benchmark::State &state, const std::string &row, const Rounds &rounds) {
  state.counters["measured_us"] = rounds.measured() * 1e6;
  state.counters["against_us"] = rounds.against() * 1e6;
  state.counters["ratio"] = rounds.ratio();
  reported().insert_or_assign(row, rounds);
}

// The order here is the order of printing. The first text of a row is the key that report must
// match to the character, leading spaces included; the second may hold the placeholders that
// with_call_names fills in.
const std::vector<TableRow> &table_rows() {
  static const std::vector<TableRow> rows = {
      {"rBeep", "{w} + 20 {r}", Goal::at_most(1.02)},
      {"rGetLightTxt, 3 samples", "3 x ({w} + 11 {r})", Goal::at_most(1.02)},
      {"rGetBattery", "{w} + 2 {r}", Goal::at_most(1.02)},
      {"rTakePicture", "{w} + 49152 {r}", Goal::at_most(1.03)},
      {"quomc_beep", "rBeep", Goal::at_most(1.02)},
      {"quomc_take_picture", "rTakePicture", Goal::at_most(1.02)},
      {"rSavePicture to /dev/shm", "libjpeg q100, stdio", Goal::at_most(1.08)},
      {"rSavePicture over a disk file", "tmp, fsync, rename", Goal::at_most(1.10)},
      {"rLoadPicture from /dev/shm", "libjpeg into Picture", Goal::at_most(1.10)},
      {"read_JPEG_file from /dev/shm", "libjpeg into Picture", Goal::at_most(1.10)},
      {"conversion, rendered frame", "picture floor", Goal::below(0.02)},
      {"conversion, random bytes", "picture floor", Goal::info()},
      {"libyuv UYVYToARGB 128x192", "picture floor", Goal::info()},
      {"conversion / libyuv, rendered", "libyuv, same bytes", Goal::info()},
      {"paced rTakePicture, 115200 Bd", "wire 49152*10/115200", Goal::at_most(1.01)},
      {"  client CPU in it", "wire 49152*10/115200", Goal::at_most(0.05)},
      {"sim frame, 8 solids", "a frame's 5 ms", Goal::at_most(1.0)},
      {"sim frame, 1000 solids", "a frame's 5 ms", Goal::at_most(1.0)},
      {"sim frame, 10000 solids", "a frame's 5 ms", Goal::at_most(1.0)},
      {"sim beep, 1000 solids", "sim beep, 8 solids", Goal::at_most(1.5)},
      {"sim beep, 10000 solids", "sim beep, 8 solids", Goal::at_most(1.5)},
      {"sim CPU per beep", "trivial peer's CPU", Goal::at_most(1.15)},
      {"sim CPU per light read", "trivial peer's CPU", Goal::at_most(1.15)},
      {"sim CPU per obstacle read", "trivial peer's CPU", Goal::at_most(1.15)},
      {"sim CPU per picture", "trivial peer's CPU", Goal::at_most(3.0)},
      // Megabytes resident, once the sim offers its device.
      {"sim MB after 99,999 boxes", "world built in, MB", Goal::info()},
      {"  its peak while loading, MB", "world built in, MB", Goal::info()},
      {"world step per robot, 16 robots", "the same, 1 robot", Goal::info()},
      {"world step per robot, 64 robots", "the same, 1 robot", Goal::at_most(4.0)},
      // Within 15% of the mean rate: a time per exchange from 1/1.15 to 1/0.85 of the mean's.
      {"16 robots, slowest client", "mean of the 16", Goal::between(0.87, 1.18)},
      {"16 robots, fastest client", "mean of the 16", Goal::between(0.87, 1.18)},
      // Seconds per exchange over all clients: a throughput of at least 0.8 of the standing one.
      {"16 robots driving, light reads", "the same, standing", Goal::at_most(1.25)},
      {"64 robots driving, light reads", "the same, standing", Goal::info()},
      {"sim --view idle CPU", "one core", Goal::below(0.01)},
      {"paced beep, both ways", "wire 29*10/115200", Goal::between(0.97, 1.05)},
      {"paced rGetLightTxt, 3 samples", "wire 60*10/115200", Goal::between(0.97, 1.05)},
      {"paced picture, both ways", "wire 49153*10/115200", Goal::between(0.97, 1.05)},
      {"command, web viewer stalled", "the same, no viewer", Goal::at_most(1.10)},
      {"sim CPU, one idle page open", "wall time", Goal::below(0.02)},
      {"sim CPU, web view, 20 goals", "wall time", Goal::below(0.02)},
      {"sim CPU, web view, no goals", "wall time", Goal::info()},
      // Bytes a frame, in the columns of seconds.
      {"web frame length, 20 goals", "the same, no goals", Goal::at_most(1.05)},
      // The world's clock: whole runs in seconds, a world second in wall seconds.
      {"square at --speed max, s", "the whole command", Goal::at_most(0.4)},
      {"square at --speed 10, s", "the whole command", Goal::between(0.75, 1.3)},
      {"avoid 60 s at --speed max, s", "the whole command", Goal::at_most(1.0)},
      {"python sleep 5 s, beep; max, s", "the whole command", Goal::at_most(0.5)},
      {"pytest, 60 s of driving; max, s", "the whole command", Goal::at_most(1.0)},
      {"square's miss, mm", "no noise, 115200 Bd", Goal::at_most(1.0)},
      {"  at 9600 baud, mm", "no noise", Goal::at_most(1.0)},
      {"world s: the square", "wall s a world s", Goal::info()},
      {"world s: the avoider", "wall s a world s", Goal::info()},
      {"world s: two robots chasing", "wall s a world s", Goal::info()},
      {"100 x 30 s exercise at once, s", "the last one's end", Goal::info()},
      {"tracks differing of 10, loaded", "the first run's", Goal::at_most(0)},
  };
  return rows;
}

Rounds alternate_calls(benchmark::State &state, int count, const std::function<void()> &measured,
                       const std::function<void()> &floor) {
  // Gives the mean time of one call in a batch, so that reading the clock weighs little: 10 calls
  // in 50 ms count as 5 ms. Both sides go through the same lambda and the same count, hence they
  // bear the same loop and call cost. count must be above zero.
  const auto per_call = [count](const std::function<void()> &call) {
    return seconds_of([&] {
             for (int k = 0; k < count; ++k) {
               call();
             }
           }) /
           count;
  };
  return alternate(
      state, [&] { return per_call(measured); }, [&] { return per_call(floor); });
}

// Goes by the table and not by what was reported: a row without rounds is still printed, as "not
// run", while rounds under a name the table lacks do not appear.
void print_table() {
  std::printf(
      "\nSide by side: medians over rounds that alternate the two sides; the ratio is the "
      "median of the rounds' ratios, q1-q3 its spread.\n");
  std::printf("%-31s %10s  %-21s %10s  %6s  %-13s %-8s %s\n", "measured", "time", "against", "time",
              "ratio", "q1-q3", "goal", "holds");
  for (const TableRow &row : table_rows()) {
    const std::string against = with_call_names(row.against);
    const auto found = reported().find(row.name);
    if (found == reported().end()) {
      std::printf("%-31s %10s  %-21s %10s  %6s  %-13s %-8s %s\n", row.name.c_str(), "-",
                  against.c_str(), "-", "-", "-", row.goal.text().c_str(), "not run");
      continue;
    }
    const Rounds &rounds = found->second;
    char spread[32];
    // Three decimals would leave a ratio such as 0.0042 a single digit, so below 0.01 a fourth is
    // shown. The median picks the format for both quartiles, which keeps them alike.
    const char *spread_format = rounds.ratio() < 0.01 ? "%.4f-%.4f" : "%.3f-%.3f";
    std::snprintf(spread, sizeof spread, spread_format, rounds.ratio_quantile(0.25),
                  rounds.ratio_quantile(0.75));
    // The verdict uses the unrounded ratio: 1.0204 against a limit of 1.02 prints as 1.020 and
    // still says NO.
    const char *verdict = row.goal.kind == Goal::Kind::Info ? "info"
                          : row.goal.holds(rounds.ratio())  ? "yes"
                                                            : "NO";
    char ratio[16];
    std::snprintf(ratio, sizeof ratio, rounds.ratio() < 0.01 ? "%.4f" : "%.3f", rounds.ratio());
    std::printf("%-31s %10s  %-21s %10s  %6s  %-13s %-8s %s\n", row.name.c_str(),
                duration_text(rounds.measured()).c_str(), against.c_str(),
                duration_text(rounds.against()).c_str(), ratio, spread, row.goal.text().c_str(),
                verdict);
  }
  // Output to a file or pipe is buffered in full, and the flush puts the table out before anything
  // that follows.
  std::fflush(stdout);
}

}  // namespace quomc_bench
