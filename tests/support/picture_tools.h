// Pictures to test with, files made and decoded by ImageMagick, and scratch directories.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QuomC.h"

namespace quomc_test {

// Pictures live on the heap: each is about 147 KB.
std::unique_ptr<Picture> black_picture();
// Red grows to the right, green downwards, blue along the diagonal: smooth enough that a
// JPEG of quality 100 keeps it closely, and no two columns or rows alike.
std::unique_ptr<Picture> smooth_picture();
// Every byte random: its JPEG is far larger than a pipe holds.
std::unique_ptr<Picture> noise_picture(unsigned seed);

// A decoded image, row-major RGB.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  Pixel at(int x, int y) const;
};

// Decodes an image file with ImageMagick, independently of the library.
RgbImage decode_with_imagemagick(const std::string &path);
// The same form for a buffer from read_JPEG_file.
RgbImage image_from_buffer(const unsigned char *rgb, int width, int height);

// Largest difference of one colour component over the top-left part that both cover.
int max_difference(const Picture &picture, const RgbImage &image);
// Largest component anywhere outside the top-left width x height of picture.
int max_component_outside(const Picture &picture, int width, int height);

// Runs a shell command and returns its standard output; the test fails when it does not exit 0.
std::string run(const std::string &command);
// Runs a shell command and returns its standard output, whatever its exit status.
std::string output_of(const std::string &command);
std::string quoted(const std::string &text);

// A fresh directory, removed with everything in it at the end of the scope.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::vector<std::uint8_t> read_file(const std::string &path);
void write_file(const std::string &path, const std::vector<std::uint8_t> &bytes);

}  // namespace quomc_test
