/*
 * Compresses a Picture in bands of rows and sends the JPEG either to a descriptor or to a stdio
 * stream. compress_picture chooses the way out and owns the band buffer and the destination;
 * compress_rows then drives libjpeg, which hands its output back through the three destination
 * callbacks. A write that fails marks its cause in the destination and raises a libjpeg error,
 * which jumps back into compress_rows and comes out as a Compressed with written false.
 */
#include "pictures/jpeg_compress.h"

#include <cerrno>
#include <cstddef>
#include <csetjmp>
#include <cstdint>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "common/descriptor_io.h"
#include "common/sigpipe.h"
#include "pictures/picture_rows.h"

namespace quomc {
namespace {

// A camera picture at quality 100 fits in one write.
constexpr std::size_t kOutputChunk = 32768;

// manager must stay the first member: return_from_compression casts libjpeg's pointer to it back
// to the whole record.
struct ReturningErrors {
  jpeg_error_mgr manager;
  std::jmp_buf landing;
};

// libjpeg requires that error_exit never return; the 1 makes setjmp report the failure branch.
[[noreturn]] void return_from_compression(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ReturningErrors *>(cinfo->err)->landing, 1);
}

// A libjpeg destination that writes to a descriptor; libjpeg's pointer to it is its first
// member.
struct DescriptorDestination {
  jpeg_destination_mgr manager;
  int fd;
  WriteMethod method;
  Deadline deadline;
  bool interruptible;
  bool timed_out;
  bool interrupted;
  JOCTET buffer[kOutputChunk];
};

DescriptorDestination &destination_of(j_compress_ptr cinfo) {
  return *reinterpret_cast<DescriptorDestination *>(cinfo->dest);
}

// Records why the write ended, since the libjpeg error raised next carries no cause; a plain
// failure sets neither flag.
bool write_all(DescriptorDestination &destination, const JOCTET *bytes, std::size_t size) {
  switch (write_all(destination.fd, destination.method, bytes, size, destination.deadline,
                    ShortWrite::Continue, destination.interruptible)) {
    case Written::Done:
      return true;
    case Written::TimedOut:
      destination.timed_out = true;
      return false;
    case Written::Interrupted:
      destination.interrupted = true;
      return false;
    case Written::Failed:
      break;
  }
  return false;
}

void start_output(j_compress_ptr cinfo) {
  DescriptorDestination &destination = destination_of(cinfo);
  destination.manager.next_output_byte = destination.buffer;
  destination.manager.free_in_buffer = kOutputChunk;
}

// Writes the whole buffer without looking at free_in_buffer, which libjpeg doesn't keep current at
// this call. ERREXIT doesn't return, so the buffer is reset only after a complete write.
boolean flush_full_buffer(j_compress_ptr cinfo) {
  DescriptorDestination &destination = destination_of(cinfo);
  if (!write_all(destination, destination.buffer, kOutputChunk)) {
    ERREXIT(cinfo, JERR_FILE_WRITE);
  }
  start_output(cinfo);
  return TRUE;
}

void flush_rest(j_compress_ptr cinfo) {
  DescriptorDestination &destination = destination_of(cinfo);
  // With 30000 bytes still free, 32768 - 30000 = 2768 bytes are left to write.
  const std::size_t used = kOutputChunk - destination.manager.free_in_buffer;
  if (!write_all(destination, destination.buffer, used)) {
    ERREXIT(cinfo, JERR_FILE_WRITE);
  }
}

// Holds only trivial locals: a libjpeg error longjmps back into it.
Compressed compress_rows(const JpegTarget &target, int rows, int columns, int quality,
                         const Picture &picture, unsigned char *band,
                         DescriptorDestination *destination) {
  jpeg_compress_struct cinfo;
  ReturningErrors errors;
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = return_from_compression;
  if (setjmp(errors.landing) != 0) {
    Compressed failed{false, destination != nullptr && destination->timed_out,
                      destination != nullptr && destination->interrupted};
    (*cinfo.err->format_message)(reinterpret_cast<j_common_ptr>(&cinfo), failed.message);
    jpeg_destroy_compress(&cinfo);
    return failed;
  }
  jpeg_create_compress(&cinfo);
  // Set only after jpeg_create_compress, which zeroes the struct except for a few fields such as
  // err.
  if (destination != nullptr) {
    destination->manager.init_destination = start_output;
    destination->manager.empty_output_buffer = flush_full_buffer;
    destination->manager.term_destination = flush_rest;
    cinfo.dest = &destination->manager;
  } else {
    jpeg_stdio_dest(&cinfo, target.stream);
  }

  cinfo.image_width = static_cast<JDIMENSION>(columns);
  cinfo.image_height = static_cast<JDIMENSION>(rows);
  cinfo.input_components = kBandBytesPerPixel;
  cinfo.in_color_space = kBandColours;
  // The defaults depend on in_color_space, so it is set before; they also reset the quality, so
  // that is set after.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);

  const int stride = columns * kBandBytesPerPixel;
  JSAMPROW band_rows[kBandRows];
  for (int r = 0; r < kBandRows; ++r) {
    band_rows[r] = band + static_cast<std::ptrdiff_t>(r) * stride;
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    const int first = static_cast<int>(cinfo.next_scanline);
    // The last band may be short: 100 rows give six bands of 16 and one of 4.
    const int count = rows - first < kBandRows ? rows - first : kBandRows;
    fill_band(band, first, count, columns, picture);
    // jpeg_write_scanlines may take fewer rows than offered, so the rest is offered again.
    for (int done = 0; done < count;) {
      done += static_cast<int>(
          jpeg_write_scanlines(&cinfo, band_rows + done, static_cast<JDIMENSION>(count - done)));
    }
  }
  // Runs flush_rest, so the last write can still fail here and jump back; success is reported only
  // after it.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return Compressed{true, false};
}

}  // namespace

// The column limit also keeps each row within the band that compress_picture allocates.
bool compressible_size(int rows, int columns) {
  return rows >= 1 && rows <= kPictureRows && columns >= 1 && columns <= kPictureColumns;
}

Compressed compress_picture(const JpegTarget &target, int rows, int columns, int quality,
                            const Picture &picture) {
  unsigned char band[kBandRows * kPictureColumns * kBandBytesPerPixel];
  if (target.fd < 0) {
    // stdio writes with a plain write(): SIGPIPE is held back around all of it.
    const SigpipeHeld held;
    return compress_rows(target, rows, columns, quality, picture, band, nullptr);
  }
  const WriteMethod method = target.regular_file ? WriteMethod::Plain : write_method_of(target.fd);
  // Lives in this frame, outside the one holding setjmp, so flags set before a longjmp can be read
  // reliably after it.
  DescriptorDestination destination{
      {}, target.fd, method, Deadline::at(target.deadline), target.interruptible, false, false, {}};
  return compress_rows(target, rows, columns, quality, picture, band, &destination);
}

}  // namespace quomc
