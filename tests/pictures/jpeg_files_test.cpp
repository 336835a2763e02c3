// JPEG files: saving, loading and the libjpeg routines, checked against ImageMagick.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "quomc/robot.h"
#include "capture.h"
#include "case_name.h"
#include "picture_tools.h"
#include "processes.h"
#include "run_to_exit.h"

using quomc_test::capture_output;
using quomc_test::decode_with_imagemagick;
using quomc_test::image_from_buffer;
using quomc_test::max_component_outside;
using quomc_test::max_difference;
using quomc_test::quoted;
using quomc_test::RgbImage;
using quomc_test::run;
using quomc_test::ScratchDir;

namespace {

// A smooth picture survives quality 100 within this much per colour component.
constexpr int kQuality100Tolerance = 6;
// Two decoders of the same file differ by rounding at most.
constexpr int kDecoderTolerance = 2;

TEST(JpegFiles, SavedPictureLoadsBackAsItWas) {
  ScratchDir dir;
  const auto picture = quomc_test::smooth_picture();
  rSavePicture(*picture, dir.file("saved.jpg").c_str());
  auto loaded = quomc_test::black_picture();
  *loaded = rLoadPicture(dir.file("saved.jpg").c_str());
  EXPECT_EQ(loaded->height, 192);
  EXPECT_EQ(loaded->width, 256);
  int worst = 0;
  // Pixels are indexed column first, then row, so x is the outer index and runs to 256 while y
  // runs to 192. Swapping the two would read past the 192 rows of a column.
  for (int x = 0; x < 256; ++x) {
    for (int y = 0; y < 192; ++y) {
      const Pixel &a = picture->pixels[x][y];
      const Pixel &b = loaded->pixels[x][y];
      worst = std::max(
          {worst, std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
    }
  }
  EXPECT_LE(worst, kQuality100Tolerance);
}

TEST(JpegFiles, SavedFileIsABaselineJpegOfQuality100ThatOtherProgramsRead) {
  ScratchDir dir;
  const std::string path = dir.file("saved.jpg");
  const auto picture = quomc_test::smooth_picture();
  rSavePicture(*picture, path.c_str());
  // A JPEG file does not store its quality: ImageMagick estimates %Q from the quantization tables,
  // so 100 here speaks for the tables written. Interlace "None" means the file is not progressive.
  EXPECT_EQ(run("identify -format '%m %w %h %Q %[interlace] %[colorspace]' " + quoted(path)),
            "JPEG 256 192 100 None sRGB");
  // Row 0 of the file is row 0 of every column, left to right; the columns do not repeat.
  const RgbImage decoded = decode_with_imagemagick(path);
  ASSERT_EQ(decoded.width, 256);
  ASSERT_EQ(decoded.height, 192);
  EXPECT_LE(max_difference(*picture, decoded), kQuality100Tolerance);
}

TEST(JpegFiles, WriteJpegFileWritesTheTopLeftPartAndClosesTheStream) {
  ScratchDir dir;
  const std::string path = dir.file("part.jpg");
  const auto picture = quomc_test::smooth_picture();
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::FILE *stream = fdopen(ends[1], "w");
  std::FILE *saved = std::fopen(path.c_str(), "wb");
  write_JPEG_file(100, 50, saved, 100, *picture);
  // Nobody reads the pipe until this call is over, so the whole file has to fit in the pipe's
  // buffer or the test would block here. That is why this picture is 10 x 10.
  write_JPEG_file(10, 10, stream, 100, *picture);
  // The pipe sees its end: the stream was closed.
  std::vector<std::uint8_t> piped;
  std::uint8_t chunk[4096];
  ssize_t got;
  // read() gives 0 once no write end is open. The stream owns ends[1], so had write_JPEG_file left
  // it open, this loop would wait for ever instead of ending.
  while ((got = read(ends[0], chunk, sizeof chunk)) > 0) {
    piped.insert(piped.end(), chunk, chunk + got);
  }
  close(ends[0]);
  EXPECT_GT(piped.size(), 100u);

  const RgbImage decoded = decode_with_imagemagick(path);
  // The first argument of write_JPEG_file is the number of rows and the second the number of
  // columns, so (100, 50) gives an image 50 wide and 100 high.
  EXPECT_EQ(decoded.width, 50);
  EXPECT_EQ(decoded.height, 100);
  EXPECT_LE(max_difference(*picture, decoded), kQuality100Tolerance);
}

// libjpeg's own encoding of the top-left rows x columns of picture, row after row, one row per
// call, as the plainest writer has it.
std::vector<std::uint8_t> encoded_one_row_at_a_time(const Picture &picture, int rows, int columns) {
  std::vector<JSAMPLE> rgb;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      const Pixel &pixel = picture.pixels[x][y];
      rgb.insert(rgb.end(), {pixel.red, pixel.green, pixel.blue});
    }
  }
  jpeg_compress_struct compressor;
  jpeg_error_mgr errors;
  // The standard error manager ends the process on a fatal error, so this helper has no error path
  // of its own.
  compressor.err = jpeg_std_error(&errors);
  jpeg_create_compress(&compressor);
  unsigned char *bytes = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates one with malloc and grows it as needed. The pointer and
  // size are final after jpeg_finish_compress, so they are read below that call, and the buffer is
  // released here with free().
  jpeg_mem_dest(&compressor, &bytes, &size);
  compressor.image_width = static_cast<JDIMENSION>(columns);
  compressor.image_height = static_cast<JDIMENSION>(rows);
  compressor.input_components = 3;
  compressor.in_color_space = JCS_RGB;
  // jpeg_set_defaults needs in_color_space to be set already, and it resets the quality too, so
  // jpeg_set_quality has to come after it.
  jpeg_set_defaults(&compressor);
  jpeg_set_quality(&compressor, 100, TRUE);
  jpeg_start_compress(&compressor, TRUE);
  while (compressor.next_scanline < compressor.image_height) {
    // jpeg_write_scanlines advances next_scanline, which makes it both the loop counter and the
    // row index. With 3 columns, row 2 starts at byte 2 * 3 * 3 = 18.
    JSAMPROW row = rgb.data() + std::size_t{compressor.next_scanline} * columns * 3;
    jpeg_write_scanlines(&compressor, &row, 1);
  }
  jpeg_finish_compress(&compressor);
  jpeg_destroy_compress(&compressor);
  std::vector<std::uint8_t> encoded(bytes, bytes + size);
  std::free(bytes);
  return encoded;
}

struct WrittenSize {
  const char *what;
  int rows;
  int columns;
};

class WriteJpegSizes : public testing::TestWithParam<WrittenSize> {};

// Noise shows a pixel taken from a neighbouring row or column, which a smooth picture would
// hide within the tolerance of quality 100.
TEST_P(WriteJpegSizes, WritesExactlyLibjpegsBytesForThePixelsRowAfterRow) {
  const WrittenSize &c = GetParam();
  ScratchDir dir;
  const std::string path = dir.file("written.jpg");
  const auto picture = quomc_test::noise_picture(7);
  // The stream is not kept here: write_JPEG_file closes it, which also flushes the last bytes that
  // read_file compares on the next line.
  write_JPEG_file(c.rows, c.columns, std::fopen(path.c_str(), "wb"), 100, *picture);
  EXPECT_TRUE(quomc_test::read_file(path) ==
              encoded_one_row_at_a_time(*picture, c.rows, c.columns));
}

// With libjpeg's default colour subsampling an RGB picture is coded in bands of 16 rows, so 19
// rows are one full band and three rows of the next. The sizes that do not fill their last block
// make the encoder pad it, and the padding has to match as well.
INSTANTIATE_TEST_SUITE_P(JpegFiles, WriteJpegSizes,
                         testing::Values(WrittenSize{"the whole picture", 192, 256},
                                         WrittenSize{"one pixel", 1, 1},
                                         WrittenSize{"a band and three rows, three columns", 19, 3},
                                         WrittenSize{"one row short, one column short", 191, 255},
                                         WrittenSize{"odd rows, a block's columns", 101, 52},
                                         WrittenSize{"a block's rows, odd columns", 100, 50}),
                         quomc_test::CaseName());

struct RefusedSize {
  const char *what;
  int height;
  int width;
};

class WriteJpegRefuses : public testing::TestWithParam<RefusedSize> {};

TEST_P(WriteJpegRefuses, SizesOutsideThePictureWithAMessageAndWritesNothing) {
  const RefusedSize &c = GetParam();
  const auto picture = quomc_test::smooth_picture();
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::FILE *stream = fdopen(ends[1], "w");
  // The call gets a real open stream, so the test can tell a refusal that closes it from one that
  // leaves it to the caller.
  const auto printed =
      capture_output([&] { write_JPEG_file(c.height, c.width, stream, 100, *picture); });
  EXPECT_EQ(printed.err, "write_JPEG_file: cannot write " + std::to_string(c.height) + " rows of " +
                             std::to_string(c.width) +
                             " columns: a picture has 1 to 192 rows and 1 to 256 columns\n");
  std::uint8_t byte;
  // One read checks two things: a byte written before the refusal would give 1, and a stream left
  // open would make the read block.
  EXPECT_EQ(read(ends[0], &byte, 1), 0) << "closed, and nothing written";
  close(ends[0]);
}

// Four cases break one limit at a time, by the smallest step beyond it. The -1 case also shows
// that the sizes are handled as signed numbers, since the message has to print them as -1.
INSTANTIATE_TEST_SUITE_P(JpegFiles, WriteJpegRefuses,
                         testing::Values(RefusedSize{"193 rows", 193, 256},
                                         RefusedSize{"257 columns", 192, 257},
                                         RefusedSize{"no rows", 0, 256},
                                         RefusedSize{"no columns", 192, 0},
                                         RefusedSize{"negative", -1, -1}),
                         quomc_test::CaseName());

TEST(JpegFiles, ReadGivesTheSizeAndEveryByteOfAFullSizeFile) {
  ScratchDir dir;
  const std::string path = dir.file("saved.jpg");
  rSavePicture(*quomc_test::smooth_picture(), path.c_str());
  int height = 0;
  int width = 0;
  unsigned char *rgb = read_JPEG_file(path.c_str(), &height, &width);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(height, 192);
  EXPECT_EQ(width, 256);
  const RgbImage reference = decode_with_imagemagick(path);
  const RgbImage decoded = image_from_buffer(rgb, width, height);
  // The buffer belongs to the caller and is released with free(). The decoded image is still used
  // below, so image_from_buffer has to have made its own copy of the bytes.
  std::free(rgb);
  int worst = 0;
  for (std::size_t i = 0; i < reference.rgb.size(); ++i) {
    worst = std::max(worst, std::abs(reference.rgb[i] - decoded.rgb[i]));
  }
  EXPECT_LE(worst, kDecoderTolerance);
}

TEST(JpegFiles, ReadOfAMissingFileSaysSoAndLeavesTheSizesAlone) {
  int height = 7;
  int width = 9;
  // An impossible pointer, so that the null found afterwards must have come from the call. The
  // sizes 7 and 9 serve the same end: a call that wrote to them, even zeros, would show.
  auto *rgb = reinterpret_cast<unsigned char *>(1);
  const auto printed = capture_output(
      [&] { rgb = read_JPEG_file("/nonexistent-quomc/picture.jpg", &height, &width); });
  EXPECT_EQ(rgb, nullptr);
  EXPECT_EQ(printed.err, "can't open /nonexistent-quomc/picture.jpg\n");
  EXPECT_EQ(height, 7);
  EXPECT_EQ(width, 9);
}

// A file that the library did not write, made by ImageMagick from one of its built-in images.
struct ForeignFile {
  const char *what;
  const char *convert;  // convert arguments before the output file
  const char *format;   // ImageMagick's prefix of the output file
  // When false, read_JPEG_file must give null and rLoadPicture a picture that is black throughout.
  bool decodes;
  const char *message;  // part of what is printed on standard error
  double kept;          // share of the file's bytes kept
  int compared_rows;    // rows compared with the whole file's pixels; 0 compares all
  // Whether red, green and blue must be equal in the compared pixels; false demands at least one
  // coloured pixel.
  bool gray;
};

class ForeignFiles : public testing::TestWithParam<ForeignFile> {
 protected:
  // Makes the file and the reference decoding of it uncut.
  void SetUp() override {
    const ForeignFile &c = GetParam();
    // The format prefix decides what ImageMagick writes, whatever the file name says: "png:" puts
    // PNG data into foreign.jpg, while an empty prefix leaves the choice to the .jpg ending.
    run("convert " + std::string(c.convert) + " " + quoted(c.format + path_));
    // Decoded before the cut below, so a truncated file is compared with the pixels of the whole
    // one.
    if (c.decodes) {
      reference_ = decode_with_imagemagick(path_);
    }
    if (c.kept < 1) {
      auto bytes = quomc_test::read_file(path_);
      // A share of 0.5 keeps the first half of the bytes, and 0 leaves an empty file.
      bytes.resize(static_cast<std::size_t>(bytes.size() * c.kept));
      quomc_test::write_file(path_, bytes);
    }
  }

