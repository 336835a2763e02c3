// libFuzzer target: arbitrary bytes as a JPEG file for read_JPEG_file and rLoadPicture. Every
// header goes to the library, the huge ones too: it runs under memory limits, so that an input
// that makes the library allocate too much is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "QuomC.h"

namespace {

// The input as a file without touching the disk.
const std::string &input_path(int &fd) {
  static const std::string path = [&] {
    fd = memfd_create("jpeg-fuzz-input", 0);
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

Picture loaded;  // too large for every call's stack frame under the sanitizers

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  static int fd = -1;
  const std::string &path = input_path(fd);
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
    std::abort();
  }

  int height = -1;
  int width = -1;
  unsigned char *rgb = read_JPEG_file(path.c_str(), &height, &width);
  if (rgb != nullptr) {
    // Every byte of the buffer is there and was written.
    unsigned sum = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(height) * width * 3; ++i) {
      sum += rgb[i];
    }
    std::free(rgb);
    if (height <= 0 || width <= 0 || sum == ~0u) {
      std::abort();
    }
  }

  loaded = rLoadPicture(path.c_str());
  if (loaded.height != 192 || loaded.width != 256) {
    std::abort();
  }
  return 0;
}
