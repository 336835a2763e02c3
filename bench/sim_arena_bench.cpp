// The virtual robot as its world grows and fills with robots: a camera frame and a beep at 8,
// 1,000 and 10,000 solids; its CPU per exchange against a trivial peer on a pseudo-terminal;
// 16 robots served at once; an idle --view window; and --baud pacing both ways against the
// wire time of the bytes that go each way.
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuomC.h"
#include "side_by_side.h"
#include "virtual_robot.h"
#include "wire/camera.h"
#include "wire/firmware.h"
#include "world/camera_view.h"
#include "world/world_file.h"

namespace quomc_bench {
namespace {

using quomc_test::VirtualRobot;
using sim::world::Arena;
using sim::world::World;

constexpr double kFrameGoalSeconds = 0.005;
constexpr double kSpacing = 0.3;   // between the boxes of a crowded arena
constexpr double kClearing = 0.6;  // round the robot, free of boxes

// The world built in for 8 solids (four boxes and the four walls round it); otherwise a square
// arena holding solids - 4 small boxes on a grid, with a clearing for the robot in the middle.
Arena arena_with(int solids) {
  Arena arena = sim::world::default_world();
  if (solids <= 8) {
    return arena;
  }
  const int boxes = solids - 4;
  int side = static_cast<int>(std::ceil(std::sqrt(boxes))) + 3;
  arena.width = arena.depth = side * kSpacing;
  const sim::world::Vec middle{arena.width / 2, arena.depth / 2};
  arena.blocks.clear();
  arena.lamps = {{middle, 20}};
  arena.lines.clear();
  for (int row = 0; row < side && static_cast<int>(arena.blocks.size()) < boxes; ++row) {
    for (int column = 0; column < side && static_cast<int>(arena.blocks.size()) < boxes; ++column) {
      const sim::world::Vec at{(column + 0.5) * kSpacing, (row + 0.5) * kSpacing};
      if (std::abs(at.x - middle.x) < kClearing && std::abs(at.y - middle.y) < kClearing) {
        continue;
      }
      sim::world::Block box{"box",
                            {at, 0.1, 0.1, 0.3 * (row + column)},
                            {40 + (row * 37) % 200, 40 + (column * 53) % 200, 120},
                            0.2,
                            "/boxes"};
      arena.blocks.push_back(box);
    }
  }
  arena.robots.front().pose = {middle.x, middle.y, 0};
  return arena;
}

void BM_SimRenderFrame(benchmark::State &state) {
  const int solids = static_cast<int>(state.range(0));
  const World world(arena_with(solids));
  const sim::world::Camera camera(world);
  sim::world::Pose pose = world.pose(0);
  Rounds rounds;
  for (auto _ : state) {
    pose.heading += 0.01;  // a new view every time
    const double seconds =
        seconds_of([&] { benchmark::DoNotOptimize(sim::camera_bytes(camera.render(pose))); });
    rounds.add(seconds, kFrameGoalSeconds);
    state.SetIterationTime(seconds);
  }
  report(state, "sim frame, " + std::to_string(solids) + " solids", rounds);
}
BENCHMARK(BM_SimRenderFrame)
    ->Arg(8)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

// A beep as the robot answers it without --log: the world moved on, the state block with its
// infrared cones, the answer's bytes.
double seconds_per_beep(sim::Robot &robot) {
  static const std::uint8_t kBeep[9] = {0x71, 0, 1, 0x01, 0xB8, 0, 0, 0, 0};
  constexpr int kBatch = 2000;
  const sim::CommandFraming &row = *sim::find_command(kBeep[0]);
  return seconds_of([&] {
           for (int i = 0; i < kBatch; ++i) {
             benchmark::DoNotOptimize(robot.answer(row, kBeep, false));
           }
         }) /
         kBatch;
}

void BM_SimBeepBesideFewSolids(benchmark::State &state) {
  const int solids = static_cast<int>(state.range(0));
  World few(arena_with(8));
  World many(arena_with(solids));
  const auto still = [] { return 0.0; };
  sim::Robot few_robot("Scribbler Sim", few, 0, still);
  sim::Robot many_robot("Scribbler Sim", many, 0, still);
  const Rounds rounds = alternate(
      state, [&] { return seconds_per_beep(many_robot); },
      [&] { return seconds_per_beep(few_robot); });
  report(state, "sim beep, " + std::to_string(solids) + " solids", rounds);
}
BENCHMARK(BM_SimBeepBesideFewSolids)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMicrosecond);

// ---- Over pseudo-terminals --------------------------------------------------------------

double process_cpu_seconds(pid_t pid) {
  clockid_t clock{};
  timespec now{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &now) != 0) {
    return NAN;
  }
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int open_raw(const std::string &device) {
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  if (fd >= 0 && tcgetattr(fd, &raw) == 0) {
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
  }
  return fd;
}

bool read_exactly(int fd, std::uint8_t *bytes, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = read(fd, bytes + got, count - got);
    if (n <= 0 && errno != EINTR) {
      return false;
    }
    got += n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  return true;
}

// One exchange a client makes with a robot: the packet, and the length of the whole answer
// (the echo, where there is one, included).
struct PeerExchange {
  const char *row;
  std::vector<std::uint8_t> packet;
  std::size_t answer_length;
  bool echoed;
  int batch;  // exchanges per round
};

const PeerExchange kBeepExchange{
    "sim CPU per beep", {0x71, 0, 1, 0x01, 0xB8, 0, 0, 0, 0}, 20, true, 2000};
const PeerExchange kLightExchange{
    "sim CPU per light read", {0x43, 0, 0, 0, 0, 0, 0, 0, 0}, 11, true, 2000};
const PeerExchange kObstacleExchange{"sim CPU per obstacle read", {0x55}, 2, false, 2000};
const PeerExchange kPictureExchange{"sim CPU per picture", {0x53}, 49152, false, 10};

// Writes the exchange's packet and reads its answer; false when the answer is short or does
// not start with the packet's echo.
bool exchange(int fd, const PeerExchange &sent) {
  std::vector<std::uint8_t> answer(sent.answer_length);
  return write(fd, sent.packet.data(), sent.packet.size()) ==
             static_cast<ssize_t>(sent.packet.size()) &&
         read_exactly(fd, answer.data(), answer.size()) &&
         (!sent.echoed || std::equal(sent.packet.begin(), sent.packet.end(), answer.begin()));
}

// The least a peer can do for an exchange: read its packet, write back as many bytes as the
// robot answers (the echo where there is one), on a pseudo-terminal of its own, in a process of
// its own.
class TrivialPeer {
 public:
  explicit TrivialPeer(const PeerExchange &served) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master);
    unlockpt(master);
    device_ = ptsname(master);
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<std::uint8_t> answer(served.answer_length);
      if (served.echoed) {
        std::copy(served.packet.begin(), served.packet.end(), answer.begin());
      }
      while (read_exactly(master, answer.data(), served.packet.size())) {
        if (write(master, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) {
          break;
        }
      }
      _exit(0);
    }
    close(master);
  }
  ~TrivialPeer() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  TrivialPeer(const TrivialPeer &) = delete;
  TrivialPeer &operator=(const TrivialPeer &) = delete;

  const std::string &device() const { return device_; }
  pid_t pid() const { return pid_; }

 private:
  std::string device_;
  pid_t pid_ = -1;
};

