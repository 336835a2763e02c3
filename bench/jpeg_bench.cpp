// JPEG compression of a full picture at quality 100, and decoding it again.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "QuomC.h"

namespace {

// Builds a smooth gradient that is the same on each call, so the JPEG benchmarks all work on equal
// content.
std::unique_ptr<Picture> photo_like_picture() {
  auto picture = std::make_unique<Picture>();
  picture->height = 192;
  picture->width = 256;
  for (int x = 0; x < 256; ++x) {
    for (int y = 0; y < 192; ++y) {
      // The product reaches at most 255 * 191, and dividing by 191 brings it back to 255, so no
      // channel wraps; at x = 128, y = 96 the values are 128, 64 and 159.
      picture->pixels[x][y] =
          Pixel{static_cast<unsigned char>(x), static_cast<unsigned char>((x * y) / 191),
                static_cast<unsigned char>(255 - y)};
    }
  }
  return picture;
}

// A saved picture in a scratch file that lasts as long as the object.
class SavedPicture {
 public:
  SavedPicture() {
    // A writable array, since mkstemps replaces the X's in place.
    char pattern[] = "/tmp/quomc-bench-XXXXXX.jpg";
    // The 4 is the length of ".jpg", which mkstemps keeps as the suffix. Only the name is needed,
    // so the descriptor is closed before the picture is saved under that path.
    const int fd = mkstemps(pattern, 4);
    close(fd);
    path_ = pattern;
    rSavePicture(*photo_like_picture(), path_.c_str());
  }
  ~SavedPicture() { unlink(path_.c_str()); }
  const char *path() const { return path_.c_str(); }

 private:
  std::string path_;
};

void BM_WriteJpegFile(benchmark::State &state) {
  const auto picture = photo_like_picture();
  for (auto _ : state) {
    std::FILE *sink = std::fopen("/dev/null", "wb");
    write_JPEG_file(192, 256, sink, 100, *picture);
  }
  state.SetItemsProcessed(state.iterations() * 192 * 256);
}
BENCHMARK(BM_WriteJpegFile);

void BM_ReadJpegFile(benchmark::State &state) {
  const SavedPicture saved;
  for (auto _ : state) {
    int height = 0;
    int width = 0;
    unsigned char *rgb = read_JPEG_file(saved.path(), &height, &width);
    benchmark::DoNotOptimize(rgb);
    // The decoded buffer belongs to the caller; freeing it is part of the measured time.
    std::free(rgb);
  }
  state.SetItemsProcessed(state.iterations() * 192 * 256);
}
BENCHMARK(BM_ReadJpegFile);

// Besides decoding, the time covers assigning the returned record to *picture.
void BM_LoadPicture(benchmark::State &state) {
  const SavedPicture saved;
  auto picture = std::make_unique<Picture>();
  for (auto _ : state) {
    *picture = rLoadPicture(saved.path());
    benchmark::DoNotOptimize(picture->pixels[0][0]);
  }
  state.SetItemsProcessed(state.iterations() * 192 * 256);
}
BENCHMARK(BM_LoadPicture);

}  // namespace
