// rLoadPicture and read_JPEG_file on a saved camera picture, against the loader a careful
// programmer writes by hand with libjpeg: fopen, jpeg_stdio_src, several rows per
// jpeg_read_scanlines into a small buffer, each row copied into the Picture's columns, fclose.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <benchmark/benchmark.h>

#include "QuomC.h"
#include "camera_frame.h"
#include "scratch_file.h"
#include "side_by_side.h"

namespace quomc_bench {
namespace {

constexpr int kRows = 192;
constexpr int kColumns = 256;
constexpr int kLoadsPerBatch = 10;
constexpr int kRowsPerRead = 16;

// The camera picture saved by the library, in /dev/shm so that the disk plays no part.
class SavedCameraPicture {
 public:
  // The picture is written once, before any timing, and deleted with this object, which therefore
  // has to outlive the loads from path().
  SavedCameraPicture() { rSavePicture(*rendered_picture(), file_.path()); }
  const char *path() const { return file_.path(); }

 private:
  ScratchFile file_{"/dev/shm", "load"};
};

void plain_libjpeg_load(const char *path, Picture &picture) {
  std::FILE *file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::perror(path);
    std::abort();
  }
  jpeg_decompress_struct decompressor;
  jpeg_error_mgr errors;
  // The error manager has to be in place before jpeg_create_decompress, which already reports
  // failures through it. The standard one ends the process on a fatal error, so no error return is
  // checked below.
  decompressor.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&decompressor);
  jpeg_stdio_src(&decompressor, file);
  jpeg_read_header(&decompressor, TRUE);
  // This belongs between the two calls around it: jpeg_read_header would overwrite an earlier
  // choice with its default, and jpeg_start_decompress fixes the output format. RGB gives the
  // three samples a pixel that stride counts on.
  decompressor.out_color_space = JCS_RGB;
  jpeg_start_decompress(&decompressor);
  const JDIMENSION stride = decompressor.output_width * 3;
  // Rows from the image pool are released by jpeg_finish_decompress, so nothing frees them by
  // hand. A picture 256 wide has rows of 768 bytes.
  JSAMPARRAY rows = (*decompressor.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&decompressor),
                                                      JPOOL_IMAGE, stride, kRowsPerRead);
  while (decompressor.output_scanline < decompressor.output_height) {
    // Taken before the read, which moves output_scanline on: with first at 32 and 16 rows
    // returned, rows[0] to rows[15] are picture rows 32 to 47.
    const int first = static_cast<int>(decompressor.output_scanline);
    const int got = static_cast<int>(jpeg_read_scanlines(&decompressor, rows, kRowsPerRead));
    // Fewer rows than asked for may come back, hence got. Rows past kRows are decoded but not
    // stored, since jpeg_finish_decompress raises an error when scanlines are left unread.
    for (int k = 0; k < got && first + k < kRows; ++k) {
      const JSAMPLE *sample = rows[k];
      for (int x = 0; x < kColumns; ++x, sample += 3) {
        picture.pixels[x][first + k] = Pixel{sample[0], sample[1], sample[2]};
      }
    }
  }
  jpeg_finish_decompress(&decompressor);
  jpeg_destroy_decompress(&decompressor);
  std::fclose(file);
  benchmark::DoNotOptimize(picture.pixels[0][0]);
}

void BM_LoadPictureBesideFloor(benchmark::State &state) {
  const SavedCameraPicture saved;
  auto picture = std::make_unique<Picture>();
  const auto library = [&] {
    *picture = rLoadPicture(saved.path());
    benchmark::DoNotOptimize(picture->pixels[0][0]);
  };
  report(state, "rLoadPicture from /dev/shm", alternate_calls(state, kLoadsPerBatch, library, [&] {
           plain_libjpeg_load(saved.path(), *picture);
         }));
}
BENCHMARK(BM_LoadPictureBesideFloor)
    ->UseManualTime()
    ->Iterations(101)
    ->Unit(benchmark::kMillisecond);

void BM_ReadJpegFileBesideFloor(benchmark::State &state) {
  const SavedCameraPicture saved;
  auto picture = std::make_unique<Picture>();
  const auto library = [&] {
    int height = kRows;
    int width = kColumns;
    unsigned char *rgb = read_JPEG_file(saved.path(), &height, &width);
    benchmark::DoNotOptimize(rgb);
    // The caller owns the buffer, and its release counts in the library's time.
    std::free(rgb);
  };
  report(state, "read_JPEG_file from /dev/shm",
         alternate_calls(state, kLoadsPerBatch, library,
                         [&] { plain_libjpeg_load(saved.path(), *picture); }));
}
BENCHMARK(BM_ReadJpegFileBesideFloor)
    ->UseManualTime()
    ->Iterations(101)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quomc_bench