  int compared_rows() const {
    return GetParam().compared_rows > 0 ? GetParam().compared_rows : reference_.height;
  }

  // Members are initialised in the order of declaration, and path_ is made from dir_, so dir_ has
  // to stay first.
  ScratchDir dir_;
  std::string path_ = dir_.file("foreign.jpg");
  RgbImage reference_;
};

TEST_P(ForeignFiles, ReadGivesTheRealSizeInRgbOrNull) {
  const ForeignFile &c = GetParam();
  int height = -1;
  int width = -1;
  unsigned char *rgb = nullptr;
  // Counted before and after the call for refused files too, where the reader leaves through its
  // error path and could easily miss closing the file.
  const auto descriptors_before = quomc_test::open_descriptors(getpid());
  const auto printed =
      capture_output([&] { rgb = read_JPEG_file(path_.c_str(), &height, &width); });
  EXPECT_EQ(quomc_test::open_descriptors(getpid()), descriptors_before) << "the file is closed";
  // An empty message is found in whatever was printed, so the cases with "" do not demand a silent
  // standard error.
  EXPECT_NE(printed.err.find(c.message), std::string::npos) << printed.err;
  if (!c.decodes) {
    EXPECT_EQ(rgb, nullptr);
    return;
  }
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(width, reference_.width);
  EXPECT_EQ(height, reference_.height);
  const RgbImage decoded = image_from_buffer(rgb, width, height);
  std::free(rgb);
  int worst = 0;
  // Starts true and drops to false at the first pixel whose components differ. A grayscale file
  // must keep it true, which shows that its one channel was copied into all three.
  bool gray = true;
  for (int y = 0; y < compared_rows(); ++y) {
    for (int x = 0; x < width; ++x) {
      const Pixel a = decoded.at(x, y);
      const Pixel b = reference_.at(x, y);
      worst = std::max(
          {worst, std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
      gray = gray && a.red == a.green && a.green == a.blue;
    }
  }
  EXPECT_LE(worst, kDecoderTolerance);
  EXPECT_EQ(gray, c.gray);
}

TEST_P(ForeignFiles, LoadFillsTheTopLeftCornerAndLeavesTheRestBlack) {
  const ForeignFile &c = GetParam();
  auto picture = quomc_test::smooth_picture();  // every pixel must be set by the load
  capture_output([&] { *picture = rLoadPicture(path_.c_str()); });
  EXPECT_EQ(picture->height, 192);
  EXPECT_EQ(picture->width, 256);
  if (!c.decodes) {
    // The corner of 0 x 0 leaves the whole picture outside it, so this checks all the pixels.
    EXPECT_EQ(max_component_outside(*picture, 0, 0), 0) << "all black";
    return;
  }
  RgbImage top = reference_;
  // Rows are stored from the top, so lowering the height is enough to leave the later rows out of
  // the comparison. For the truncated file that leaves 16 rows, the part sure to lie before the
  // cut.
  top.height = std::min(top.height, compared_rows());
  EXPECT_LE(max_difference(*picture, top), kDecoderTolerance);
  // For a file at least as large as the picture nothing lies outside, and the check holds by
  // itself. For a smaller one it catches remains of the smooth picture that was there before the
  // load.
  EXPECT_EQ(max_component_outside(*picture, reference_.width, reference_.height), 0);
}

// The truncated file is compared in its first 16 rows because libjpeg fills in what follows the
// cut, and those rows do not match the whole file. The "!" in 300x200! makes ImageMagick ignore
// the aspect ratio, so that image is larger than the picture on both sides.
const std::vector<ForeignFile> kForeignFiles{
    // what, convert, format, decodes, message, kept, compared rows, gray
    ForeignFile{"baseline of the same size", "-size 256x192 gradient:navy-orange", "", true, "", 1,
                0, false},
    ForeignFile{"larger photo is cropped", "logo:", "", true, "", 1, 0, false},
    ForeignFile{"progressive", "wizard: -resize 300x200! -interlace Plane", "", true, "", 1, 0,
                false},
    ForeignFile{"grayscale comes out as gray RGB", "wizard: -colorspace Gray", "", true, "", 1, 0,
                true},
    ForeignFile{"smaller", "rose:", "", true, "", 1, 0, false},
    ForeignFile{"smaller grayscale", "-size 100x60 gradient:", "", true, "", 1, 0, true},
    ForeignFile{"truncated keeps its decoded rows", "logo:", "", true, "Premature end of JPEG file",
                0.5, 16, false},
    ForeignFile{"CMYK is refused", "rose: -colorspace CMYK", "", false,
                "Unsupported color conversion request", 1, 0, false},
    ForeignFile{"PNG is not a JPEG", "rose:", "png:", false,
                "Not a JPEG file: starts with 0x89 0x50", 1, 0, false},
    ForeignFile{"empty file", "rose:", "", false, "Empty input file", 0, 0, false}};

// The refused files must not reach decoded_one_row_at_a_time: its standard error manager would end
// the whole test program at the first fatal error.
std::vector<ForeignFile> decodable(const std::vector<ForeignFile> &files) {
  std::vector<ForeignFile> kept;
  std::copy_if(files.begin(), files.end(), std::back_inserter(kept),
               [](const ForeignFile &file) { return file.decodes; });
  return kept;
}

INSTANTIATE_TEST_SUITE_P(JpegFiles, ForeignFiles, testing::ValuesIn(kForeignFiles),
                         quomc_test::CaseName());

// libjpeg's own decoding of a whole file, one row per call, as the plainest loader has it.
RgbImage decoded_one_row_at_a_time(const std::string &path) {
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return {};
  }
  jpeg_decompress_struct decompressor;
  jpeg_error_mgr errors;
  decompressor.err = jpeg_std_error(&errors);
  errors.emit_message = [](j_common_ptr, int) {};  // a truncated file's warning
  jpeg_create_decompress(&decompressor);
  jpeg_stdio_src(&decompressor, file);
  jpeg_read_header(&decompressor, TRUE);
  // jpeg_read_header picks a default output colour space, so this has to come after it, and before
  // jpeg_start_decompress, which fixes the conversion. It makes a grayscale file come out with
  // three bytes per pixel, as read_JPEG_file gives it.
  decompressor.out_color_space = JCS_RGB;
  jpeg_start_decompress(&decompressor);
  RgbImage image;
  image.width = static_cast<int>(decompressor.output_width);
  image.height = static_cast<int>(decompressor.output_height);
  // The output sizes are valid once jpeg_start_decompress has run, so the buffer is sized here and
  // not after the header.
  image.rgb.resize(std::size_t{decompressor.output_width} * decompressor.output_height * 3);
  while (decompressor.output_scanline < decompressor.output_height) {
    JSAMPROW row = image.rgb.data() + std::size_t{decompressor.output_scanline} * image.width * 3;
    jpeg_read_scanlines(&decompressor, &row, 1);
  }
  jpeg_finish_decompress(&decompressor);
  jpeg_destroy_decompress(&decompressor);
  std::fclose(file);
  return image;
}

// A suite of its own, so it can be instantiated with just the files that decode. It inherits the
// SetUp that makes the file, while the tests written for ForeignFiles do not run again under this
// name.
class DecodableForeignFiles : public ForeignFiles {};

TEST_P(DecodableForeignFiles, ReadAndLoadGiveExactlyLibjpegsBytes) {
  // Decodes the file as it now is, after a cut, unlike reference_. The filler rows of the
  // truncated file are therefore compared too, and no rounding is allowed: both sides must agree
  // to the byte.
  const RgbImage reference = decoded_one_row_at_a_time(path_);
  int height = 0;
  int width = 0;
  unsigned char *rgb = nullptr;
  auto picture = quomc_test::smooth_picture();
  capture_output([&] {
    rgb = read_JPEG_file(path_.c_str(), &height, &width);
    *picture = rLoadPicture(path_.c_str());
  });
  ASSERT_NE(rgb, nullptr);
  const RgbImage decoded = image_from_buffer(rgb, width, height);
  std::free(rgb);
  EXPECT_EQ(decoded.width, reference.width);
  EXPECT_EQ(decoded.height, reference.height);
  EXPECT_TRUE(decoded.rgb == reference.rgb) << "read_JPEG_file differs from libjpeg";
  EXPECT_EQ(max_difference(*picture, reference), 0) << "rLoadPicture differs from libjpeg";
}

INSTANTIATE_TEST_SUITE_P(JpegFiles, DecodableForeignFiles,
                         testing::ValuesIn(decodable(kForeignFiles)), quomc_test::CaseName());

TEST(JpegFiles, PutScanlineAppendsAtThePositionAndAdvancesIt) {
  unsigned char destination[8] = {};
  const unsigned char first[3] = {1, 2, 3};
  const unsigned char second[4] = {4, 5, 6, 7};
  // Starting at 1 leaves byte 0 untouched, which shows that the position is honoured. It then goes
  // 1 + 3 = 4 and 4 + 4 = 8, exactly the end of the destination.
  int position = 1;
  put_scanline_someplace(destination, first, 3, &position);
  put_scanline_someplace(destination, second, 4, &position);
  EXPECT_EQ(position, 8);
  EXPECT_EQ(std::vector<unsigned char>(destination, destination + 8),
            (std::vector<unsigned char>{0, 1, 2, 3, 4, 5, 6, 7}));
}

using JpegFilesDeathTest = testing::Test;

// EXPECT_EXIT runs the call in a child process, so the exit does not end the test program.
// GoogleTest runs suites whose name ends in DeathTest ahead of the others, before those start
// threads of their own.
TEST_F(JpegFilesDeathTest, SavingWhereNoFileCanBeMadeEndsTheProcess) {
  const auto picture = quomc_test::smooth_picture();
  EXPECT_EXIT(rSavePicture(*picture, "/nonexistent-quomc/picture.jpg"), testing::ExitedWithCode(1),
              "^can't open /nonexistent-quomc/picture.jpg\n$");
}

TEST_F(JpegFilesDeathTest, AFailedWriteEndsTheProcessWithLibjpegsMessage) {
  const auto picture = quomc_test::smooth_picture();
  // /dev/full can be opened, but writing to it fails with "no space left", so the save gets past
  // its open and fails in the output. The question mark is escaped because the expected text is a
  // regular expression.
  EXPECT_EXIT(rSavePicture(*picture, "/dev/full"), testing::ExitedWithCode(1),
              "^Output file write error --- out of disk space\\?\n$");
}

// ---- Files whose header claims a huge image ---------------------------------------------------

// A small JPEG made by ImageMagick whose frame header then claims width x height pixels: a few
// kilobytes that would decode to gigabytes.
std::string claiming_file(const ScratchDir &dir, const char *interlace, int width, int height) {
  std::string path = dir.file(std::string("claims-") + interlace + ".jpg");
  run("convert -size 64x48 gradient:navy-orange -interlace " + std::string(interlace) + " " +
      quomc_test::quoted(path));
  auto bytes = quomc_test::read_file(path);
  // The loop bound keeps i + 8, the last byte changed, inside the file. Both sizes are big-endian:
  // a width of 8193 is 0x2001, written as 0x20 and then 0x01. The compressed data stays that of
  // the 64 x 48 image.
  for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
    // SOF0 (baseline) or SOF2 (progressive): length, precision, height, width.
    if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
      bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
      bytes[i + 6] = static_cast<std::uint8_t>(height & 0xFF);
      bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
      bytes[i + 8] = static_cast<std::uint8_t>(width & 0xFF);
      break;
    }
  }
  quomc_test::write_file(path, bytes);
  return path;
}

