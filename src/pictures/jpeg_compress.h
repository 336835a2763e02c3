// Compression of a Picture into a JPEG stream, shared by write_JPEG_file, rSavePicture and the
// display pipe.
#pragma once

#include <cstdio>

#include <jpeglib.h>

#include "QuomC.h"
#include "common/picture_size.h"

namespace quomc {

// Where the JPEG goes. Bytes go to fd as its kind asks (common/descriptor_io.h), resumed after a
// partial write and after a signal (unless interruptible); on a non-blocking fd each write waits
// with poll() until deadline (CLOCK_MONOTONIC milliseconds, -1 for none). Without a descriptor
// (fd -1), they go to stream through stdio.
struct JpegTarget {
  int fd = -1;
  std::FILE *stream = nullptr;
  long long deadline = -1;
  bool regular_file = false;  // fd is known to be a regular file, which needs no look at it
  bool interruptible = false;
};

struct Compressed {
  bool written = false;                // the whole JPEG went out
  bool timed_out = false;              // the deadline passed first
  bool interrupted = false;            // a signal ended a write (only when interruptible)
  char message[JMSG_LENGTH_MAX] = "";  // libjpeg's message when it gave up, as it would print it
};

// 1 to 192 rows and 1 to 256 columns: the part of a Picture that can be compressed.
bool compressible_size(int rows, int columns);

// Compresses the top-left columns x rows pixels of picture as a baseline RGB JPEG of the given
// quality into target, which stays open. The size must be compressible. A reader that has gone
// makes the write fail instead of raising SIGPIPE. Nothing is printed: a libjpeg error (a write
// that failed) comes back with libjpeg's own message, for write_JPEG_file and rSavePicture to
// print; the display says in its own words why the viewer did not get the picture.
Compressed compress_picture(const JpegTarget &target, int rows, int columns, int quality,
                            const Picture &picture);

}  // namespace quomc
