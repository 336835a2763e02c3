// rSavePicture into a file on a memory-backed folder, against a plain libjpeg encode of the same
// pixels at quality 100 into the same file: fopen, jpeg_stdio_dest, fclose.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuomC.h"
#include "camera_conversion.h"
#include "side_by_side.h"
#include "camera_frame.h"

namespace quomc_bench {
namespace {

constexpr int kRows = 192;
constexpr int kColumns = 256;
constexpr int kSavesPerBatch = 10;

// A file name in /dev/shm, removed with the object.
class ScratchFile {
 public:
  ScratchFile() : path_("/dev/shm/quomc-bench-" + std::to_string(getpid()) + ".jpg") {}
  ~ScratchFile() { unlink(path_.c_str()); }
  const char *path() const { return path_.c_str(); }

 private:
  std::string path_;
};

std::unique_ptr<Picture> rendered_picture() {
  auto picture = std::make_unique<Picture>();
  quomc::convert_camera_image(std::span<const std::uint8_t, quomc::kCameraImageBytes>(
                                  rendered_camera_frame().data(), quomc::kCameraImageBytes),
                              *picture);
  return picture;
}

// The pixels row after row, as libjpeg takes them.
std::vector<JSAMPLE> row_major(const Picture &picture) {
  std::vector<JSAMPLE> rgb;
  rgb.reserve(std::size_t{kRows} * kColumns * 3);
  for (int y = 0; y < kRows; ++y) {
    for (const auto &column : picture.pixels) {
      const Pixel &pixel = column[y];
      rgb.insert(rgb.end(), {pixel.red, pixel.green, pixel.blue});
    }
  }
  return rgb;
}

void plain_libjpeg_save(const std::vector<JSAMPLE> &rgb, const char *path) {
  std::FILE *file = std::fopen(path, "wb");
  if (file == nullptr) {
    std::perror(path);
    std::abort();
  }
  jpeg_compress_struct compressor;
  jpeg_error_mgr errors;
  compressor.err = jpeg_std_error(&errors);
  jpeg_create_compress(&compressor);
  jpeg_stdio_dest(&compressor, file);
  compressor.image_width = kColumns;
  compressor.image_height = kRows;
  compressor.input_components = 3;
  compressor.in_color_space = JCS_RGB;
  jpeg_set_defaults(&compressor);
  jpeg_set_quality(&compressor, 100, TRUE);
  jpeg_start_compress(&compressor, TRUE);
  while (compressor.next_scanline < compressor.image_height) {
    JSAMPROW row =
        const_cast<JSAMPLE *>(rgb.data()) + std::size_t{compressor.next_scanline} * kColumns * 3;
    jpeg_write_scanlines(&compressor, &row, 1);
  }
  jpeg_finish_compress(&compressor);
  std::fclose(file);
  jpeg_destroy_compress(&compressor);
}

void BM_SavePictureBesideFloor(benchmark::State &state) {
  const ScratchFile file;
  const auto picture = rendered_picture();
  const std::vector<JSAMPLE> rgb = row_major(*picture);
  const auto library = [&] {
    return seconds_of([&] {
             for (int k = 0; k < kSavesPerBatch; ++k) {
               rSavePicture(*picture, file.path());
             }
           }) /
           kSavesPerBatch;
  };
  const auto floor = [&] {
    return seconds_of([&] {
             for (int k = 0; k < kSavesPerBatch; ++k) {
               plain_libjpeg_save(rgb, file.path());
             }
           }) /
           kSavesPerBatch;
  };
  report(state, "rSavePicture to /dev/shm", alternate(state, library, floor));
}
BENCHMARK(BM_SavePictureBesideFloor)
    ->UseManualTime()
    ->Iterations(101)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quomc_bench
