// rTakePicture against the scripted peer: the camera command, the colour conversion and where
// each pixel lands.
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "case_name.h"
#include "scripted_peer.h"

using quomc_test::Bytes;
using quomc_test::ScriptedPeer;

namespace {

constexpr int kRows = 192;
constexpr int kColumns = 256;
constexpr std::uint8_t kCamera = 0x53;

// The reply has to be scripted before the call: rTakePicture sends the command and reads the frame
// in one go, which leaves no later moment to supply it.
std::unique_ptr<Picture> take_picture(ScriptedPeer &peer, Bytes raw) {
  peer.reply(kCamera, std::move(raw));
  auto picture = std::make_unique<Picture>();
  *picture = rTakePicture();
  return picture;
}

// The camera's bytes by column position: V, Y, U, Y.
enum class Kind { V, Y, U };

Kind kind_of(int column) {
  constexpr Kind kPattern[4] = {Kind::V, Kind::Y, Kind::U, Kind::Y};
  return kPattern[column % 4];
}

// A frame in which every V byte is v, every Y byte y and every U byte u.
Bytes uniform_frame(std::uint8_t y, std::uint8_t u, std::uint8_t v) {
  // The frame is row-major, one byte per pixel, 192 * 256 = 49152 in all. As 256 is a multiple of
  // 4, the V, Y, U, Y pattern starts afresh in each row and p % kColumns is enough to find the
  // kind.
  Bytes raw(std::size_t{kRows} * kColumns);
  for (int p = 0; p < kRows * kColumns; ++p) {
    const Kind kind = kind_of(p % kColumns);
    raw[p] = kind == Kind::Y ? y : kind == Kind::U ? u : v;
  }
  return raw;
}

bool same(const Pixel &a, const Pixel &b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

std::string text(const Pixel &p) {
  return "(" + std::to_string(p.red) + ", " + std::to_string(p.green) + ", " +
         std::to_string(p.blue) + ")";
}

struct ColourCase {
  const char *what;
  std::uint8_t y, u, v;
  Pixel expected;
};

class CameraColour : public testing::TestWithParam<ColourCase> {};

// Traced for y 100, u 150, v 90: the chroma offsets are 22 and -38, so red is 100 - 43.31 = 56.69,
// green 100 - 8.68 + 27.24 = 118.56 and blue 100 + 44.71 = 144.71, truncated to 56, 118 and 144.
// In the last case v is -100 and green 128 + 71.69 = 199; a factor of 0.58 would give 186.
TEST_P(CameraColour, UniformFrameGivesThatColourEverywhere) {
  const ColourCase &c = GetParam();
  ScriptedPeer peer;
  const auto picture = take_picture(peer, uniform_frame(c.y, c.u, c.v));
  EXPECT_EQ(peer.packets(), std::vector<Bytes>{{kCamera}});
  EXPECT_EQ(picture->height, kRows);
  EXPECT_EQ(picture->width, kColumns);
  // Wrong pixels are counted so that a broken conversion gives one failure and not up to 49152.
  int wrong = 0;
  for (const auto &column : picture->pixels) {
    for (const Pixel &pixel : column) {
      wrong += same(pixel, c.expected) ? 0 : 1;
    }
  }
  EXPECT_EQ(wrong, 0) << "pixel (0, 0) is " << text(picture->pixels[0][0]) << ", expected "
                      << text(c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Camera, CameraColour,
    testing::Values(ColourCase{"all 128 is mid gray", 128, 128, 128, {128, 128, 128}},
                    ColourCase{"values are truncated", 100, 150, 90, {56, 118, 144}},
                    ColourCase{
                        "green and blue above 255 are clamped", 250, 255, 0, {104, 255, 255}},
                    ColourCase{"negative green is clamped to 0", 0, 128, 255, {144, 0, 0}},
                    ColourCase{"green uses 0.7169 for V", 128, 128, 28, {14, 199, 128}}),
    quomc_test::CaseName());

// The byte that pixel column takes its component of that kind from: its own byte when it
// has that kind, else from column 3 on the nearest one before it, and in columns 0 to 2 the
// nearest one after it.
int source_column(int column, Kind kind) {
  if (kind_of(column) == kind) {
    return column;
  }
  // The walk cannot leave the row. Going back from column 3 or later, each kind turns up within
  // three steps, as V for column 3 does at 0; going forward from columns 0 to 2 it ends at column
  // 4 at the latest, as V for column 1 does.
  const int step = column >= 3 ? -1 : +1;
  int source = column + step;
  while (kind_of(source) != kind) {
    source += step;
  }
  return source;
}

// Clamping comes before the cast because converting a double outside the range of unsigned char is
// undefined. The cast then drops the fraction.
unsigned char clamp(double value) {
  return static_cast<unsigned char>(std::clamp(value, 0.0, 255.0));
}

Pixel expected_pixel(const Bytes &raw, int row, int column) {
  const std::uint8_t *line = raw.data() + static_cast<std::ptrdiff_t>(row) * kColumns;
  const double y = line[source_column(column, Kind::Y)];
  const double u = line[source_column(column, Kind::U)] - 128.0;
  const double v = line[source_column(column, Kind::V)] - 128.0;
  return Pixel{clamp(y + 1.13983 * v), clamp(y - 0.39466 * u - 0.7169 * v), clamp(y + 2.03211 * u)};
}

class CameraFrame : public testing::TestWithParam<unsigned> {};

TEST_P(CameraFrame, EveryPixelMatchesAnIndependentConversionAtItsFlatIndex) {
  std::mt19937 random(GetParam());
  Bytes raw(std::size_t{kRows} * kColumns);
  // The seed fixes the sequence, so a failing frame comes back the same on the next run.
  for (auto &byte : raw) {
    byte = static_cast<std::uint8_t>(random());
  }
  ScriptedPeer peer;
  const auto picture = take_picture(peer, raw);
  const Pixel *flat = &picture->pixels[0][0];
  int wrong = 0;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const Pixel expected = expected_pixel(raw, row, column);
      // The raw bytes lie row by row but the picture column by column: row 2 of column 1 is at 1 *
      // 192 + 2 = 194.
      const Pixel &got = flat[column * kRows + row];
      // The increment runs for mismatches alone, so wrong counts them all while the first five are
      // printed.
      if (!same(got, expected) && ++wrong <= 5) {
        ADD_FAILURE() << "row " << row << " column " << column << ": " << text(got) << ", expected "
                      << text(expected);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Camera, CameraFrame, testing::Values(1u, 2u, 3u));

// Columns 1 and 2 look forward for V and find byte 4; columns 4 and 5 look back for U and find
// byte 2. All four thus combine u 150 with v 90. Column 3 looks back for V and gets the neutral
// 128 of byte 0, which leaves red at 100.
TEST(Camera, ColumnsOneAndFiveTakeTheirChromaFromBytesTwoAndFour) {
  Bytes raw = uniform_frame(100, 128, 128);
  raw[2] = 150;  // U of row 0
  raw[4] = 90;   // V of row 0
  ScriptedPeer peer;
  const auto picture = take_picture(peer, raw);
  for (int column : {1, 2, 4, 5}) {
    EXPECT_PRED2(same, picture->pixels[column][0], (Pixel{56, 118, 144})) << "column " << column;
  }
  EXPECT_EQ(picture->pixels[3][0].red, 100) << "column 3 takes its V from byte 0";
  EXPECT_EQ(picture->pixels[1][1].red, 100) << "row 1 keeps its own chroma";
}

}  // namespace
