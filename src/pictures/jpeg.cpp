// JPEG files: the libjpeg routines and saving and loading Pictures.
#include "api.h"

#include "link/boundary.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "jpeg_compress.h"
#include "save_target.h"

namespace {

using quomc::kPictureColumns;
using quomc::kPictureRows;

// A write that libjpeg gave up on: its own message is out already.
quomc::Failure printed_by_libjpeg() { return quomc::Failure{}; }

// Larger than any photo a user would load. A header may claim up to 65500 x 65500 pixels in a
// few bytes of file; such an image is refused before anything is allocated for it.
constexpr int kMostMegapixels = 64;
constexpr std::uint64_t kMostPixels = std::uint64_t{kMostMegapixels} << 20;
// libjpeg's own working memory: a progressive image of the largest size needs about 576 MB.
constexpr long kMostDecoderMemory = 640L << 20;

// libjpeg's error manager with the place to jump back to right behind it: my_error_exit finds
// the jump buffer from the decompressor's error pointer.
struct JpegErrorRecord {
  jpeg_error_mgr manager;
  std::jmp_buf landing;
};

// Gives up on a decompression that started: releases everything and gives null.
unsigned char *abandon(jpeg_decompress_struct *cinfo, std::FILE *infile, unsigned char *result) {
  jpeg_destroy_decompress(cinfo);
  std::fclose(infile);
  std::free(result);
  return nullptr;
}

// The buffer's size, or 0 when it is beyond what an int can count.
std::size_t decoded_bytes(const jpeg_decompress_struct &cinfo) {
  const std::size_t bytes = std::size_t{cinfo.output_height} * cinfo.output_width * 3;
  return bytes <= INT_MAX ? bytes : 0;
}

// Rows asked of libjpeg per call: it gives at most one band of blocks (8 or 16 rows) at a time.
constexpr JDIMENSION kRowsPerRead = 16;

// Decodes the rows straight into their places in result, several per call. Holds only trivial
// locals: a libjpeg error longjmps over it.
void read_rows_into(jpeg_decompress_struct &cinfo, unsigned char *result) {
  const std::size_t stride = std::size_t{cinfo.output_width} * 3;
  JSAMPROW rows[kRowsPerRead];
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION first = cinfo.output_scanline;
    const JDIMENSION count = std::min(kRowsPerRead, cinfo.output_height - first);
    for (JDIMENSION k = 0; k < count; ++k) {
      rows[k] = result + (first + k) * stride;
    }
    if (jpeg_read_scanlines(&cinfo, rows, count) == 0) {
      break;  // jpeg_finish_decompress reports the missing rows
    }
  }
}

// Decodes infile and closes it. Holds only trivial locals: libjpeg errors longjmp back here.
unsigned char *decode_rgb(std::FILE *infile, const char *filename, int *height, int *width) {
  jpeg_decompress_struct cinfo;
  JpegErrorRecord errors;
  unsigned char *volatile result = nullptr;

  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = my_error_exit;
  if (setjmp(errors.landing) != 0) {
    return abandon(&cinfo, infile, result);
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kMostDecoderMemory;
  jpeg_stdio_src(&cinfo, infile);
  jpeg_read_header(&cinfo, TRUE);
  if (std::uint64_t{cinfo.image_width} * cinfo.image_height > kMostPixels) {
    std::fprintf(stderr,
                 "read_JPEG_file: %s is %u x %u pixels, more than the %d megapixels a picture "
                 "file may have\n",
                 filename, cinfo.image_width, cinfo.image_height, kMostMegapixels);
    return abandon(&cinfo, infile, result);
  }
  cinfo.out_color_space = JCS_RGB;  // grayscale files come out as gray RGB
  jpeg_start_decompress(&cinfo);

  if (height != nullptr) {
    *height = static_cast<int>(cinfo.output_height);
  }
  if (width != nullptr) {
    *width = static_cast<int>(cinfo.output_width);
  }
  if (cinfo.output_components != 3) {
    std::fprintf(stderr, "read_JPEG_file: %s does not decode to RGB\n", filename);
    return abandon(&cinfo, infile, result);
  }
  const std::size_t bytes = decoded_bytes(cinfo);
  result = bytes > 0 ? static_cast<unsigned char *>(std::malloc(bytes)) : nullptr;
  if (result == nullptr) {
    std::fprintf(stderr, "read_JPEG_file: not enough memory to decode %s\n", filename);
    return abandon(&cinfo, infile, result);
  }

  read_rows_into(cinfo, result);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(infile);
  return result;
}

// Copies the top-left part of a row-major RGB image that fits into picture.
void copy_into(Picture &picture, const unsigned char *rgb, int rows, int columns) {
  const int shown_rows = std::min(rows, kPictureRows);
  const int shown_columns = std::min(columns, kPictureColumns);
  for (int y = 0; y < shown_rows; ++y) {
    const unsigned char *next = rgb + static_cast<std::size_t>(y) * columns * 3;
    for (int x = 0; x < shown_columns; ++x, next += 3) {
      picture.pixels[x][y] = Pixel{next[0], next[1], next[2]};
    }
  }
}

}  // namespace

