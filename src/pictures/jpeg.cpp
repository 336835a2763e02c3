// JPEG files: the libjpeg routines and saving and loading Pictures.
#include "api.h"

#include "common/boundary.h"
#include "link/handle.h"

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

#include "jpeg_compress.h"
#include "save_target.h"

namespace quomc {
namespace {

// Larger than any photo a user would load. A header may claim up to 65500 x 65500 pixels in a
// few bytes of file; such an image is refused before anything is allocated for it.
constexpr int kMostMegapixels = 64;
constexpr std::uint64_t kMostPixels = std::uint64_t{kMostMegapixels} << 20;
// libjpeg's own working memory: a progressive image of the largest size needs about 576 MB.
constexpr long kMostDecoderMemory = 640L << 20;

// A message line with a file name in it; a longer one is cut.
constexpr std::size_t kLongestLine = PATH_MAX + 256;

// What decoding a file says, kept rather than printed: read_JPEG_file and rLoadPicture print it
// on standard error afterwards, a robot handle makes it the failure's message.
struct DecodeMessages {
  char text[4 * kLongestLine];
  std::size_t length;
};

void add_message(DecodeMessages &messages, const char *line) {
  const int room = static_cast<int>(sizeof messages.text - messages.length);
  const int added =
      std::snprintf(messages.text + messages.length, static_cast<std::size_t>(room), "%s\n", line);
  if (added > 0) {
    messages.length += static_cast<std::size_t>(std::min(added, room - 1));
  }
}

// libjpeg's error manager with the place to jump back to right behind it: my_error_exit finds
// the jump buffer from the decompressor's error pointer. The messages libjpeg would print are
// kept in messages.
struct JpegErrorRecord {
  jpeg_error_mgr manager;
  std::jmp_buf landing;
  DecodeMessages messages;
};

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

// Decodes the JPEG file at filename into a new buffer of row-major RGB pixels (*rgb, released
// with free()), as read_JPEG_file does; what it would print goes to errors.messages. Returns 0
// (Code{}) on success.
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

void clear(Picture &picture) {
  std::memset(picture.pixels, 0, sizeof picture.pixels);  // black wherever the file gives none
  picture.height = kPictureRows;
  picture.width = kPictureColumns;
}

// Loads the file into picture, the top-left corner filled from it (the rest black); on failure
// picture is left as it was. What QuomC.h prints about it goes to errors.messages.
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

// Whether a signal ends quomc_save_picture's waits; rSavePicture always resumes them.
std::atomic<bool> save_interruptible{false};

Failure interrupted_save(const char *filename) {
  return Failure{Code::Interrupted,
                 std::string("saving ") + filename + ": interrupted by a signal\n", EINTR};
}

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

// A Failure from the messages of a decoding that failed with code.
Failure decode_failure(Code code, const DecodeMessages &messages) {
  return Failure{code, std::string(messages.text, messages.length)};
}

}  // namespace
}  // namespace quomc

using quomc::kPictureColumns;
using quomc::kPictureRows;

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
    const quomc::Compressed compressed =
        quomc::compress_picture(target, height, width, quality, pic);
    if (std::fclose(outfile) != 0 && compressed.written) {
      return quomc::system_failure(quomc::Code::PictureFile, "write_JPEG_file", errno);
    }
    if (!compressed.written) {
      return quomc::failed_write(compressed);
    }
    return {};
  });
}

extern "C" unsigned char *read_JPEG_file(const char *filename, int *height, int *width) {
  return quomc::at_c_boundary("read_JPEG_file", [&]() -> unsigned char * {
    quomc::JpegErrorRecord errors;
    unsigned char *rgb = nullptr;
    static_cast<void>(quomc::decode_file(filename, &rgb, height, width, errors));
    quomc::print_messages(errors.messages);
    return rgb;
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
      quomc::end_process(
          quomc::Failure{quomc::Code::Internal, "my_error_exit: no libjpeg object given\n"});
    }
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<quomc::JpegErrorRecord *>(cinfo->err)->landing, 1);
  });
}

extern "C" void rSavePicture(Picture pic, const char *filename) {
  quomc::at_c_boundary("rSavePicture", [&]() -> quomc::Status {
    if (filename == nullptr) {
      return quomc::Failure{quomc::Code::PictureFile, "can't open (null)\n"};
    }
    return quomc::save_picture(pic, filename, false);
  });
}

extern "C" Picture rLoadPicture(const char *filename) {
  return quomc::at_c_boundary("rLoadPicture", [&]() -> Picture {
    Picture picture;
    quomc::JpegErrorRecord errors;
    if (quomc::load_picture(filename, picture, errors) != quomc::Code{}) {
      quomc::clear(picture);
    }
    quomc::print_messages(errors.messages);
    return picture;
  });
}

extern "C" int quomc_save_picture(const Picture *picture, const char *path) {
  return quomc::at_handle_boundary([&]() -> quomc::Status {
    if (picture == nullptr || path == nullptr) {
      return quomc::refusal(picture == nullptr ? "no picture given" : "no path given");
    }
    return quomc::save_picture(*picture, path, quomc::save_interruptible.load());
  });
}

extern "C" int quomc_set_save_interruptible(int on) {
  quomc::save_interruptible.store(on != 0);
  return QUOMC_OK;
}

extern "C" int quomc_load_picture(const char *path, Picture *out) {
  return quomc::at_handle_boundary([&]() -> quomc::Status {
    if (path == nullptr || out == nullptr) {
      return quomc::refusal(path == nullptr ? "no path given" : "no place given for the picture");
    }
    quomc::JpegErrorRecord errors;
    const quomc::Code code = quomc::load_picture(path, *out, errors);
    if (code != quomc::Code{}) {
      return quomc::decode_failure(code, errors.messages);
    }
    return {};
  });
}
