// The camera's bytes on the wire, pinned: the pictures of the worlds a class meets, from
// every robot and turned every way, must keep their very bytes whatever is done to make them
// faster. A change to what the camera shows changes these digests on purpose; print the new
// ones with the failure's message and look at the pictures before taking them.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "case_name.h"
#include "wire/camera.h"
#include "world/camera_view.h"
#include "world/world.h"
#include "world/world_file.h"

namespace {

using sim::world::Arena;
using sim::world::Camera;
using sim::world::PackedView;
using sim::world::Pose;
using sim::world::View;
using sim::world::World;

// FNV-1a, 64 bits, over every picture's bytes in turn.
class Digest {
 public:
  void add(const sim::Bytes &bytes) {
    for (const std::uint8_t byte : bytes) {
      value_ = (value_ ^ byte) * 1099511628211ULL;
    }
  }
  std::string text() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, value_);
    return text;
  }

 private:
  std::uint64_t value_ = 1469598103934665603ULL;
};

struct PinnedCase {
  const char *what;
  const char *sample;  // a sample world's name; nullptr: the world built in
  int robots;          // of the world built in
  const char *digest;
};

Arena arena_of(const PinnedCase &pinned) {
  if (pinned.sample == nullptr) {
    return sim::world::default_world(pinned.robots);
  }
  return sim::world::load_world_file(std::string(QUOMC_SAMPLE_WORLDS_DIR) + "/" + pinned.sample +
                                     ".json");
}

class PinnedPictures : public testing::TestWithParam<PinnedCase> {};

// From each robot's place, twelve headings 30 degrees apart (the floor's lines, the walls, the
// boxes, the lamps and the other robots from all sides), and from a grid across the arena.
TEST_P(PinnedPictures, KeepTheirBytes) {
  const World world(arena_of(GetParam()));
  const Camera camera(world);
  Digest digest;
  PackedView packed;
  View plain;
  const auto take = [&](const Pose &pose, const std::vector<sim::world::BodySeen> &others) {
    camera.render(pose, others, packed);
    const sim::Bytes bytes = sim::camera_bytes(packed);
    camera.render(pose, others, plain);
    ASSERT_EQ(sim::camera_bytes(plain), bytes) << "the plain view and the packed one differ";
    digest.add(bytes);
  };
  for (std::size_t robot = 0; robot < world.arena().robots.size(); ++robot) {
    for (int turn = 0; turn < 12; ++turn) {
      Pose pose = world.pose(robot);
      pose.heading += turn * sim::world::kPi / 6;
      take(pose, world.others(robot));
    }
  }
  const double width = world.arena().width, depth = world.arena().depth;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) {
      take({width * (i + 0.37) / 4.3, depth * (j + 0.41) / 3.2, i * 1.1 + j * 0.7},
           world.others(0));
    }
  }
  EXPECT_EQ(digest.text(), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(
    Camera, PinnedPictures,
    testing::Values(PinnedCase{"built_in", nullptr, 1, "94117f2e49cbd51e"},
                    PinnedCase{"built_in_16_robots", nullptr, 16, "5e3517d5cdf4492e"},
                    PinnedCase{"corridor", "corridor", 0, "761c6ee464f3d585"},
                    PinnedCase{"line_track", "line-track", 0, "2c58e58d7d9ea1b0"},
                    PinnedCase{"maze", "maze", 0, "d586bdf8c3e818c6"},
                    PinnedCase{"seek_light", "seek-light", 0, "a481f498fbb81ce9"},
                    PinnedCase{"sumo", "sumo", 0, "7b7090b775f3b427"},
                    PinnedCase{"two_robots", "two-robots", 0, "f73fb276b6461a0b"}),
    quomc_test::CaseName{});

}  // namespace
