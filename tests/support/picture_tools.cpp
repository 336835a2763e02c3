/*
 * Builds 256 x 192 test pictures, decodes image files through ImageMagick's command-line tools,
 * and measures how far the two differ. Pictures store pixels by column, as pixels[x][y], while
 * decoded images hold packed RGB rows, so comparisons go through RgbImage::at. Shell commands
 * share one pipe reader, and paths are quoted before they enter a command. The tools identify and
 * convert must be on the PATH.
 */
#include "picture_tools.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace quomc_test {

std::unique_ptr<Picture> black_picture() {
  auto picture = std::make_unique<Picture>();
  picture->height = 192;
  picture->width = 256;
  return picture;
}

std::unique_ptr<Picture> smooth_picture() {
  auto picture = black_picture();
  for (int x = 0; x < 256; ++x) {
    for (int y = 0; y < 192; ++y) {
      // The factor 255 / 191 stretches the 192 rows over the full byte: y = 191 gives 255, y = 100
      // gives 133. Blue peaks at (255 + 382) / 3 = 212, so no cast wraps.
      picture->pixels[x][y] =
          Pixel{static_cast<unsigned char>(x), static_cast<unsigned char>(y * 255 / 191),
                static_cast<unsigned char>((x + 2 * y) / 3)};
    }
  }
  return picture;
}

std::unique_ptr<Picture> noise_picture(unsigned seed) {
  auto picture = black_picture();
  std::mt19937 random(seed);
  for (auto &column : picture->pixels) {
    for (Pixel &pixel : column) {
      // The standard fixes the sequence of mt19937, and braces evaluate left to right, so one seed
      // gives the same picture everywhere.
      pixel = Pixel{static_cast<unsigned char>(random()), static_cast<unsigned char>(random()),
                    static_cast<unsigned char>(random())};
    }
  }
  return picture;
}

Pixel RgbImage::at(int x, int y) const {
  // With width 256, pixel (2, 1) starts at (256 + 2) * 3 = 774. No bounds are checked.
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
  return Pixel{rgb[i], rgb[i + 1], rgb[i + 2]};
}

RgbImage decode_with_imagemagick(const std::string &path) {
  RgbImage image;
  std::istringstream size(run("identify -format '%w %h' " + quoted(path)));
  size >> image.width >> image.height;
  // -depth 8 forces one byte per sample, which the size check below relies on.
  const std::string bytes = run("convert " + quoted(path) + " -depth 8 rgb:-");
  image.rgb.assign(bytes.begin(), bytes.end());
  EXPECT_EQ(image.rgb.size(), static_cast<std::size_t>(image.width) * image.height * 3) << path;
  return image;
}

RgbImage image_from_buffer(const unsigned char *rgb, int width, int height) {
  RgbImage image;
  image.width = width;
  image.height = height;
  image.rgb.assign(rgb, rgb + static_cast<std::size_t>(width) * height * 3);
  return image;
}

namespace {

int component_difference(const Pixel &a, const Pixel &b) {
  return std::max(
      {std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

}  // namespace

// Clipping to the shared area keeps at() in range; an image of zero size yields 0.
int max_difference(const Picture &picture, const RgbImage &image) {
  int worst = 0;
  for (int x = 0; x < std::min(256, image.width); ++x) {
    for (int y = 0; y < std::min(192, image.height); ++y) {
      worst = std::max(worst, component_difference(picture.pixels[x][y], image.at(x, y)));
    }
  }
  return worst;
}

int max_component_outside(const Picture &picture, int width, int height) {
  int worst = 0;
  for (int x = 0; x < 256; ++x) {
    for (int y = 0; y < 192; ++y) {
      if (x >= width || y >= height) {
        worst = std::max(worst, component_difference(picture.pixels[x][y], Pixel{0, 0, 0}));
      }
    }
  }
  return worst;
}

namespace {

std::string output_and_status(const std::string &command, int &status) {
  std::FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    // -1 does not decode as a normal exit, so run fails the test.
    status = -1;
    return "";
  }
  std::string output;
  char chunk[65536];
  std::size_t got;
  // Reading to the end before pclose keeps the command from blocking on a full pipe. append takes
  // a count, so zero bytes in image data survive.
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
    output.append(chunk, got);
  }
  status = pclose(pipe);
  return output;
}

}  // namespace

std::string run(const std::string &command) {
  int status = 0;
  std::string output = output_and_status(command, status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  return output;
}

std::string output_of(const std::string &command) {
  int status = 0;
  return output_and_status(command, status);
}

std::string quoted(const std::string &text) {
  std::string result = "'";
  for (char c : text) {
    // Single quotes allow no escapes inside, so a quote closes them, adds \' and reopens them:
    // it's becomes 'it'\''s'.
    result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return result + "'";
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quomc-pictures-XXXXXX").string();
  // mkdtemp writes the final name over the X's in pattern, so path_ is set afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The error_code overload reports a failed removal without throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::uint8_t> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string &path, const std::vector<std::uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace quomc_test