struct HugeCase {
  const char *what;
  const char *interlace;
  int width;
  int height;
};

class HugeHeader : public testing::TestWithParam<HugeCase> {};

TEST_P(HugeHeader, IsRefusedBeforeAnythingIsAllocatedAndTheFileIsClosed) {
  const HugeCase &c = GetParam();
  ScratchDir dir;
  const std::string path = claiming_file(dir, c.interlace, c.width, c.height);
  const auto descriptors_before = quomc_test::open_descriptors(getpid());
  int height = -1;
  int width = -1;
  auto *rgb = reinterpret_cast<unsigned char *>(1);
  const auto printed = capture_output([&] { rgb = read_JPEG_file(path.c_str(), &height, &width); });
  EXPECT_EQ(rgb, nullptr);
  // The message names the width first, although read_JPEG_file takes the height first. The two
  // sizes differ in two of the cases, so a swap would show.
  EXPECT_EQ(printed.err, "read_JPEG_file: " + path + " is " + std::to_string(c.width) + " x " +
                             std::to_string(c.height) +
                             " pixels, more than the 64 megapixels a picture file may have\n");
  EXPECT_EQ(quomc_test::open_descriptors(getpid()), descriptors_before) << "the file is closed";

  auto picture = quomc_test::smooth_picture();
  capture_output([&] { *picture = rLoadPicture(path.c_str()); });
  // The picture was smooth before the load, so black here shows that a refused file still has its
  // result filled in, not left as it was.
  EXPECT_EQ(max_component_outside(*picture, 0, 0), 0) << "a black picture";
}