// The peer's CPU seconds per exchange over a batch of them from the client on fd.
double cpu_per_exchange(int fd, pid_t peer, const PeerExchange &sent) {
  const double before = process_cpu_seconds(peer);
  for (int i = 0; i < sent.batch; ++i) {
    if (!exchange(fd, sent)) {
      return NAN;
    }
  }
  return (process_cpu_seconds(peer) - before) / sent.batch;
}

void BM_SimCpuBesideTrivialPeer(benchmark::State &state, const PeerExchange &sent) {
  const VirtualRobot robot({"--fast"});
  const TrivialPeer peer(sent);
  const int sim_fd = open_raw(robot.device_path());
  const int peer_fd = open_raw(peer.device());
  const Rounds rounds = alternate(
      state, [&] { return cpu_per_exchange(sim_fd, robot.pid(), sent); },
      [&] { return cpu_per_exchange(peer_fd, peer.pid(), sent); });
  close(sim_fd);
  close(peer_fd);
  report(state, sent.row, rounds);
}
BENCHMARK_CAPTURE(BM_SimCpuBesideTrivialPeer, beep, kBeepExchange)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SimCpuBesideTrivialPeer, light, kLightExchange)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SimCpuBesideTrivialPeer, obstacle, kObstacleExchange)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SimCpuBesideTrivialPeer, picture, kPictureExchange)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);

// An open arena of robots standing on a grid 0.5 m apart, each driving in a wide circle, so
// that they pass near one another without all of them pressing on each other.
Arena arena_of_robots(int robots) {
  Arena arena = sim::world::default_world();
  const int side = static_cast<int>(std::ceil(std::sqrt(robots)));
  arena.width = arena.depth = 0.5 * (side + 1);
  arena.blocks.clear();
  arena.lines.clear();
  const sim::world::RobotStart first = arena.robots.front();
  arena.robots.clear();
  for (int i = 0; i < robots; ++i) {
    sim::world::RobotStart start = first;
    start.name = "robot" + std::to_string(i + 1);
    const int column = i % side, row = i / side;
    start.pose = {0.5 * (1 + column), 0.5 * (1 + row), 0.7 * i};
    arena.robots.push_back(start);
  }
  return arena;
}

