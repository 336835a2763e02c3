// The side-by-side method: the library and its floor take turns round by round (which one goes
// first alternates too), and every figure is the median over the rounds, the ratio included,
// so that a burst of load from elsewhere spoils a round or two but not the result. The results
// gather in one table that the benchmark binary prints at its end.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace quomc_bench {

// Seconds taken by one call of work.
double seconds_of(const std::function<void()> &work);

double median(std::vector<double> values);
double quantile(std::vector<double> values, double fraction);

// A goal the table checks. AtMost and Below compare the ratio with the limit, Between with
// low and the limit; Info has none.
struct Goal {
  enum class Kind { AtMost, Below, Between, Info } kind = Kind::Info;
  double limit = 0;
  double low = 0;

  static Goal at_most(double limit) { return {Kind::AtMost, limit}; }
  static Goal below(double limit) { return {Kind::Below, limit}; }
  static Goal between(double low, double high) { return {Kind::Between, high, low}; }
  static Goal info() { return {}; }
  bool holds(double ratio) const;
  std::string text() const;
};

// Per-round figures of one comparison: seconds per unit of work (a command, a picture, a file)
// for the measured side and for what it is set against.
class Rounds {
 public:
  void add(double measured_seconds, double against_seconds);
  double measured() const { return median(measured_); }
  double against() const { return median(against_); }
  double ratio() const { return median(ratios_); }
  double ratio_quantile(double fraction) const { return quantile(ratios_, fraction); }
  int count() const { return static_cast<int>(ratios_.size()); }

 private:
  std::vector<double> measured_;
  std::vector<double> against_;
  std::vector<double> ratios_;
};

// Reports rounds as Google Benchmark counters and keeps them for the closing table under
// row, the name of a row of table_rows().
void report(benchmark::State &state, const std::string &row, const Rounds &rounds);

// The rows of the closing table, in order, with what each measured side is set against.
struct TableRow {
  std::string name;
  std::string against;
  Goal goal;
};
const std::vector<TableRow> &table_rows();

// Prints the closing table of every row reported so far; rows not run say so.
void print_table();

// Runs measured and floor once per round, alternating which goes first; each returns the
// seconds per unit of work of its batch.
template <typename Measured, typename Floor>
Rounds alternate(benchmark::State &state, const Measured &measured, const Floor &floor) {
  Rounds rounds;
  measured();  // an untimed round first, so that caches and pages are warm
  floor();
  bool measured_first = true;
  for (auto _ : state) {
    double measured_seconds;
    double floor_seconds;
    if (measured_first) {
      measured_seconds = measured();
      floor_seconds = floor();
    } else {
      floor_seconds = floor();
      measured_seconds = measured();
    }
    measured_first = !measured_first;
    rounds.add(measured_seconds, floor_seconds);
    state.SetIterationTime(measured_seconds);
  }
  return rounds;
}

// alternate() for one call on each side, each timed per call over batches of count calls.
Rounds alternate_calls(benchmark::State &state, int count, const std::function<void()> &measured,
                       const std::function<void()> &floor);

}  // namespace quomc_bench
