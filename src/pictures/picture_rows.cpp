#include "pictures/picture_rows.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/picture_size.h"

#if defined(__x86_64__) && defined(JCS_EXTENSIONS)
#include <immintrin.h>
#define QUOMC_BAND_BLOCKS 1
#endif

namespace quomc {
namespace {

std::size_t band_stride(int columns) {
  return static_cast<std::size_t>(columns) * kBandBytesPerPixel;
}

// One pixel at a time, for the columns and rows that the blocks below leave.
void fill_pixels(unsigned char *band, int first_row, int row_from, int row_to, int column_from,
                 int columns, const Picture &picture) {
  const std::size_t stride = band_stride(columns);
  for (int r = row_from; r < row_to; ++r) {
    unsigned char *to = band + static_cast<std::size_t>(r) * stride;
    for (int x = column_from; x < columns; ++x) {
      std::memcpy(to + static_cast<std::size_t>(x) * kBandBytesPerPixel,
                  &picture.pixels[x][first_row + r], 3);
    }
  }
}

// count pixels of one column, from, into the band's rows at to, stride bytes apart. Each moves
// as a 4-byte word; with 3-byte pixels its last byte is overwritten by the next column's.
inline void fill_column(unsigned char *to, std::size_t stride, const Pixel *from, int count) {
  for (int r = 0; r < count; ++r, to += stride) {
    std::uint32_t word;
    std::memcpy(&word, from + r, sizeof word);
    std::memcpy(to, &word, sizeof word);
  }
}

// Column after column, a word a pixel, where no byte shuffles are at hand: each column's part
// is read in one run, and the band's rows stay in the cache. The last column moves 3 bytes a
// pixel, so that no write passes a row's end and no read the picture's end.
void fill_by_words(unsigned char *band, int first_row, int count, int columns,
                   const Picture &picture) {
  const std::size_t stride = band_stride(columns);
  const int last = columns - 1;
  for (int x = 0; x < last; ++x) {
    unsigned char *to = band + static_cast<std::size_t>(x) * kBandBytesPerPixel;
    const Pixel *from = &picture.pixels[x][first_row];
    if (count == kBandRows) {
      fill_column(to, stride, from, kBandRows);  // unrolled
    } else {
      fill_column(to, stride, from, count);
    }
  }
  fill_pixels(band, first_row, 0, count, last, columns, picture);
}

#ifdef QUOMC_BAND_BLOCKS

constexpr int kBlock = 4;  // a block is 4 columns by 4 rows, one 16-byte register a row

bool has_byte_shuffles() {
  static const bool has = __builtin_cpu_supports("ssse3") != 0;
  return has;
}

// Four pixels of one column, from the pixel at index: 12 bytes, read as the 16 that end with
// them, so that the read stays inside the Picture (its height and width come before the
// pixels), and spread into 4-byte words.
__attribute__((target("ssse3"))) inline __m128i column_part(const unsigned char *pixels,
                                                            std::size_t index) {
  const __m128i spread = _mm_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
  __m128i bytes;
  std::memcpy(&bytes, pixels + index * 3 - 4, sizeof bytes);
  return _mm_shuffle_epi8(bytes, spread);
}

// The whole blocks of the band: each is read as four column parts and stored as four row parts,
// a 4 x 4 transposition of 4-byte words.
// The band's rows are stride bytes apart.
__attribute__((target("ssse3"))) void fill_blocks(unsigned char *band, std::size_t stride,
                                                  int first_row, int rows, int columns,
                                                  const Picture &picture) {
  const auto *pixels = reinterpret_cast<const unsigned char *>(&picture.pixels[0][0]);
  constexpr std::size_t kColumn = kPictureRows;  // pixels from one column to the next
  for (int x = 0; x < columns; x += kBlock) {
    unsigned char *to = band + static_cast<std::size_t>(x) * kBandBytesPerPixel;
    std::size_t index = static_cast<std::size_t>(x) * kColumn + first_row;
    for (int r = 0; r < rows; r += kBlock, index += kBlock, to += kBlock * stride) {
      const __m128i a = column_part(pixels, index);
      const __m128i b = column_part(pixels, index + kColumn);
      const __m128i c = column_part(pixels, index + 2 * kColumn);
      const __m128i d = column_part(pixels, index + 3 * kColumn);
      const __m128i ab_low = _mm_unpacklo_epi32(a, b);
      const __m128i ab_high = _mm_unpackhi_epi32(a, b);
      const __m128i cd_low = _mm_unpacklo_epi32(c, d);
      const __m128i cd_high = _mm_unpackhi_epi32(c, d);
      const __m128i row[kBlock] = {
          _mm_unpacklo_epi64(ab_low, cd_low), _mm_unpackhi_epi64(ab_low, cd_low),
          _mm_unpacklo_epi64(ab_high, cd_high), _mm_unpackhi_epi64(ab_high, cd_high)};
      for (int k = 0; k < kBlock; ++k) {
        std::memcpy(to + static_cast<std::size_t>(k) * stride, &row[k], sizeof row[k]);
      }
    }
  }
}

static_assert(offsetof(Picture, pixels) >= 4, "a column part reads 4 bytes before its pixels");

#endif

}  // namespace

void fill_band(unsigned char *band, int first_row, int count, int columns, const Picture &picture) {
#ifdef QUOMC_BAND_BLOCKS
  if (has_byte_shuffles()) {
    const int block_rows = count / kBlock * kBlock;
    const int block_columns = columns / kBlock * kBlock;
    fill_blocks(band, band_stride(columns), first_row, block_rows, block_columns, picture);
    fill_pixels(band, first_row, 0, block_rows, block_columns, columns, picture);
    fill_pixels(band, first_row, block_rows, count, 0, columns, picture);
    return;
  }
#endif
  fill_by_words(band, first_row, count, columns, picture);
}

}  // namespace quomc