// Seconds per robot of one world step of 10 ms of world time, all robots driving.
class SteppedWorld {
 public:
  explicit SteppedWorld(int robots) : robots_(robots), world_(arena_of_robots(robots)) {
    for (int robot = 0; robot < robots; ++robot) {
      world_.set_drive(static_cast<sim::world::RobotIndex>(robot), {160, 140, false});
    }
  }
  double seconds_per_robot_step() {
    constexpr int kSteps = 200;
    const double seconds = seconds_of([&] {
      for (int i = 0; i < kSteps; ++i) {
        time_ += 0.01;
        world_.advance(time_);
      }
    });
    return seconds / kSteps / robots_;
  }

 private:
  int robots_;
  World world_;
  double time_ = 0;
};

void BM_SimStepPerRobot(benchmark::State &state) {
  const int robots = static_cast<int>(state.range(0));
  SteppedWorld many(robots);
  SteppedWorld one(1);
  report(state, "world step per robot, " + std::to_string(robots) + " robots",
         alternate(
             state, [&] { return many.seconds_per_robot_step(); },
             [&] { return one.seconds_per_robot_step(); }));
}
BENCHMARK(BM_SimStepPerRobot)
    ->Arg(16)
    ->Arg(64)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMicrosecond);

// 16 robots in one arena, a client each polling the light sensors as fast as it can.
void BM_SimSixteenRobots(benchmark::State &state) {
  constexpr int kRobots = 16;
  constexpr double kSeconds = 10;
  const PeerExchange light{"", {0x46, 0, 0, 0, 0, 0, 0, 0, 0}, 15, true, 1};
  for (auto _ : state) {
    VirtualRobot robot({"--robots", std::to_string(kRobots), "--fast"}, false);
    std::vector<std::string> devices;
    for (int i = 0; i < kRobots; ++i) {
      const std::string line = robot.read_line();
      devices.push_back(line.substr(line.rfind(' ') + 1));
    }
    std::vector<long> exchanges(kRobots, 0);
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    clients.reserve(kRobots);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSeconds);
    for (int i = 0; i < kRobots; ++i) {
      clients.emplace_back([&, i] {
        const int fd = open_raw(devices[static_cast<std::size_t>(i)]);
        while (std::chrono::steady_clock::now() < until) {
          if (!exchange(fd, light)) {
            ++failures;
            break;
          }
          ++exchanges[static_cast<std::size_t>(i)];
        }
        close(fd);
      });
    }
    for (std::thread &client : clients) {
      client.join();
    }
    double mean = 0;
    for (long count : exchanges) {
      mean += static_cast<double>(count) / kRobots;
    }
    state.counters["failures"] = failures.load();
    state.counters["mean_per_second"] = mean / kSeconds;
    state.SetIterationTime(kSeconds);
    // Seconds per exchange of the slowest and the fastest client against the mean's.
    const auto [fewest, most] = std::minmax_element(exchanges.begin(), exchanges.end());
    Rounds slowest;
    Rounds fastest;
    slowest.add(kSeconds / static_cast<double>(*fewest), kSeconds / mean);
    fastest.add(kSeconds / static_cast<double>(*most), kSeconds / mean);
    report(state, "16 robots, slowest client", slowest);
    report(state, "16 robots, fastest client", fastest);
    if (failures > 0) {
      state.SkipWithError("a client's exchange failed");
    }
  }
}
BENCHMARK(BM_SimSixteenRobots)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// Robots of one quomc-sim in real time (--speed 1), a client on each robot's device.
class RobotsOnTheirDevices {
 public:
  explicit RobotsOnTheirDevices(int robots)
      : sim_({"--robots", std::to_string(robots), "--speed", "1", "--fast"}, false) {
    for (int i = 0; i < robots; ++i) {
      const std::string line = sim_.read_line();
      fds_.push_back(open_raw(line.substr(line.rfind(' ') + 1)));
    }
  }
  ~RobotsOnTheirDevices() {
    for (const int fd : fds_) {
      close(fd);
    }
  }
  RobotsOnTheirDevices(const RobotsOnTheirDevices &) = delete;
  RobotsOnTheirDevices &operator=(const RobotsOnTheirDevices &) = delete;

