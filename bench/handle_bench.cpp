// The robot handles against the functions of QuomC.h: the same command over the same kind of
// link, so that the ratio is the price of the handle interface itself.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuomC.h"
#include "camera_frame.h"
#include "quomc/robot.h"
#include "side_by_side.h"
#include "socket_link.h"

namespace quomc_bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kBeepsPerBatch = 200;

// A socket link for the handle, and the handle on a copy of its library end (the handle closes
// its own descriptor).
struct HandleLink {
  HandleLink() {
    if (quomc_open_fd(dup(link.library_end()), &robot) != QUOMC_OK) {
      std::fprintf(stderr, "quomc_open_fd: %s\n", quomc_last_error());
      std::abort();
    }
  }
  ~HandleLink() { quomc_close(robot); }
  HandleLink(const HandleLink &) = delete;
  HandleLink &operator=(const HandleLink &) = delete;

  SocketLink link;
  quomc_robot *robot = nullptr;
};

// Seconds per call of calls calls of call on link, with answers prefilled for all of them.
double batch(SocketLink &link, const Bytes &answers, int calls, const std::function<void()> &call,
             std::size_t sent_per_batch, const char *row) {
  link.prefill(answers);
  const double seconds = seconds_of([&] {
    for (int k = 0; k < calls; ++k) {
      call();
    }
  });
  if (link.drain() != sent_per_batch) {
    std::fprintf(stderr, "%s: the batch sent other packets than expected\n", row);
    std::abort();
  }
  return seconds / calls;
}

void side_by_side(benchmark::State &state, const char *row, const Bytes &answers_per_call,
                  std::size_t sent_per_call, int calls, const std::function<void()> &spec_call,
                  const std::function<void(quomc_robot *)> &handle_call) {
  Bytes answers;
  for (int k = 0; k < calls; ++k) {
    answers.insert(answers.end(), answers_per_call.begin(), answers_per_call.end());
  }
  const std::size_t sent = sent_per_call * static_cast<std::size_t>(calls);
  SocketLink spec_link;
  rSetConnection(spec_link.library_end());
  HandleLink handle;
  const std::function<void()> on_handle = [&] { handle_call(handle.robot); };
  const Rounds rounds = alternate(
      state, [&] { return batch(handle.link, answers, calls, on_handle, sent, row); },
      [&] { return batch(spec_link, answers, calls, spec_call, sent, row); });
  rSetConnection(-1);
  state.counters["calls_per_batch"] = calls;
  report(state, row, rounds);
}

// rBeep(0.05, 880) and its answer: the echo, then the state block.
const Bytes kBeepPacket{0x71, 0x00, 0x32, 0x03, 0x70, 0xFF, 0, 0, 0};

Bytes beep_answer() {
  Bytes answer = kBeepPacket;
  answer.insert(answer.end(), 11, 0x20);
  return answer;
}

void BM_HandleBeepBesideSpec(benchmark::State &state) {
  const int calls = std::max(1, std::min(kBeepsPerBatch, SocketLink::packets_that_fit(9) / 2));
  side_by_side(
      state, "quomc_beep", beep_answer(), kBeepPacket.size(), calls, [] { rBeep(0.05, 880); },
      [](quomc_robot *robot) { benchmark::DoNotOptimize(quomc_beep(robot, 0.05, 880)); });
}
BENCHMARK(BM_HandleBeepBesideSpec)->UseManualTime()->Iterations(201)->Unit(benchmark::kMicrosecond);

// Both sides build the picture in storage of their own, so no copy of the 147 KB record counts.
struct PictureStore {
  alignas(Picture) unsigned char bytes[sizeof(Picture)];
};

void BM_HandlePictureBesideSpec(benchmark::State &state) {
  const auto spec_store = std::make_unique<PictureStore>();
  const auto handle_store = std::make_unique<PictureStore>();
  auto *handle_picture = ::new (handle_store->bytes) Picture;
  side_by_side(
      state, "quomc_take_picture", rendered_camera_frame(), 1, 1,
      [&] {
        const Picture *taken = ::new (spec_store->bytes) Picture(rTakePicture());
        benchmark::DoNotOptimize(taken->pixels[0][0]);
      },
      [&](quomc_robot *robot) {
        benchmark::DoNotOptimize(quomc_take_picture(robot, handle_picture));
        benchmark::DoNotOptimize(handle_picture->pixels[0][0]);
      });
}
BENCHMARK(BM_HandlePictureBesideSpec)
    ->UseManualTime()
    ->Iterations(61)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quomc_bench
