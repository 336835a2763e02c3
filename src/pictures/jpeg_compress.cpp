#include "jpeg_compress.h"

#include <csetjmp>
#include <cstdlib>

#include <jpeglib.h>

namespace quomc {
namespace {

constexpr int kScratchBytes = kPictureRows * kPictureColumns * 3;

struct ReturningErrors {
  jpeg_error_mgr manager;
  std::jmp_buf landing;
};

[[noreturn]] void return_from_compression(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ReturningErrors *>(cinfo->err)->landing, 1);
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

// Holds only trivial locals: a libjpeg error may longjmp back into it.
bool compress_rows(std::FILE *out, int rows, int columns, int quality, unsigned char *scratch,
                   OnJpegError on_error) {
  jpeg_compress_struct cinfo;
  ReturningErrors errors;
  cinfo.err = jpeg_std_error(&errors.manager);
  if (on_error == OnJpegError::Return) {
    errors.manager.error_exit = return_from_compression;
    if (setjmp(errors.landing) != 0) {
      jpeg_destroy_compress(&cinfo);
      return false;
    }
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);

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
  return true;
}

}  // namespace

bool compressible_size(int rows, int columns) {
  return rows >= 1 && rows <= kPictureRows && columns >= 1 && columns <= kPictureColumns;
}

bool compress_picture(std::FILE *out, int rows, int columns, int quality, const Picture &picture,
                      OnJpegError on_error) {
  auto *scratch = static_cast<unsigned char *>(std::malloc(kScratchBytes));
  if (scratch == nullptr) {
    std::fputs("write_JPEG_file: not enough memory to compress a picture\n", stderr);
    std::fclose(out);
    return false;
  }
  fill_rows(scratch, rows, columns, picture);
  const bool written = compress_rows(out, rows, columns, quality, scratch, on_error);
  const bool closed = std::fclose(out) == 0;
  std::free(scratch);
  return written && closed;
}

}  // namespace quomc