// 8193 x 8192 is 67117056 pixels, 8192 more than 64 * 1024 * 1024, and 65500 x 1100 is 72050000.
// 65500 is the longest side libjpeg accepts; its square, 4290250000, does not fit a signed 32-bit
// int, so a product computed in int would overflow before it was compared with the bound.
INSTANTIATE_TEST_SUITE_P(
    JpegFiles, HugeHeader,
    testing::Values(HugeCase{"progressive of the largest size", "Plane", 65500, 65500},
                    HugeCase{"baseline just over the bound", "None", 8193, 8192},
                    HugeCase{"one very long row", "None", 65500, 1100}),
    quomc_test::CaseName());

// The counterpart of the refusals: 4000 x 3000 is 12 million pixels, or 36 million bytes of RGB,
// and a bound set too low would turn such a photo away.
TEST(JpegFiles, ALargePhotoWithinTheBoundStillDecodes) {
  ScratchDir dir;
  const std::string path = claiming_file(dir, "None", 4000, 3000);
  int height = 0;
  int width = 0;
  unsigned char *rgb = nullptr;
  capture_output([&] { rgb = read_JPEG_file(path.c_str(), &height, &width); });
  EXPECT_NE(rgb, nullptr);  // its missing data comes out gray, with a warning
  EXPECT_EQ(width, 4000);
  EXPECT_EQ(height, 3000);
  std::free(rgb);
}

