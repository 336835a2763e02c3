// libFuzzer target: arbitrary bytes as a JPEG file for read_JPEG_file and rLoadPicture.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "QuomC.h"

namespace {

// Images above this many pixels only cost time: the decoder's paths are the same.
constexpr unsigned long kMostPixels = 1UL << 20;

struct HeaderErrors {
  jpeg_error_mgr manager;
  std::jmp_buf landing;
};

[[noreturn]] void abandon_header(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<HeaderErrors *>(cinfo->err)->landing, 1);
}

// False for an image whose header declares more than kMostPixels. Input that has no readable
// header goes to the library as it is.
bool small_enough(const std::uint8_t *data, std::size_t size) {
  jpeg_decompress_struct cinfo;
  HeaderErrors errors;
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = abandon_header;
  errors.manager.emit_message = [](j_common_ptr, int) {};
  if (setjmp(errors.landing) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  const bool small =
      static_cast<unsigned long>(cinfo.image_width) * cinfo.image_height <= kMostPixels;
  jpeg_destroy_decompress(&cinfo);
  return small;
}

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
  if (size == 0 || !small_enough(data, size)) {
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
