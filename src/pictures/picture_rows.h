// The Picture's pixels turned from columns into the rows libjpeg takes, a band of rows at a
// time.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "QuomC.h"

namespace quomc {

// Rows in a band: libjpeg's largest block row at the default sampling.
constexpr int kBandRows = 16;

// A band's pixel takes a 4-byte word where libjpeg reads one so: libjpeg's colour conversion of
// RGBX gives the very bytes of RGB.
#ifdef JCS_EXTENSIONS
constexpr int kBandBytesPerPixel = 4;
constexpr J_COLOR_SPACE kBandColours = JCS_EXT_RGBX;
#else
constexpr int kBandBytesPerPixel = 3;
constexpr J_COLOR_SPACE kBandColours = JCS_RGB;
#endif

// Rows first_row.. of picture, count of them (at most kBandRows), its first columns of each,
// into band: row after row, columns * kBandBytesPerPixel bytes a row. Nothing is written past
// the last row's last pixel.
void fill_band(unsigned char *band, int first_row, int count, int columns, const Picture &picture);

}  // namespace quomc