// ---- Writing that survives signals, readers that go and full disks ---------------------------

// A reader of a named pipe, started as its own program: cat into a file, or head that takes a
// few bytes and goes.
pid_t start_reader(const std::string &command) {
  const pid_t reader = fork();
  if (reader == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
    // Reached when the shell cannot be started. _exit leaves without running the exit handlers or
    // flushing the output buffers that the child copied from the test program.
    _exit(127);
  }
  return reader;
}

// Does nothing, but has to exist: by default SIGALRM would end the process, and an ignored signal
// would not interrupt a system call.
void on_alarm(int) {}

// Interrupts the caller every millisecond, with a handler that does not restart system calls.
void interrupt_every_millisecond() {
  struct sigaction action {};
  // The flags stay zero, so SA_RESTART is not set and a blocked open or write returns EINTR to the
  // library.
  action.sa_handler = on_alarm;
  sigaction(SIGALRM, &action, nullptr);
  // Interval first, then the first expiry, both in seconds and microseconds: 0 s and 1000 us. The
  // timer and handler belong to the process that calls this, so the tests call it inside the
  // child.
  itimerval every_ms{{0, 1000}, {0, 1000}};
  setitimer(ITIMER_REAL, &every_ms, nullptr);
}

TEST(JpegWriting, SignalsDoNotCutASaveIntoAPipeShort) {
  ScratchDir dir;
  const std::string fifo = dir.file("pipe");
  const std::string copy = dir.file("copy.jpg");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t reader =
      start_reader("sleep 0.2; timeout 60 cat " + quoted(fifo) + " > " + quoted(copy));
  const auto noise = quomc_test::noise_picture(11);  // far more than a pipe holds
  const quomc_test::Ended ended = quomc_test::run_to_exit([&] {
    interrupt_every_millisecond();
    rSavePicture(*noise, fifo.c_str());
  });
  // The copy is complete when the reader has ended, so this wait has to come before the decoding.
  waitpid(reader, nullptr, 0);
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.err, "");
  const RgbImage decoded = decode_with_imagemagick(copy);
  EXPECT_EQ(decoded.width, 256);
  EXPECT_EQ(decoded.height, 192);
}

TEST(JpegWriting, AReaderThatGoesEndsTheProcessWithLibjpegsMessageNotASignal) {
  ScratchDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t reader = start_reader("timeout 60 head -c 100 " + quoted(fifo) + " > /dev/null");
  // The noise matters here as well: a small picture could fit in the pipe's buffer whole, and the
  // save would succeed before head had gone.
  const auto noise = quomc_test::noise_picture(12);
  const quomc_test::Ended ended =
      quomc_test::run_to_exit([&] { rSavePicture(*noise, fifo.c_str()); });
  waitpid(reader, nullptr, 0);
  EXPECT_EQ(ended.status, 1) << "not killed by SIGPIPE";
  EXPECT_EQ(ended.err, "Output file write error --- out of disk space?\n");
}

