// The camera's picture through the library: what the virtual robot renders, encoded in the
// board's raw layout, comes back out of rTakePicture as the same colours. A plain area keeps
// its colour within kTolerance in every component (rounding to bytes on the way in, and the
// library's truncation on the way out).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "wire/camera.h"
#include "case_name.h"
#include "world/camera_view.h"
#include "world/world_file.h"

namespace {

// Largest difference allowed in a single colour component, in steps of 0 to 255: a sample of 200
// may come back as anything from 197 to 203.
constexpr int kTolerance = 3;

// The library's end of a socketpair, whose other end answers one camera command.
std::unique_ptr<Picture> through_the_library(const sim::Bytes &raw) {
  int ends[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  // The board answers from a thread of its own because rTakePicture does not return until the
  // picture has come. The thread borrows raw by reference, which holds only because it is joined
  // before this function returns.
  std::thread board([&raw, end = ends[1]] {
    std::uint8_t command = 0;
    if (read(end, &command, 1) == 1 && command == 0x53) {
      std::size_t sent = 0;
      // A stream socket may take fewer bytes than it is offered, so the loop goes on from sent
      // until the whole picture is out, and gives up on an error.
      while (sent < raw.size()) {
        const ssize_t n = write(end, raw.data() + sent, raw.size() - sent);
        if (n <= 0) {
          return;
        }
        sent += static_cast<std::size_t>(n);
      }
    }
  });
  rSetConnection(ends[0]);
  auto picture = std::make_unique<Picture>(rTakePicture());
  // The join comes before the closes, since the thread may still be using its end until it has
  // finished.
  board.join();
  close(ends[0]);
  close(ends[1]);
  return picture;
}

// A Picture is indexed column first, whereas a View is one run of samples, row after row.
const Pixel &at(const Picture &picture, int column, int row) { return picture.pixels[column][row]; }

void expect_near(const Pixel &got, sim::world::Colour want, const std::string &where) {
  EXPECT_NEAR(got.red, want.red, kTolerance) << where;
  EXPECT_NEAR(got.green, want.green, kTolerance) << where;
  EXPECT_NEAR(got.blue, want.blue, kTolerance) << where;
}

struct ColourCase {
  const char *what;
  sim::world::Colour colour;
};

class RoundTrip : public testing::TestWithParam<ColourCase> {};

TEST_P(RoundTrip, APlainViewComesBackInItsColour) {
  // Every sample has the same colour, so whichever neighbours the raw layout takes a component
  // from, the value to expect stays the same.
  const sim::world::View view(std::size_t{sim::world::kViewColumns} * sim::world::kViewRows,
                              GetParam().colour);
  const auto picture = through_the_library(sim::camera_bytes(view));
  // Both side edges, the middle, and the top and bottom rows are looked at, because a mistake in
  // the layout may show only at a border.
  for (int column : {0, 1, 2, 3, 4, 5, 127, 128, 254, 255}) {
    for (int row : {0, 95, 191}) {
      expect_near(at(*picture, column, row), GetParam().colour,
                  std::to_string(column) + ", " + std::to_string(row));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Colours, RoundTrip,
    testing::Values(ColourCase{"red box", {200, 40, 40}}, ColourCase{"green box", {50, 160, 70}},
                    ColourCase{"blue box", {40, 70, 200}}, ColourCase{"yellow box", {230, 200, 40}},
                    ColourCase{"light floor", {225, 222, 210}},
                    ColourCase{"dark line", {35, 35, 40}}, ColourCase{"grey", {128, 128, 128}}),
    quomc_test::CaseName());

TEST(RoundTrip, ARenderedSceneComesBackWhereItsAreasArePlain) {
  const sim::world::World world(sim::world::parse_world(
      R"({"arena": {"width": 2, "depth": 2},
          "boxes": [{"x": 0.45, "y": 1.0, "width": 0.1, "depth": 0.3, "colour": [40, 70, 200]}],
          "robot": {"x": 0.9, "y": 1.0, "heading": 0}})",
      "test world"));
  // The camera looks away from the heading, so at heading 0 it faces the box on the robot's -x
  // side.
  const sim::world::View view = sim::world::Camera(world).render(world.pose(0));
  const auto picture = through_the_library(sim::camera_bytes(view));
  // Colours are compared only inside plain areas, as neighbouring samples of different colours
  // would mix at an edge. The wanted colour is read from the rendered view itself: with 256
  // columns, column 128 of row 96 is sample 96 * 256 + 128 = 24704.
  for (auto [column, row] : {std::pair{128, 96}, {100, 60}, {160, 150}, {128, 2}, {20, 190}}) {
    expect_near(at(*picture, column, row), view[row * sim::world::kViewColumns + column],
                std::to_string(column) + ", " + std::to_string(row));
  }
}

// The camera rounds every sample as std::lround would, held to a byte, without calling it.
TEST(CameraRounding, RoundsHalvesAwayFromZeroAndHoldsToAByte) {
  // The largest double below one half. Adding 0.5 to it gives exactly 1.0 in double arithmetic, so
  // rounding by adding a half and truncating would yield 1 where 0 is right.
  const double below_half = std::nextafter(0.5, 0.0);
  const struct {
    double value;
    int byte;
  } cases[] = {{0.0, 0},
               {-0.0, 0},
               {0.5, 1},
               {below_half, 0},
               {1.5, 2},
               {2.5, 3},
               {127.49999999, 127},
               {127.5, 128},
               {254.5, 255},
               {std::nextafter(254.5, 0.0), 254},
               {255.0, 255},
               {255.4, 255},
               {1e300, 255},
               {-0.5, 0},
               {-1e300, 0},
               {std::nan(""), 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(sim::world::rounded_byte(c.value), c.byte) << c.value;
    // NaN is checked against the table alone, because std::lround has no defined result for it.
    if (!std::isnan(c.value)) {
      // The inner clamp brings values such as 1e300 into the range of long before std::lround sees
      // them; the outer one then holds the result to a byte.
      EXPECT_EQ(sim::world::rounded_byte(c.value),
                static_cast<int>(std::clamp(std::lround(std::clamp(c.value, -1e9, 1e9)), 0L, 255L)))
          << c.value;
    }
  }
}

}  // namespace
