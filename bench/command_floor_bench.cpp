// Commands against the floor of the I/O they must do: the same packets written with one call of
// the kind the library uses, and every answer byte read with one call of its own.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <span>

#include <benchmark/benchmark.h>

#include "QuomC.h"
#include "link_calls.h"
#include "side_by_side.h"
#include "silent_stderr.h"
#include "socket_link.h"
#include "camera_frame.h"

namespace quomc_bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kCommandsPerBatch = 200;

// One packet of a command and what the robot sends back for it.
struct ExchangeShape {
  std::size_t packet_bytes;
  bool echoed;
  Bytes reply;  // after the echo: the state block or the reply
};

struct CommandCase {
  std::function<void()> call;
  std::vector<ExchangeShape> exchanges;
  int calls_per_batch = kCommandsPerBatch;
};

std::size_t answer_bytes(const ExchangeShape &shape) {
  return (shape.echoed ? shape.packet_bytes : 0) + shape.reply.size();
}

// The packets one call sends, learnt by letting the library send them once (its complaints
// about the blank echo go to /dev/null).
std::vector<Bytes> packets_of(const CommandCase &command) {
  SocketLink link;
  std::size_t reads = 0;
  for (const ExchangeShape &shape : command.exchanges) {
    reads += answer_bytes(shape);
  }
  link.prefill(Bytes(reads));
  rSetConnection(link.library_end());
  {
    const SilentStandardError silent;
    command.call();
  }
  const Bytes sent = link.drain_bytes();
  std::vector<Bytes> packets;
  std::size_t at = 0;
  for (const ExchangeShape &shape : command.exchanges) {
    if (at + shape.packet_bytes > sent.size()) {
      std::fprintf(stderr, "the library sent %zu bytes, fewer than its packets need\n",
                   sent.size());
      std::abort();
    }
    const auto packet = std::span(sent).subspan(at, shape.packet_bytes);
    packets.emplace_back(packet.begin(), packet.end());
    at += shape.packet_bytes;
  }
  return packets;
}

// Everything the robot answers to one call, echoes included.
Bytes answers_of(const CommandCase &command, const std::vector<Bytes> &packets) {
  Bytes answers;
  for (std::size_t k = 0; k < packets.size(); ++k) {
    if (command.exchanges[k].echoed) {
      answers.insert(answers.end(), packets[k].begin(), packets[k].end());
    }
    answers.insert(answers.end(), command.exchanges[k].reply.begin(),
                   command.exchanges[k].reply.end());
  }
  return answers;
}

Bytes repeated(const Bytes &once, int times) {
  Bytes all;
  all.reserve(once.size() * static_cast<std::size_t>(times));
  for (int k = 0; k < times; ++k) {
    all.insert(all.end(), once.begin(), once.end());
  }
  return all;
}

void floor_call(int fd, const CommandCase &command, const std::vector<Bytes> &packets,
                std::uint8_t *sink) {
  for (std::size_t k = 0; k < packets.size(); ++k) {
    floor_write(fd, packets[k].data(), packets[k].size());
    const std::size_t reads = answer_bytes(command.exchanges[k]);
    for (std::size_t i = 0; i < reads; ++i) {
      sink[i] = floor_read_byte(fd);
    }
  }
}

void run_side_by_side(benchmark::State &state, const std::string &row, CommandCase command) {
  library_link_calls();  // found before the first round, outside it
  const int fit = SocketLink::packets_that_fit(9);
  command.calls_per_batch = std::max(
      1, std::min(command.calls_per_batch, fit / (2 * static_cast<int>(command.exchanges.size()))));

  const std::vector<Bytes> packets = packets_of(command);
  const Bytes batch_answers = repeated(answers_of(command, packets), command.calls_per_batch);
  std::size_t sent_per_call = 0;
  std::size_t largest_answer = 0;
  for (std::size_t k = 0; k < packets.size(); ++k) {
    sent_per_call += packets[k].size();
    largest_answer = std::max(largest_answer, answer_bytes(command.exchanges[k]));
  }
  const std::size_t sent_per_batch =
      sent_per_call * static_cast<std::size_t>(command.calls_per_batch);
  Bytes sink(largest_answer);

  SocketLink link;
  const int fd = link.library_end();
  rSetConnection(fd);
  const auto check_drained = [&] {
    if (link.drain() != sent_per_batch) {
      std::fprintf(stderr, "%s: the batch sent other packets than expected\n", row.c_str());
      std::abort();
    }
  };
  const auto library = [&] {
    link.prefill(batch_answers);
    const double seconds = seconds_of([&] {
      for (int k = 0; k < command.calls_per_batch; ++k) {
        command.call();
      }
    });
    check_drained();
    return seconds / command.calls_per_batch;
  };
  // Called the way the library's call is, so that both pay the same for the call itself.
  const std::function<void()> floor_once = [&] { floor_call(fd, command, packets, sink.data()); };
  const auto floor = [&] {
    link.prefill(batch_answers);
    const double seconds = seconds_of([&] {
      for (int k = 0; k < command.calls_per_batch; ++k) {
        floor_once();
      }
    });
    check_drained();
    return seconds / command.calls_per_batch;
  };
  const Rounds rounds = alternate(state, library, floor);
  state.counters["calls_per_batch"] = command.calls_per_batch;
  report(state, row, rounds);
}

const Bytes kStateBlock(11, 0x20);
const Bytes kLightReply{0x01, 0x23};
const Bytes kBatteryReply{0x00, 0xA0};

void BM_BeepBesideFloor(benchmark::State &state) {
  state.SetLabel(describe(library_link_calls()));
  run_side_by_side(state, "rBeep", {[] { rBeep(0.05, 880); }, {{9, true, kStateBlock}}});
}
BENCHMARK(BM_BeepBesideFloor)->UseManualTime()->Iterations(201)->Unit(benchmark::kMicrosecond);

void BM_LightBesideFloor(benchmark::State &state) {
  const ExchangeShape sample{9, true, kLightReply};
  run_side_by_side(
      state, "rGetLightTxt, 3 samples",
      {[] { benchmark::DoNotOptimize(rGetLightTxt("Left", 3)); }, {sample, sample, sample}});
}
BENCHMARK(BM_LightBesideFloor)->UseManualTime()->Iterations(201)->Unit(benchmark::kMicrosecond);

void BM_BatteryBesideFloor(benchmark::State &state) {
  run_side_by_side(state, "rGetBattery",
                   {[] { benchmark::DoNotOptimize(rGetBattery()); }, {{1, false, kBatteryReply}}});
}
BENCHMARK(BM_BatteryBesideFloor)->UseManualTime()->Iterations(201)->Unit(benchmark::kMicrosecond);

// The caller's picture is built in place, so no copy of the 147 KB record is counted.
struct PictureStore {
  alignas(Picture) unsigned char bytes[sizeof(Picture)];
};

void BM_TakePictureBesideFloor(benchmark::State &state) {
  const auto store = std::make_unique<PictureStore>();
  CommandCase command{[&store] {
                        const Picture *taken = ::new (store->bytes) Picture(rTakePicture());
                        benchmark::DoNotOptimize(taken->pixels[0][0]);
                      },
                      {{1, false, rendered_camera_frame()}},
                      1};
  run_side_by_side(state, "rTakePicture", std::move(command));
}
BENCHMARK(BM_TakePictureBesideFloor)
    ->UseManualTime()
    ->Iterations(61)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quomc_bench