TEST(JpegWriting, AFullDiskLeavesTheOldPictureWhole) {
  ScratchDir dir;
  const std::string path = dir.file("old.jpg");
  rSavePicture(*quomc_test::smooth_picture(), path.c_str());
  const auto old_bytes = quomc_test::read_file(path);
  const auto noise = quomc_test::noise_picture(13);  // a far larger file than the old one
  const quomc_test::Ended ended = quomc_test::run_to_exit([&] {
    // By default SIGXFSZ ends a process that writes past its file size limit. When ignored, the
    // write fails with an error instead, as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{static_cast<rlim_t>(old_bytes.size()),
                       static_cast<rlim_t>(old_bytes.size())};
    setrlimit(RLIMIT_FSIZE, &small);  // the disk is full past the old picture's size
    rSavePicture(*noise, path.c_str());
  });
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.err, "Output file write error --- out of disk space?\n");
  EXPECT_EQ(quomc_test::read_file(path), old_bytes) << "the old picture is whole";
  // The -A option lists names that start with a dot too, so a hidden temporary file would be seen.
  EXPECT_EQ(run("ls -A " + quoted(dir.path())), "old.jpg\n") << "no temporary file is left";
}

mode_t mode_of(const std::string &path) {
  // lstat does not follow links, so a symbolic link reports its own type. The status starts
  // zeroed: if the path is missing, the mode is 0.
  struct stat status {};
  lstat(path.c_str(), &status);
  return status.st_mode;
}

TEST(JpegWriting, AReplacedFileKeepsItsModeAndANewOneFollowsTheUmask) {
  ScratchDir dir;
  const std::string kept = dir.file("kept.jpg");
  const std::string made = dir.file("made.jpg");
  const auto picture = quomc_test::smooth_picture();
  rSavePicture(*picture, kept.c_str());
  chmod(kept.c_str(), 0604);
  // The mask turns the usual 0666 of a new file into 0640. It would also turn 0604 into 0600, so
  // the old file keeps its mode only if the save sets it without regard to the mask.
  const mode_t old_mask = umask(027);
  rSavePicture(*picture, kept.c_str());
  rSavePicture(*picture, made.c_str());
  umask(old_mask);
  EXPECT_EQ(mode_of(kept) & 07777, 0604u);
  EXPECT_EQ(mode_of(made) & 07777, 0640u);
}

TEST(JpegWriting, ASymbolicLinkStaysAndItsTargetGetsThePicture) {
  ScratchDir dir;
  const std::string target = dir.file("target.jpg");
  const std::string link = dir.file("link.jpg");
  quomc_test::write_file(target, {'o', 'l', 'd'});
  // The link holds a bare name, which is resolved from the link's folder and not from the working
  // directory. A save that looked for "target.jpg" where the program runs would miss it.
  ASSERT_EQ(symlink("target.jpg", link.c_str()), 0);
  rSavePicture(*quomc_test::smooth_picture(), link.c_str());
  EXPECT_TRUE(S_ISLNK(mode_of(link)));
  EXPECT_EQ(decode_with_imagemagick(target).width, 256);
  EXPECT_EQ(run("ls -A " + quoted(dir.path())), "link.jpg\ntarget.jpg\n");
}

TEST(JpegWriting, AWritableFileInAFolderThatTakesNoNewFileIsWrittenDirectly) {
  ScratchDir dir;
  const std::string path = dir.file("shared.jpg");
  quomc_test::write_file(path, {'o', 'l', 'd'});
  const uid_t nobody = 65534;
  // Root is not held back by permission bits, so for root the child becomes another user, who owns
  // the file but not the folder. Without root, taking the write permission off the folder is
  // enough.
  if (geteuid() == 0) {
    chmod(dir.path().c_str(), 0755);  // another user may look in, but makes no file there
    ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0);
  } else {
    chmod(dir.path().c_str(), 0555);
  }
  const quomc_test::Ended ended = quomc_test::run_to_exit([&] {
    // The group goes first, because after setuid the process may no longer change it. Status 3
    // tells a failed setup from a failed save, which ends with 1.
    if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) {
      _exit(3);
    }
    rSavePicture(*quomc_test::smooth_picture(), path.c_str());
  });
  // Gives the folder's owner the write permission back, without which its files could not be
  // removed.
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_EQ(decode_with_imagemagick(path).width, 256);
}

