#include "pictures/jpeg.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <linux/limits.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pictures/jpeg_compress.h"
#include "pictures/save_target.h"

namespace quomc {
namespace {

// Larger than any photo a user would load. A header may claim up to 65500 x 65500 pixels in a
// few bytes of file; such an image is refused before anything is allocated for it.
constexpr int kMostMegapixels = 64;
constexpr std::uint64_t kMostPixels = std::uint64_t{kMostMegapixels} << 20;
// libjpeg's own working memory: a progressive image of the largest size needs about 576 MB.
constexpr long kMostDecoderMemory = 640L << 20;

void add_message(DecodeMessages &messages, const char *line) {
  const int room = static_cast<int>(sizeof messages.text - messages.length);
  const int added =
      std::snprintf(messages.text + messages.length, static_cast<std::size_t>(room), "%s\n", line);
  if (added > 0) {
    messages.length += static_cast<std::size_t>(std::min(added, room - 1));
  }
}

void keep_message(j_common_ptr cinfo) {
  char line[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, line);
  add_message(reinterpret_cast<JpegErrorRecord *>(cinfo->err)->messages, line);
}

// Gives up on a decompression that started: releases everything.
Code abandon(jpeg_decompress_struct *cinfo, std::FILE *infile, unsigned char *result, Code code) {
  jpeg_destroy_decompress(cinfo);
  std::fclose(infile);
  std::free(result);
  return code;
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

void set_size(int *size, JDIMENSION value) {
  if (size != nullptr) {
    *size = static_cast<int>(value);
  }
}

// Decodes infile and closes it; *rgb is the new buffer on success. Holds only trivial locals:
// libjpeg errors longjmp back here.
Code decode_rgb(std::FILE *infile, const char *filename, unsigned char **rgb, int *height,
                int *width, JpegErrorRecord &errors) {
  jpeg_decompress_struct cinfo;
  unsigned char *volatile result = nullptr;

  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = my_error_exit;
  errors.manager.output_message = keep_message;
  if (setjmp(errors.landing) != 0) {
    return abandon(&cinfo, infile, result, Code::PictureFile);
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kMostDecoderMemory;
  jpeg_stdio_src(&cinfo, infile);
  jpeg_read_header(&cinfo, TRUE);
  char line[kLongestLine];
  if (std::uint64_t{cinfo.image_width} * cinfo.image_height > kMostPixels) {
    std::snprintf(line, sizeof line,
                  "read_JPEG_file: %s is %u x %u pixels, more than the %d megapixels a picture "
                  "file may have",
                  filename, cinfo.image_width, cinfo.image_height, kMostMegapixels);
    add_message(errors.messages, line);
    return abandon(&cinfo, infile, result, Code::PictureFile);
  }
  cinfo.out_color_space = JCS_RGB;  // grayscale files come out as gray RGB
  jpeg_start_decompress(&cinfo);

  set_size(height, cinfo.output_height);
  set_size(width, cinfo.output_width);
  if (cinfo.output_components != 3) {
    std::snprintf(line, sizeof line, "read_JPEG_file: %s does not decode to RGB", filename);
    add_message(errors.messages, line);
    return abandon(&cinfo, infile, result, Code::PictureFile);
  }
  const std::size_t bytes = decoded_bytes(cinfo);
  result = bytes > 0 ? static_cast<unsigned char *>(std::malloc(bytes)) : nullptr;
  if (result == nullptr) {
    std::snprintf(line, sizeof line, "read_JPEG_file: not enough memory to decode %s", filename);
    add_message(errors.messages, line);
    return abandon(&cinfo, infile, result, Code::Memory);
  }

  read_rows_into(cinfo, result);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(infile);
  *rgb = result;
  return Code{};
}

}  // namespace

Code decode_file(const char *filename, unsigned char **rgb, int *height, int *width,
                 JpegErrorRecord &errors) {
  errors.messages.length = 0;
  errors.messages.text[0] = '\0';
  *rgb = nullptr;
  std::FILE *infile = filename != nullptr ? std::fopen(filename, "rb") : nullptr;
  if (infile == nullptr) {
    char line[kLongestLine];
    std::snprintf(line, sizeof line, "can't open %s", filename != nullptr ? filename : "(null)");
    add_message(errors.messages, line);
    return Code::PictureFile;
  }
  return decode_rgb(infile, filename, rgb, height, width, errors);
}

namespace {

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

void clear(Picture &picture) {
  std::memset(picture.pixels, 0, sizeof picture.pixels);  // black wherever the file gives none
  picture.height = kPictureRows;
  picture.width = kPictureColumns;
}

Code load_picture(const char *filename, Picture &picture, JpegErrorRecord &errors) {
  int rows = kPictureRows;
  int columns = kPictureColumns;
  unsigned char *rgb = nullptr;
  const Code decoded = decode_file(filename, &rgb, &rows, &columns, errors);
  if (rgb == nullptr) {
    return decoded;
  }
  clear(picture);
  copy_into(picture, rgb, rows, columns);
  std::free(rgb);
  return Code{};
}

void print_messages(const DecodeMessages &messages) {
  std::fwrite(messages.text, 1, messages.length, stderr);
}

Failure failed_write(const Compressed &compressed) {
  return Failure{Code::PictureFile, std::string(compressed.message) + "\n"};
}

std::atomic<bool> save_interruptible{false};

namespace {

Failure interrupted_save(const char *filename) {
  return Failure{Code::Interrupted,
                 std::string("saving ") + filename + ": interrupted by a signal\n", EINTR};
}

}  // namespace

Status save_picture(const Picture &picture, const char *filename, bool interruptible) {
  SaveTarget target = open_save_target(filename, interruptible);
  if (target.fd < 0) {
    if (errno == EINTR) {
      return interrupted_save(filename);
    }
    return Failure{Code::PictureFile, std::string("can't open ") + filename + "\n", errno};
  }
  JpegTarget jpeg;
  jpeg.fd = target.fd;
  jpeg.regular_file = target.regular;
  jpeg.interruptible = interruptible;
  const Compressed compressed = compress_picture(jpeg, kPictureRows, kPictureColumns, 100, picture);
  if (!compressed.written) {
    abandon_save(target);
    return compressed.interrupted ? interrupted_save(filename) : failed_write(compressed);
  }
  if (!finish_save(target)) {
    const int error = errno;
    return Failure{
        Code::PictureFile,
        std::string("rSavePicture: cannot save ") + filename + ": " + std::strerror(error) + "\n",
        error};
  }
  return {};
}

Failure decode_failure(Code code, const DecodeMessages &messages) {
  return Failure{code, std::string(messages.text, messages.length)};
}

}  // namespace quomc