extern "C" void write_JPEG_file(int height, int width, FILE *outfile, int quality, Picture pic) {
  quomc::at_c_boundary("write_JPEG_file", [&]() -> quomc::Status {
    if (outfile == nullptr) {
      std::fputs("write_JPEG_file: no output stream\n", stderr);
      return {};
    }
    if (!quomc::compressible_size(height, width)) {
      std::fprintf(
          stderr,
          "write_JPEG_file: cannot write %d rows of %d columns: a picture has 1 to %d rows "
          "and 1 to %d columns\n",
          height, width, kPictureRows, kPictureColumns);
      std::fclose(outfile);
      return {};
    }
    // Written past stdio on the stream's descriptor, so that a signal cannot cut it short.
    quomc::JpegTarget target;
    target.stream = outfile;
    target.fd = std::fflush(outfile) == 0 ? fileno(outfile) : -1;
    const bool written = quomc::compress_picture(target, height, width, quality, pic, true).written;
    if (std::fclose(outfile) != 0 && written) {
      return quomc::system_failure("write_JPEG_file", errno);
    }
    if (!written) {
      return printed_by_libjpeg();
    }
    return {};
  });
}

extern "C" unsigned char *read_JPEG_file(const char *filename, int *height, int *width) {
  return quomc::at_c_boundary("read_JPEG_file", [&]() -> unsigned char * {
    std::FILE *infile = filename != nullptr ? std::fopen(filename, "rb") : nullptr;
    if (infile == nullptr) {
      std::fprintf(stderr, "can't open %s\n", filename != nullptr ? filename : "(null)");
      return nullptr;
    }
    return decode_rgb(infile, filename, height, width);
  });
}

extern "C" void put_scanline_someplace(unsigned char *destination, const unsigned char *row,
                                       int count, int *position) {
  quomc::at_c_boundary("put_scanline_someplace", [&]() {
    if (count <= 0) {
      return;
    }
    if (destination == nullptr || row == nullptr || position == nullptr) {
      std::fputs("put_scanline_someplace: no buffer, row or position given\n", stderr);
      return;
    }
    std::memcpy(destination + *position, row, static_cast<std::size_t>(count));
    *position += count;
  });
}

extern "C" void my_error_exit(j_common_ptr cinfo) {
  quomc::at_c_boundary("my_error_exit", [&]() {
    if (cinfo == nullptr || cinfo->err == nullptr) {
      // Ended here: the body must stay free of objects with destructors for the longjmp below.
      quomc::end_process(quomc::Failure{"my_error_exit: no libjpeg object given\n"});
    }
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<JpegErrorRecord *>(cinfo->err)->landing, 1);
  });
}

extern "C" void rSavePicture(Picture pic, const char *filename) {
  quomc::at_c_boundary("rSavePicture", [&]() -> quomc::Status {
    quomc::SaveTarget target =
        filename != nullptr ? quomc::open_save_target(filename) : quomc::SaveTarget{};
    if (target.fd < 0) {
      return quomc::Failure{std::string("can't open ") +
                            (filename != nullptr ? filename : "(null)") + "\n"};
    }
    quomc::JpegTarget jpeg;
    jpeg.fd = target.fd;
    if (!quomc::compress_picture(jpeg, kPictureRows, kPictureColumns, 100, pic, true).written) {
      quomc::abandon_save(target);
      return printed_by_libjpeg();
    }
    if (!quomc::finish_save(target)) {
      return quomc::Failure{std::string("rSavePicture: cannot save ") + filename + ": " +
                            std::strerror(errno) + "\n"};
    }
    return {};
  });
}

extern "C" Picture rLoadPicture(const char *filename) {
  return quomc::at_c_boundary("rLoadPicture", [&]() -> Picture {
    Picture picture{};  // black wherever the file gives no pixel
    picture.height = kPictureRows;
    picture.width = kPictureColumns;
    int rows = kPictureRows;
    int columns = kPictureColumns;
    unsigned char *rgb = read_JPEG_file(filename, &rows, &columns);
    if (rgb != nullptr) {
      copy_into(picture, rgb, rows, columns);
      std::free(rgb);
    }
    return picture;
  });
}