TEST(JpegWriting, StandardOutputIsWrittenDirectly) {
  const quomc_test::Ended ended =
      quomc_test::run_to_exit([] { rSavePicture(*quomc_test::smooth_picture(), "/dev/stdout"); });
  EXPECT_EQ(ended.status, 0);
  // Asserted before the first two bytes are read. Those are 0xFF 0xD8, the marker that opens a
  // JPEG file, so nothing else was printed ahead of the picture.
  ASSERT_GT(ended.out.size(), 4u);
  EXPECT_EQ(static_cast<unsigned char>(ended.out[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(ended.out[1]), 0xD8);
}

// ---- Saving where other users write too --------------------------------------------------

// The saving program, and another user who shares a sticky folder with it. No account uses
// the saver's uid.
constexpr uid_t kSaver = 64917;
constexpr uid_t kOther = 65534;

// Runs call in a child process under uid, with no supplementary groups.
quomc_test::Ended run_as(uid_t uid, const std::function<void()> &call) {
  return quomc_test::run_to_exit([&] {
    // Groups and gid are dropped before the uid, as each step needs the rights that setresuid
    // gives up. Setting the real, effective and saved ids leaves the child no way back to root.
    // The gid takes the same number as the uid.
    if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
        setresuid(uid, uid, uid) != 0) {
      _exit(3);
    }
    call();
  });
}

// With this Linux setting on, a link in a sticky, world-writable folder is followed only for the
// link's owner or when the folder's owner also owns the link. The planted link meets neither
// condition, so a plain open fails. A setting that cannot be read counts as off.
bool protected_symlinks() {
  const auto setting = quomc_test::read_file("/proc/sys/fs/protected_symlinks");
  return !setting.empty() && setting[0] != '0';
}

struct stat status_of(const std::string &path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status;
}

enum class SharedTarget : std::uint8_t {
  PlantedLink,        // the other user's link in the sticky folder to the saver's own file
  ReadOnlyOwnFile,    // the saver's own file of mode 0444 in the saver's folder
  OthersWritableFile  // the other user's file of mode 0666 in the sticky folder
};

struct SharedCase {
  const char *what;
  SharedTarget target;
  bool saved;  // else "can't open" ends the process, and the old file stays
};

// A sticky, world-writable folder like /tmp, and a folder of the saver's own beside it.
class SavingBesideOtherUsers : public testing::TestWithParam<SharedCase> {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, and the test body is then not run.
    if (geteuid() != 0) {
      GTEST_SKIP() << "acting as two users needs root";
    }
    if (GetParam().target == SharedTarget::PlantedLink && !protected_symlinks()) {
      GTEST_SKIP() << "fs.protected_symlinks is 0: a plain open follows the planted link too";
    }
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(sticky_.c_str(), 01777), 0);
    // mkdir's mode is filtered by the umask: with 022 the folder would come out without write
    // permission for others. The chmod sets the full mode whatever the mask.
    ASSERT_EQ(chmod(sticky_.c_str(), 01777), 0);
    ASSERT_EQ(mkdir(own_.c_str(), 0755), 0);
    ASSERT_EQ(chown(own_.c_str(), kSaver, kSaver), 0);
  }

  // Makes a file of a few bytes for owner with mode.
  void make_file(const std::string &path, uid_t owner, mode_t mode) {
    quomc_test::write_file(path, old_bytes_);
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }

  // The path the saver saves to; watched is the file that path reaches.
  std::string prepare(SharedTarget target, std::string &watched) {
    switch (target) {
      case SharedTarget::PlantedLink: {
        watched = own_ + "/mine.jpg";
        make_file(watched, kSaver, 0644);
        std::string link = sticky_ + "/picture.jpg";
        EXPECT_EQ(symlink(watched.c_str(), link.c_str()), 0);
        // lchown changes the link itself; chown would follow it and give the saver's own file to
        // the other user.
        EXPECT_EQ(lchown(link.c_str(), kOther, kOther), 0);
        return link;
      }
      case SharedTarget::ReadOnlyOwnFile:
        watched = own_ + "/kept.jpg";
        // The saver owns this folder, so it could replace the file by a rename in spite of mode
        // 0444. The save must refuse all the same, because opening the file for writing would
        // fail.
        make_file(watched, kSaver, 0444);
        return watched;
      case SharedTarget::OthersWritableFile:
        watched = sticky_ + "/shared.jpg";
        // Mode 0666 lets the saver write into the file, but the sticky bit forbids it to rename
        // over or remove another user's file. Writing in place is the way left, which is why the
        // inode must stay the same.
        make_file(watched, kOther, 0666);
        return watched;
    }
    return "";
  }

  ScratchDir dir_;
  std::string sticky_ = dir_.file("sticky");
  std::string own_ = dir_.file("own");
  std::vector<std::uint8_t> old_bytes_{'o', 'l', 'd'};
};

TEST_P(SavingBesideOtherUsers, DoesNoMoreThanAPlainOpenForWritingWould) {
  const SharedCase &c = GetParam();
  std::string watched;
  const std::string path = prepare(c.target, watched);
  // Taken as root before the child runs. The owner and mode must come out equal whether the save
  // succeeds or is refused.
  const struct stat before = status_of(watched);
  const quomc_test::Ended ended =
      run_as(kSaver, [&] { rSavePicture(*quomc_test::smooth_picture(), path.c_str()); });
  const struct stat after = status_of(watched);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_mode, before.st_mode);
  if (c.saved) {
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(ended.err, "");
    EXPECT_EQ(after.st_ino, before.st_ino) << "written into the file itself";
    EXPECT_EQ(decode_with_imagemagick(watched).width, 256);
  } else {
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.err, "can't open " + path + "\n");
    EXPECT_EQ(quomc_test::read_file(watched), old_bytes_) << "the file is as it was";
  }
  EXPECT_EQ(run("find " + quomc_test::quoted(dir_.path()) + " -name '*.tmp'"), "")
      << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(JpegWriting, SavingBesideOtherUsers,
                         testing::Values(SharedCase{"a link planted in a sticky folder",
                                                    SharedTarget::PlantedLink, false},
                                         SharedCase{"a read-only file of ones own",
                                                    SharedTarget::ReadOnlyOwnFile, false},
                                         SharedCase{
                                             "another users writable file in a sticky folder",
                                             SharedTarget::OthersWritableFile, true}),
                         quomc_test::CaseName());

TEST(JpegWriting, AFailedSaveIntoANewFileLeavesNoFile) {
  ScratchDir dir;
  const std::string path = dir.file("new.jpg");
  const quomc_test::Ended ended = quomc_test::run_to_exit([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    // 1000 bytes are too few for a full-size picture at quality 100, so the write fails partway.
    // With no old file to keep, the folder must be empty afterwards.
    const rlimit small{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &small);
    rSavePicture(*quomc_test::smooth_picture(), path.c_str());
  });
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(run("ls -A " + quoted(dir.path())), "");
}

// ---- Which file a replacement replaces ----------------------------------------------------

struct PathCase {
  const char *what;
  const char *folder;  // made under the scratch folder, where the old file lies
  const char *path;    // as the program, working in the scratch folder, gives it
};

class ReplacingThroughAPath : public testing::TestWithParam<PathCase> {};

// Whatever form the path has, the old file is replaced whole (a new inode), the temporary file
// lies beside it and goes, and nothing else in the folders changes.
TEST_P(ReplacingThroughAPath, ReplacesTheFileItLeadsToAndLeavesNothingBeside) {
  const PathCase &c = GetParam();
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.file("pictures").c_str(), 0755), 0);
  ASSERT_EQ(symlink("pictures", dir.file("linked").c_str()), 0);
  const std::string old_file = dir.file(std::string(c.folder) + "/old.jpg");
  quomc_test::write_file(old_file, {'o', 'l', 'd'});
  const ino_t before = status_of(old_file).st_ino;
  const quomc_test::Ended ended = quomc_test::run_to_exit([&] {
    // The working directory is changed in the child, so the relative path means the scratch folder
    // there and the test program stays where it was.
    if (chdir(dir.path().c_str()) != 0) {
      _exit(3);
    }
    rSavePicture(*quomc_test::smooth_picture(), c.path);
  });
  EXPECT_EQ(ended.status, 0) << ended.err;
  // Two files that exist at the same time cannot share an inode number, so a new file made beside
  // the old one and renamed over it has to show another number.
  EXPECT_NE(status_of(old_file).st_ino, before) << "replaced, not written into";
  EXPECT_EQ(decode_with_imagemagick(old_file).width, 256);
  // The names come sorted on one line. find lists the link "linked" but does not go into it, so a
  // picture under "pictures" appears once. An extra file, or a link turned into a folder or file,
  // changes the text.
  EXPECT_EQ(run("cd " + quoted(dir.path()) + " && find . | sort | tr '\\n' ' '"),
            c.folder[0] == '.' ? ". ./linked ./old.jpg ./pictures "
                               : ". ./linked ./pictures ./pictures/old.jpg ");
}

