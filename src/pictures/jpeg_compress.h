// Compression of a Picture into a JPEG stream, shared by write_JPEG_file and the display pipe.
#pragma once

#include <cstdio>

#include "QuomC.h"

namespace quomc {

inline constexpr int kPictureRows = 192;
inline constexpr int kPictureColumns = 256;

// What a libjpeg error during compression does.
enum class OnJpegError {
  EndProcess,  // libjpeg's own error exit: its message, then exit status 1
  Return,      // compress_picture returns false, without a message
};

// 1 to 192 rows and 1 to 256 columns: the part of a Picture that can be compressed.
bool compressible_size(int rows, int columns);

// Compresses the top-left columns x rows pixels of picture as a baseline RGB JPEG of the given
// quality into out, then closes out. The size must be compressible. Returns false when the
// JPEG could not be written completely (memory, or a libjpeg error with OnJpegError::Return).
bool compress_picture(std::FILE *out, int rows, int columns, int quality, const Picture &picture,
                      OnJpegError on_error);

}  // namespace quomc
