#include "jpeg_compress.h"

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>

#include "common/sigpipe.h"

namespace quomc {
namespace {

constexpr int kScratchBytes = kPictureRows * kPictureColumns * 3;
constexpr std::size_t kOutputChunk = 16384;

struct ReturningErrors {
  jpeg_error_mgr manager;
  std::jmp_buf landing;
};

[[noreturn]] void return_from_compression(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ReturningErrors *>(cinfo->err)->landing, 1);
}

// A libjpeg destination that writes to a descriptor; libjpeg's pointer to it is its first
// member.
struct DescriptorDestination {
  jpeg_destination_mgr manager;
  int fd;
  long long deadline;
  bool timed_out;
  JOCTET buffer[kOutputChunk];
};

DescriptorDestination &destination_of(j_compress_ptr cinfo) {
  return *reinterpret_cast<DescriptorDestination *>(cinfo->dest);
}

// Waits until fd takes more bytes; false once the deadline has passed.
bool wait_writable(int fd, long long deadline) {
  for (;;) {
    int left = -1;
    if (deadline >= 0) {
      const long long now = monotonic_milliseconds();
      if (now >= deadline) {
        return false;
      }
      left = static_cast<int>(deadline - now);
    }
    pollfd entry{fd, POLLOUT, 0};
    const int ready = poll(&entry, 1, left);
    if (ready > 0 || (ready < 0 && errno != EINTR)) {
      return true;
    }
  }
}

bool write_all(DescriptorDestination &destination, const JOCTET *bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(destination.fd, bytes, size);
    if (written > 0) {
      bytes += written;
      size -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_writable(destination.fd, destination.deadline)) {
        destination.timed_out = true;
        return false;
      }
    } else {
      return false;
    }
  }
  return true;
}

void start_output(j_compress_ptr cinfo) {
  DescriptorDestination &destination = destination_of(cinfo);
  destination.manager.next_output_byte = destination.buffer;
  destination.manager.free_in_buffer = kOutputChunk;
}

boolean flush_full_buffer(j_compress_ptr cinfo) {
  DescriptorDestination &destination = destination_of(cinfo);
  if (!write_all(destination, destination.buffer, kOutputChunk)) {
    ERREXIT(cinfo, JERR_FILE_WRITE);
  }
  start_output(cinfo);
  return TRUE;
}

void flush_rest(j_compress_ptr cinfo) {
  DescriptorDestination &destination = destination_of(cinfo);
  const std::size_t used = kOutputChunk - destination.manager.free_in_buffer;
  if (!write_all(destination, destination.buffer, used)) {
    ERREXIT(cinfo, JERR_FILE_WRITE);
  }
}

// Row-major RGB: the pixels of row 0 left to right, then row 1, and so on.
void fill_rows(unsigned char *scratch, int rows, int columns, const Picture &picture) {
  unsigned char *next = scratch;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      const Pixel &pixel = picture.pixels[x][y];
      *next++ = pixel.red;
      *next++ = pixel.green;
      *next++ = pixel.blue;
    }
  }
}

// Holds only trivial locals: a libjpeg error longjmps back into it.
Compressed compress_rows(const JpegTarget &target, int rows, int columns, int quality,
                         unsigned char *scratch, DescriptorDestination *destination,
                         bool print_errors) {
  jpeg_compress_struct cinfo;
  ReturningErrors errors;
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = return_from_compression;
  if (setjmp(errors.landing) != 0) {
    if (print_errors) {
      (*cinfo.err->output_message)(reinterpret_cast<j_common_ptr>(&cinfo));
    }
    jpeg_destroy_compress(&cinfo);
    return Compressed{false, destination != nullptr && destination->timed_out};
  }
  jpeg_create_compress(&cinfo);
  if (destination != nullptr) {
    destination->manager.init_destination = start_output;
    destination->manager.empty_output_buffer = flush_full_buffer;
    destination->manager.term_destination = flush_rest;
    destination->fd = target.fd;
    destination->deadline = target.deadline;
    destination->timed_out = false;
    cinfo.dest = &destination->manager;
  } else {
    jpeg_stdio_dest(&cinfo, target.stream);
  }

  cinfo.image_width = static_cast<JDIMENSION>(columns);
  cinfo.image_height = static_cast<JDIMENSION>(rows);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);

  const int stride = columns * 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = scratch + static_cast<long>(cinfo.next_scanline) * stride;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return Compressed{true, false};
}

}  // namespace

long long monotonic_milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

bool compressible_size(int rows, int columns) {
  return rows >= 1 && rows <= kPictureRows && columns >= 1 && columns <= kPictureColumns;
}

Compressed compress_picture(const JpegTarget &target, int rows, int columns, int quality,
                            const Picture &picture, bool print_errors) {
  auto *scratch = static_cast<unsigned char *>(std::malloc(kScratchBytes));
  auto *destination =
      target.fd >= 0
          ? static_cast<DescriptorDestination *>(std::malloc(sizeof(DescriptorDestination)))
          : nullptr;
  if (scratch == nullptr || (target.fd >= 0 && destination == nullptr)) {
    std::fputs("write_JPEG_file: not enough memory to compress a picture\n", stderr);
    std::free(scratch);
    std::free(destination);
    return Compressed{};
  }
  fill_rows(scratch, rows, columns, picture);
  Compressed result;
  {
    const SigpipeHeld held;
    result = compress_rows(target, rows, columns, quality, scratch, destination, print_errors);
  }
  std::free(destination);
  std::free(scratch);
  return result;
}

}  // namespace quomc
