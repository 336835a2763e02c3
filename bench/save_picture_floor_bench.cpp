// rSavePicture into a file on a memory-backed folder, against a plain libjpeg encode of the same
// pixels at quality 100 into the same file: fopen, jpeg_stdio_dest, fclose. And rSavePicture
// over an existing file in a folder on disk, against the same encode into a new file beside it
// that is flushed to the disk (fsync) and renamed over the old one by hand.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuomC.h"
#include "side_by_side.h"
#include "camera_frame.h"
#include "scratch_file.h"

namespace quomc_bench {
namespace {

constexpr int kRows = 192;
constexpr int kColumns = 256;
constexpr int kSavesPerBatch = 10;
// Each durable save waits for the disk: fewer of them.
constexpr int kDurableSavesPerBatch = 3;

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

[[noreturn]] void fail(const std::string &what) {
  std::perror(what.c_str());
  std::abort();
}

void plain_libjpeg_encode(const std::vector<JSAMPLE> &rgb, std::FILE *file) {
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
  jpeg_destroy_compress(&compressor);
}

void plain_libjpeg_save(const std::vector<JSAMPLE> &rgb, const char *path) {
  std::FILE *file = std::fopen(path, "wb");
  if (file == nullptr) {
    fail(path);
  }
  plain_libjpeg_encode(rgb, file);
  std::fclose(file);
}

// The durable replacement by hand: a new file beside path, on the disk before it is renamed
// over path.
void durable_libjpeg_save(const std::vector<JSAMPLE> &rgb, const std::string &path) {
  const std::string temporary = path + ".new";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  std::FILE *file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (file == nullptr) {
    fail(temporary);
  }
  plain_libjpeg_encode(rgb, file);
  if (std::fflush(file) != 0 || fsync(fd) != 0 || std::fclose(file) != 0 ||
      std::rename(temporary.c_str(), path.c_str()) != 0) {
    fail(temporary);
  }
}

void BM_SavePictureBesideFloor(benchmark::State &state) {
  const ScratchFile file("/dev/shm", "save");
  const auto picture = rendered_picture();
  const std::vector<JSAMPLE> rgb = row_major(*picture);
  report(state, "rSavePicture to /dev/shm",
         alternate_calls(
             state, kSavesPerBatch, [&] { rSavePicture(*picture, file.path()); },
             [&] { plain_libjpeg_save(rgb, file.path()); }));
}
BENCHMARK(BM_SavePictureBesideFloor)
    ->UseManualTime()
    ->Iterations(101)
    ->Unit(benchmark::kMillisecond);

// In the build folder, which lies on a disk where /tmp may be memory-backed.
void BM_SavePictureOverADiskFileBesideFloor(benchmark::State &state) {
  const ScratchFile file(QUOMC_BENCH_DISK_DIR, "durable");
  const auto picture = rendered_picture();
  const std::vector<JSAMPLE> rgb = row_major(*picture);
  plain_libjpeg_save(rgb, file.path());  // the file each save replaces
  report(state, "rSavePicture over a disk file",
         alternate_calls(
             state, kDurableSavesPerBatch, [&] { rSavePicture(*picture, file.path()); },
             [&] { durable_libjpeg_save(rgb, file.path()); }));
}
BENCHMARK(BM_SavePictureOverADiskFileBesideFloor)
    ->UseManualTime()
    ->Iterations(61)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quomc_bench
