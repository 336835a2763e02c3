// The benchmarks, then the side-by-side table of what they measured.
#include <cstdio>

#include <benchmark/benchmark.h>

#include "link_calls.h"
#include "side_by_side.h"

// Exits with 1 if a command-line flag is unknown, before anything is measured.
int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The probe result is cached, so this names the calls the floors imitated; if no benchmark
  // needed it, the probe beep is sent here.
  std::printf("\nThe library's calls on a socket link: %s\n",
              quomc_bench::describe(quomc_bench::library_link_calls()).c_str());
  quomc_bench::print_table();
  return 0;
}