INSTANTIATE_TEST_SUITE_P(
    JpegWriting, ReplacingThroughAPath,
    testing::Values(PathCase{"a name in the working folder", ".", "old.jpg"},
                    PathCase{"a name after dot slash", ".", "./old.jpg"},
                    PathCase{"a relative path", "pictures", "pictures/old.jpg"},
                    PathCase{"doubled slashes", "pictures", "pictures//old.jpg"},
                    PathCase{"a folder reached through a link", "pictures", "linked/old.jpg"},
                    PathCase{"a folder named through dot dot", "pictures",
                             "pictures/../pictures/old.jpg"}),
    quomc_test::CaseName());

TEST(JpegWriting, AReplacedFileOfAnotherOwnerKeepsItsOwnerGroupAndMode) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "giving a file another owner needs root";
  }
  ScratchDir dir;
  const std::string path = dir.file("theirs.jpg");
  quomc_test::write_file(path, {'o', 'l', 'd'});
  ASSERT_EQ(chown(path.c_str(), kOther, kOther), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  const ino_t before = status_of(path).st_ino;
  // Saved as root, whose new files would belong to root with a mode from the umask. The
  // replacement therefore has to be given the old file's owner, group and mode.
  rSavePicture(*quomc_test::smooth_picture(), path.c_str());
  const struct stat after = status_of(path);
  EXPECT_EQ(after.st_uid, kOther);
  EXPECT_EQ(after.st_gid, kOther);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_NE(after.st_ino, before) << "replaced whole";
  EXPECT_EQ(decode_with_imagemagick(path).width, 256);
  EXPECT_EQ(run("ls -A " + quoted(dir.path())), "theirs.jpg\n");
}

// ---- Saving into a pipe with the handles' interface ----------------------------------------

enum class PipeReader : std::uint8_t {
  None,           // nobody opens the pipe: the save waits in its open
  OpensAndWaits,  // a reader opens it and never reads: the save waits in a write
};

struct InterruptCase {
  const char *what;
  PipeReader reader;
};

class InterruptibleSave : public testing::TestWithParam<InterruptCase> {};

// Ends the child, should the save never return.
void exit_after_seconds(int seconds) {
  // The thread is detached so that the child can end without waiting for it. The limit of 30 s
  // lies far above the 0.2 s of the alarm, and status 99 makes the check for 0 fail.
  std::thread([seconds] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    _exit(99);
  }).detach();
}

TEST_P(InterruptibleSave, ASignalEndsTheWaitWithInterrupted) {
  ScratchDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t reader = GetParam().reader == PipeReader::OpensAndWaits
                           ? start_reader("exec sleep 60 < " + quoted(fifo))
                           : -1;
  const auto noise = quomc_test::noise_picture(14);  // far more than a pipe holds
  const quomc_test::Ended ended = quomc_test::run_to_exit([&] {
    exit_after_seconds(30);
    quomc_set_save_interruptible(1);
    struct sigaction action {};
    action.sa_handler = on_alarm;  // without SA_RESTART
    sigaction(SIGALRM, &action, nullptr);
    // One alarm after 200000 us, that is 0.2 s, with no repeat. By then the save is meant to be
    // blocked, in its open or in a write, depending on the case.
    const itimerval once{{0, 0}, {0, 200000}};
    setitimer(ITIMER_REAL, &once, nullptr);
    const int status = quomc_save_picture(noise.get(), fifo.c_str());
    std::printf("%s %s", quomc_status_name(status), quomc_last_error());
  });
  // The guard is needed: without a reader the id is -1, and kill(-1, ...) would signal every
  // process the user may signal.
  if (reader > 0) {
    kill(reader, SIGTERM);
    waitpid(reader, nullptr, 0);
  }
  EXPECT_EQ(ended.status, 0) << "the save did not return";
  // The child's standard output carries the result: the status name, then the message with the
  // path. The exit status of 0 shows that the save returned and did not end the process, unlike a
  // failed rSavePicture.
  EXPECT_EQ(ended.out, "QUOMC_ERR_INTERRUPTED saving " + fifo + ": interrupted by a signal");
}

INSTANTIATE_TEST_SUITE_P(JpegWriting, InterruptibleSave,
                         testing::Values(InterruptCase{"in the open", PipeReader::None},
                                         InterruptCase{"in a write", PipeReader::OpensAndWaits}),
                         quomc_test::CaseName());

TEST(JpegWriting, TheHandlesSaveResumesAfterSignalsByDefault) {
  ScratchDir dir;
  const std::string fifo = dir.file("pipe");
  const std::string copy = dir.file("copy.jpg");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t reader =
      start_reader("sleep 0.2; timeout 60 cat " + quoted(fifo) + " > " + quoted(copy));
  const auto noise = quomc_test::noise_picture(15);
  const quomc_test::Ended ended = quomc_test::run_to_exit([&] {
    // The same signals that end an interruptible save, sent a thousand times a second. This child
    // does not call quomc_set_save_interruptible, so its open and writes must carry on after each
    // of them.
    interrupt_every_millisecond();
    std::printf("%s", quomc_status_name(quomc_save_picture(noise.get(), fifo.c_str())));
  });
  waitpid(reader, nullptr, 0);
  EXPECT_EQ(ended.out, "QUOMC_OK");
  EXPECT_EQ(decode_with_imagemagick(copy).width, 256);
}

}  // namespace