  // Every robot's wheels get first and second; then each client reads the three light
  // sensors as fast as it can for seconds. Gives the seconds per exchange over all clients
  // (the inverse of the whole throughput), NAN when an exchange failed.
  double seconds_per_exchange(std::uint8_t first, std::uint8_t second, double seconds) {
    const PeerExchange motors{"", {0x6D, first, second, 0, 0, 0, 0, 0, 0}, 20, true, 1};
    const PeerExchange light{"", {0x46, 0, 0, 0, 0, 0, 0, 0, 0}, 15, true, 1};
    std::atomic<long> exchanges{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> clients;
    clients.reserve(fds_.size());
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (const int fd : fds_) {
      clients.emplace_back([&, fd] {
        long count = 0;
        failed = failed || !exchange(fd, motors);
        while (!failed && std::chrono::steady_clock::now() < until) {
          failed = failed || !exchange(fd, light);
          ++count;
        }
        exchanges += count;
      });
    }
    for (std::thread &client : clients) {
      client.join();
    }
    return failed || exchanges == 0 ? NAN : seconds / static_cast<double>(exchanges);
  }

 private:
  VirtualRobot sim_;
  std::vector<int> fds_;
};

// The robots driving in wide circles round the built-in world, where they meet one another
// and the walls, against the same robots standing: the price of moving the world for them.
void BM_SimRobotsDrivingBesideStanding(benchmark::State &state) {
  constexpr double kRoundSeconds = 1;
  const int robots = static_cast<int>(state.range(0));
  RobotsOnTheirDevices sim(robots);
  const Rounds rounds = alternate(
      state, [&] { return sim.seconds_per_exchange(170, 140, kRoundSeconds); },
      [&] { return sim.seconds_per_exchange(100, 100, kRoundSeconds); });
  report(state, std::to_string(robots) + " robots driving, light reads", rounds);
  if (std::isnan(rounds.ratio())) {
    state.SkipWithError("a client's exchange failed");
  }
}
BENCHMARK(BM_SimRobotsDrivingBesideStanding)
    ->Arg(16)
    ->Arg(64)
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMicrosecond);

// An X server of the benchmark's own for the idle window; its display or "" when none starts.
class XServer {
 public:
  XServer() {
    int ends[2];
    if (pipe(ends) != 0) {
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(ends[0]);
      const std::string fd = std::to_string(ends[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", "-noreset", static_cast<char *>(nullptr));
      _exit(127);
    }
    close(ends[1]);
    char number[16] = {};
    if (pid_ > 0 && VirtualRobot::wait_readable(ends[0]) &&
        read(ends[0], number, sizeof number - 1) > 0) {
      display_ = ":" + std::string(number, strcspn(number, "\n"));
    }
    close(ends[0]);
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  XServer(const XServer &) = delete;
  XServer &operator=(const XServer &) = delete;
  const std::string &display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

void BM_SimViewIdleCpu(benchmark::State &state) {
  const XServer x;
  if (x.display().empty()) {
    state.SkipWithError("no Xvfb");
    return;
  }
  setenv("DISPLAY", x.display().c_str(), 1);
  const VirtualRobot robot({"--view"});
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the window is up and drawn
  Rounds rounds;
  for (auto _ : state) {
    constexpr double kSeconds = 5;
    const double before = process_cpu_seconds(robot.pid());
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    rounds.add((process_cpu_seconds(robot.pid()) - before) / kSeconds, 1.0);
    state.SetIterationTime(kSeconds);
  }
  report(state, "sim --view idle CPU", rounds);
}
BENCHMARK(BM_SimViewIdleCpu)->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);

// ---- --baud 115200, both directions -----------------------------------------------------

constexpr long kBaud = 115200;

double wire_seconds(int bytes) { return bytes * 10.0 / kBaud; }

struct PictureStore {
  alignas(Picture) unsigned char bytes[sizeof(Picture)];
};

template <typename Call>
void paced(benchmark::State &state, const char *row, int bytes_both_ways, Call call) {
  const VirtualRobot robot({"--baud", std::to_string(kBaud), "--fast"});
  const int fd = open(robot.device_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    state.SkipWithError("cannot open the virtual robot's device");
    return;
  }
  rSetConnection(fd);
  call();  // an untimed call first
  Rounds rounds;
  for (auto _ : state) {
    const double seconds = seconds_of(call);
    rounds.add(seconds, wire_seconds(bytes_both_ways));
    state.SetIterationTime(seconds);
  }
  close(fd);
  report(state, row, rounds);
}

void BM_PacedBeepBothWays(benchmark::State &state) {
  paced(state, "paced beep, both ways", 9 + 20, [] { rBeep(0.001, 440); });
}
BENCHMARK(BM_PacedBeepBothWays)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_PacedLightBothWays(benchmark::State &state) {
  paced(state, "paced rGetLightTxt, 3 samples", 3 * (9 + 11),
        [] { benchmark::DoNotOptimize(rGetLightTxt("left", 3)); });
}
BENCHMARK(BM_PacedLightBothWays)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_PacedPictureBothWays(benchmark::State &state) {
  const auto store = std::make_unique<PictureStore>();
  paced(state, "paced picture, both ways", 1 + 49152, [&] {
    const Picture *taken = ::new (store->bytes) Picture(rTakePicture());
    benchmark::DoNotOptimize(taken->pixels[0][0]);
  });
}
BENCHMARK(BM_PacedPictureBothWays)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace quomc_bench
