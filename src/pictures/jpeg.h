// JPEG files: decoding a file (for read_JPEG_file and loading a Picture) and saving a Picture
// into a file, with what libjpeg says kept rather than printed.
#pragma once

#include <atomic>
#include <csetjmp>
#include <cstddef>
#include <linux/limits.h>

#include "common/failure.h"
#include "pictures/jpeg_compress.h"  // with QuomC.h: Picture, and my_error_exit

namespace quomc {

// A message line with a file name in it; a longer one is cut.
inline constexpr std::size_t kLongestLine = PATH_MAX + 256;

// What decoding a file says, kept rather than printed: read_JPEG_file and rLoadPicture print it
// on standard error afterwards, a robot handle makes it the failure's message.
struct DecodeMessages {
  char text[4 * kLongestLine];
  std::size_t length;
};

// libjpeg's error manager with the place to jump back to right behind it: my_error_exit finds
// the jump buffer from the decompressor's error pointer. The messages libjpeg would print are
// kept in messages.
struct JpegErrorRecord {
  jpeg_error_mgr manager;
  std::jmp_buf landing;
  DecodeMessages messages;
};

// Decodes the JPEG file at filename into a new buffer of row-major RGB pixels (*rgb, released
// with free()), as read_JPEG_file does; what it would print goes to errors.messages. Returns 0
// (Code{}) on success.
Code decode_file(const char *filename, unsigned char **rgb, int *height, int *width,
                 JpegErrorRecord &errors);

// Loads the file into picture, the top-left corner filled from it (the rest black); on failure
// picture is left as it was. What QuomC.h prints about it goes to errors.messages.
Code load_picture(const char *filename, Picture &picture, JpegErrorRecord &errors);

// Every pixel black, and the picture's size.
void clear(Picture &picture);

void print_messages(const DecodeMessages &messages);

// A Failure from the messages of a decoding that failed with code.
Failure decode_failure(Code code, const DecodeMessages &messages);

// A Failure from a compression that did not write the whole JPEG.
Failure failed_write(const Compressed &compressed);

// Saves picture as a quality-100 JPEG at filename, replacing a regular file whole once the new
// picture is complete. With interruptible, a signal ends its waits.
Status save_picture(const Picture &picture, const char *filename, bool interruptible);

// Whether a signal ends quomc_save_picture's waits; rSavePicture always resumes them.
extern std::atomic<bool> save_interruptible;

}  // namespace quomc
