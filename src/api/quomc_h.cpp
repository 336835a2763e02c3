// The functions of QuomC.h, each a thin wrapper: the operation on the one default link, run
// through at_c_boundary (api/quomc_h_boundary.h), where a failure ends the process. What is
// particular to this interface lives here too: its refusals on standard error, its -1 answers,
// and its exported integers.
#include "api/exported.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "api/quomc_h_boundary.h"
#include "commands/board.h"
#include "commands/body_sensors.h"
#include "commands/forwardness.h"
#include "commands/greeting.h"
#include "commands/motion.h"
#include "commands/name.h"
#include "commands/sampling.h"
#include "commands/speaker.h"
#include "link/connect.h"
#include "link/default_link.h"
#include "link/registry.h"
#include "pictures/camera.h"
#include "pictures/display.h"
#include "pictures/jpeg.h"
#include "pictures/jpeg_compress.h"

int socket_num = 0;
int robot = 0;
int mode = 0;

namespace quomc {
namespace {

// The link is fetched inside the boundary, so that a failure while getting it is handled under the
// operation's name like one of the body's own.
template <typename Body>
void on_default_link(const char *operation, Body &&body) {
  at_c_boundary(operation, [&]() { return body(default_link()); });
}

Result<int> connect(const char *name) {
  fill_standard_descriptors();
  // Returned as a Failure, so a null name ends the process at the boundary, before the default
  // link is touched.
  if (name == nullptr) {
    return Failure{Code::Argument, "error opening communication channel (null)\n"};
  }
  Link &link = default_link();
  Result<int> opened = open_link(name, link.reporter(), default_link_devices());
  if (!opened) {
    return opened;
  }
  // The descriptor is noted as a device's only when the name is a device path; for other names
  // nothing is remembered.
  if (is_device_path(name)) {
    remember_default_link_device(opened.value());
  }
  // The link must own the descriptor before greet, which talks to the robot through the link.
  link.adopt(opened.value());
  // A Status is empty on success and holds a Failure otherwise, so this branch is the failing one.
  // The same test is used throughout the file.
  if (Status failed = greet(link, name)) {
    return std::move(*failed);
  }
  return opened.value();
}

// An unknown direction gets a message and an empty Status, which counts as success: the process
// goes on and set_forwardness is not called. A failure of the link is returned and ends it.
Status set_forwardness_named(const char *direction) {
  const std::optional<Forwardness> chosen = forwardness_named(direction);
  if (!chosen) {
    std::fputs("rSetForwardness: unknown direction. Give either vimbo-forward or scribbler-forward",
               stderr);
    return {};
  }
  return set_forwardness(default_link(), *chosen);
}

// The one value of a reading, or its failure.
Result<int> single(Result<std::array<int, 1>> reading) {
  if (!reading) {
    return std::move(reading.failure());
  }
  return reading.value()[0];
}

// Stores the values of a reading in the caller's array; a failure is passed on.
template <std::size_t Count>
Status stored(Result<std::array<int, Count>> reading, int *values) {
  // On failure the caller's array is left as it was. On success Count values are written, a number
  // fixed by the reading's type and not by the caller, whose array must have room for them.
  if (!reading) {
    return std::move(reading.failure());
  }
  std::copy(reading.value().begin(), reading.value().end(), values);
  return {};
}

// What the Txt readings return: -1 for a name not in names, or (with a message) for a count
// below 1.
Result<int> board_reading(const char *operation, std::span<const SensorName> names,
                          const char *sensor, int samples, BoardReading reading) {
  // The name is looked up before the count is checked, so a call with both wrong returns -1
  // without a message. The -1 travels as an ordinary value, which the boundary hands to the caller
  // instead of ending the process.
  const auto command = sensor_command(sensor, names);
  if (!command) {
    return -1;
  }
  if (const Status refused = check_samples(samples)) {
    // The returned status is dropped because the caller is answered with -1 instead.
    static_cast<void>(refused_on_stderr(operation, *refused));
    return -1;
  }
  return reading(default_link(), *command, samples);
}

// What the All readings of the board store: the three readings, or -1 in each after one
// message for a count below 1.
Status board_readings(const char *operation, BoardReading reading, int values[3], int samples) {
  // The array is checked first, since the refusal of a bad count writes -1 into it.
  if (const Status refused = check_array(values)) {
    return refused_on_stderr(operation, *refused);
  }
  if (const Status refused = check_samples(samples)) {
    std::fill_n(values, 3, -1);
    return refused_on_stderr(operation, *refused);
  }
  // A failure of the link itself puts no -1 in the array: it is passed up and ends the process.
  return stored(board_all(default_link(), reading, samples), values);
}

}  // namespace
}  // namespace quomc

using quomc::Link;

// ---- The link ----------------------------------------------------------------------------

extern "C" void rSend(const void *data, int length, int echo, int drain) {
  quomc::at_c_boundary("rSend", [&] {
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    // A beep plays before the robot answers: its reads may wait that much longer.
    const long long extra =
        length > 0 && bytes != nullptr
            ? quomc::command_duration_milliseconds(
                  std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(length)))
            : 0;
    // The pointer and length go on as given, even when null or negative. The span for the extra
    // time is formed only from usable ones, because a negative length cast to size_t would become
    // huge. For echo and drain, as C ints, anything but 0 means true.
    return quomc::default_link().send_packet(bytes, length, echo != 0, drain != 0, extra);
  });
}

extern "C" void rReceive(void *buffer, int count) {
  quomc::at_c_boundary("rReceive", [&] {
    return quomc::default_link().receive(static_cast<std::uint8_t *>(buffer), count);
  });
}

extern "C" void rSetConnection(int descriptor) {
  // Takes over a descriptor the caller has opened. Unlike rConnect, it neither greets the robot
  // nor remembers a device.
  quomc::at_c_boundary("rSetConnection", [&] { quomc::default_link().adopt(descriptor); });
}

extern "C" void rDisconnect(void) {
  quomc::at_c_boundary("rDisconnect", [] {
    quomc::forget_default_link_device(socket_num);
    quomc::default_link().close();
  });
}

// Gives back the opened descriptor. There is no error value to test for, because a failure to open
// or greet ends the process at the boundary.
extern "C" int rConnect(const char *name) {
  return quomc::at_c_boundary("rConnect", [&] { return quomc::connect(name); });
}

// ---- Speaker, name and forwardness -------------------------------------------------------

extern "C" void rBeep(double duration, int frequency) {
  quomc::on_default_link("rBeep",
                         [&](Link &link) { return quomc::beep(link, duration, frequency); });
}

extern "C" void rBeep2(double duration, int frequency1, int frequency2) {
  quomc::on_default_link(
      "rBeep2", [&](Link &link) { return quomc::beep2(link, duration, frequency1, frequency2); });
}

extern "C" void rSetName(const char *name) {
  quomc::on_default_link("rSetName", [&](Link &link) -> quomc::Status {
    // A null name is turned away here, so set_name is not called with one.
    if (name == nullptr) {
      return quomc::refused_on_stderr("rSetName", quomc::no_name());
    }
    return quomc::set_name(link, name);
  });
}

// The caller receives a copy made for this call, not a pointer into the name held here, which is
// gone when the body returns.
extern "C" char *rGetName(void) {
  return quomc::at_c_boundary("rGetName", [&]() -> quomc::Result<char *> {
    quomc::Result<quomc::RobotName> name = quomc::get_name(quomc::default_link());
    if (!name) {
      return std::move(name.failure());
    }
    // Allocated after both queries so that the link stays in step even when memory runs out.
    return quomc::copied(name.value());
  });
}

extern "C" void rSetForwardness(const char *direction) {
  quomc::at_c_boundary("rSetForwardness",
                       [&]() { return quomc::set_forwardness_named(direction); });
}

// Does the same as rSetForwardness through the shared helper, so the message for an unknown
// direction names rSetForwardness here too.
extern "C" void rSetForwardnessTxt(const char *direction) {
  quomc::at_c_boundary("rSetForwardnessTxt",
                       [&]() { return quomc::set_forwardness_named(direction); });
}

extern "C" const char *rGetForwardness(void) {
  return quomc::at_c_boundary("rGetForwardness", [&]() -> quomc::Result<const char *> {
    quomc::Result<quomc::Forwardness> got = quomc::get_forwardness(quomc::default_link());
    if (!got) {
      return std::move(got.failure());
    }
    return quomc::forwardness_keyword(got.value());
  });
}

// ---- Motion ------------------------------------------------------------------------------

extern "C" void rMotors(double first, double second) {
  quomc::on_default_link("rMotors", [&](Link &link) { return quomc::motors(link, first, second); });
}

extern "C" void rStop(void) {
  quomc::on_default_link("rStop", [&](Link &link) { return quomc::stop(link); });
}

extern "C" void rHardStop(void) {
  quomc::on_default_link("rHardStop", [&](Link &link) { return quomc::hard_stop(link); });
}

extern "C" void rForward(double speed, double time) {
  // Straight driving is one speed given for both sides.
  quomc::on_default_link("rForward",
                         [&](Link &link) { return quomc::drive(link, speed, speed, time); });
}

extern "C" void rBackward(double speed, double time) {
  // Both speeds are negated: 0.5 is sent on as -0.5 and -0.5, and a negative speed therefore
  // drives as rForward would with its positive value.
  quomc::on_default_link("rBackward",
                         [&](Link &link) { return quomc::drive(link, -speed, -speed, time); });
}

extern "C" void rTurnLeft(double speed, double time) {
  quomc::on_default_link(
      "rTurnLeft", [&](Link &link) { return quomc::turn(link, quomc::Turn::Left, speed, time); });
}

extern "C" void rTurnRight(double speed, double time) {
  quomc::on_default_link(
      "rTurnRight", [&](Link &link) { return quomc::turn(link, quomc::Turn::Right, speed, time); });
}

extern "C" void rTurnSpeed(const char *direction, double speed, double time) {
  quomc::on_default_link("rTurnSpeed", [&](Link &link) -> quomc::Status {
    const std::optional<quomc::Turn> chosen = quomc::turn_named(direction);
    // An unknown direction is no failure: the message goes to standard output, the turn is skipped
    // and the program continues. A null direction is printed as "(null)" explicitly, since passing
    // a null pointer to %s is undefined.
    if (!chosen) {
      std::printf("error: rTurnSpeed takes either left or right. Received parameter: %s \n",
                  direction != nullptr ? direction : "(null)");
      return {};
    }
    return quomc::turn(link, *chosen, speed, time);
  });
}

extern "C" void rFastForward(double time) {
  quomc::on_default_link("rFastForward",
                         [&](Link &link) { return quomc::fast_forward(link, time); });
}

// ---- Robot-body sensors ------------------------------------------------------------------

extern "C" void rGetLightsAll(int values[3], int samples) {
  quomc::at_c_boundary("rGetLightsAll", [&]() -> quomc::Status {
    // Has to precede the count check, whose refusal fills the array with -1. The [3] in the
    // parameter is only a hint in C and C++, so a shorter array is not noticed.
    if (const quomc::Status refused = quomc::check_array(values)) {
      return quomc::refused_on_stderr("rGetLightsAll", *refused);
    }
    if (const quomc::Status refused = quomc::check_samples(samples)) {
      std::fill_n(values, 3, -1);
      return quomc::refused_on_stderr("rGetLightsAll", *refused);
    }
    return quomc::stored(quomc::lights_all(quomc::default_link(), samples), values);
  });
}

// An unknown sensor name gives -1 without a message and a bad count gives -1 with one; in both
// cases no request is sent. A failed reading ends the process instead, so -1 means a refused
// argument.
extern "C" int rGetLightTxt(const char *sensor, int samples) {
  return quomc::at_c_boundary("rGetLightTxt", [&]() -> quomc::Result<int> {
    const auto command = quomc::sensor_command(sensor, quomc::kLightSensors);
    if (!command) {
      return -1;
    }
    if (const quomc::Status refused = quomc::check_samples(samples)) {
      static_cast<void>(quomc::refused_on_stderr("rGetLightTxt", *refused));
      return -1;
    }
    return quomc::single(quomc::light(quomc::default_link(), *command, samples));
  });
}

extern "C" void rGetIRAll(int values[2], int samples) {
  quomc::at_c_boundary("rGetIRAll", [&]() -> quomc::Status {
    if (const quomc::Status refused = quomc::check_array(values)) {
      return quomc::refused_on_stderr("rGetIRAll", *refused);
    }
    // The count is handed on unchecked here, and unlike in rGetLightsAll no -1 is stored for it.
    return quomc::stored(quomc::infrared_all(quomc::default_link(), samples), values);
  });
}

extern "C" int rGetIRTxt(const char *sensor, int samples) {
  return quomc::at_c_boundary("rGetIRTxt", [&]() -> quomc::Result<int> {
    // Only the name is judged here, with -1 for an unknown one; the count goes on to the reading
    // as it is.
    const auto command = quomc::sensor_command(sensor, quomc::kInfraredSensors);
    if (!command) {
      return -1;
    }
    return quomc::single(quomc::infrared(quomc::default_link(), *command, samples));
  });
}

extern "C" void rGetLine(int values[2], int samples) {
  quomc::at_c_boundary("rGetLine", [&]() -> quomc::Status {
    if (const quomc::Status refused = quomc::check_array(values)) {
      return quomc::refused_on_stderr("rGetLine", *refused);
    }
    return quomc::stored(quomc::line(quomc::default_link(), samples), values);
  });
}

extern "C" int rGetStall(int samples) {
  return quomc::at_c_boundary("rGetStall", [&]() -> quomc::Result<int> {
    // There is one stall reading, so no name has to be looked up; single() unpacks the array of
    // one value.
    return quomc::single(quomc::stall(quomc::default_link(), samples));
  });
}

// ---- Board sensors and settings ----------------------------------------------------------

extern "C" void rSetLEDFront(int on) {
  quomc::on_default_link("rSetLEDFront",
                         [&](Link &link) { return quomc::set_led_front(link, on); });
}

extern "C" void rSetLEDBack(double level) {
  quomc::on_default_link("rSetLEDBack",
                         [&](Link &link) { return quomc::set_led_back(link, level); });
}

extern "C" void rSetIRPower(int power) {
  quomc::on_default_link("rSetIRPower",
                         [&](Link &link) { return quomc::set_ir_power(link, power); });
}

extern "C" double rGetBattery(void) {
  return quomc::at_c_boundary("rGetBattery",
                              [&]() { return quomc::battery(quomc::default_link()); });
}

extern "C" int rGetObstacleTxt(const char *sensor, int samples) {
  return quomc::at_c_boundary("rGetObstacleTxt", [&] {
    // The obstacle and brightness functions share their checks and differ in the table of names
    // and in the reading passed in.
    return quomc::board_reading("rGetObstacleTxt", quomc::kObstacleSensors, sensor, samples,
                                quomc::obstacle);
  });
}

extern "C" void rGetObstacleAll(int values[3], int samples) {
  quomc::at_c_boundary("rGetObstacleAll", [&]() {
    return quomc::board_readings("rGetObstacleAll", quomc::obstacle, values, samples);
  });
}

extern "C" int rGetBrightTxt(const char *sensor, int samples) {
  return quomc::at_c_boundary("rGetBrightTxt", [&] {
    return quomc::board_reading("rGetBrightTxt", quomc::kBrightnessSensors, sensor, samples,
                                quomc::brightness);
  });
}

extern "C" void rGetBrightAll(int values[3], int samples) {
  quomc::at_c_boundary("rGetBrightAll", [&]() {
    return quomc::board_readings("rGetBrightAll", quomc::brightness, values, samples);
  });
}

extern "C" void rGetInfo(char *buffer) {
  quomc::on_default_link("rGetInfo", [&](Link &link) -> quomc::Status {
    if (const quomc::Status refused = quomc::check_array(buffer)) {
      return quomc::refused_on_stderr("rGetInfo", *refused);
    }
    // Only the pointer is passed, with no length, so the caller's buffer must have room for
    // whatever text is written.
    return quomc::info(link, buffer);
  });
}

// ---- Pictures ----------------------------------------------------------------------------

extern "C" Picture rTakePicture(void) {
  return quomc::at_c_boundary("rTakePicture", [&]() -> Picture {
    Picture picture;
    // Ended here rather than returned: a Result would copy the picture once more.
    if (const quomc::Status failed = quomc::take_picture(quomc::default_link(), picture)) {
      quomc::end_process(*failed);
    }
    return picture;
  });
}

// Takes over outfile: unless it is null, the stream is closed on each path that returns, even when
// the size is refused, so the caller must not close it again.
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
          height, width, quomc::kPictureRows, quomc::kPictureColumns);
      std::fclose(outfile);
      return {};
    }
    // Written past stdio on the stream's descriptor, so that a signal cannot cut it short.
    quomc::JpegTarget target;
    target.stream = outfile;
    // Flushing first puts what the caller has already written through stdio ahead of the picture,
    // which goes directly to the descriptor. If the flush fails, -1 is given in place of a
    // descriptor.
    target.fd = std::fflush(outfile) == 0 ? fileno(outfile) : -1;
    const quomc::Compressed compressed =
        quomc::compress_picture(target, height, width, quality, pic);
    // fclose stands first in the condition so that it runs whether or not the picture was written.
    // Its own error counts only after a complete write; otherwise the earlier failure below is the
    // one to report.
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
    // The result is dropped because the caller learns of a failure from the pointer, which starts
    // as null, and from the printed messages. The process does not end for an unreadable picture.
    static_cast<void>(quomc::decode_file(filename, &rgb, height, width, errors));
    quomc::print_messages(errors.messages);
    return rgb;
  });
}

extern "C" void put_scanline_someplace(unsigned char *destination, const unsigned char *row,
                                       int count, int *position) {
  quomc::at_c_boundary("put_scanline_someplace", [&]() {
    // An empty row is accepted silently, even with null pointers, because this test comes before
    // the one for null.
    if (count <= 0) {
      return;
    }
    if (destination == nullptr || row == nullptr || position == nullptr) {
      std::fputs("put_scanline_someplace: no buffer, row or position given\n", stderr);
      return;
    }
    // The position counts bytes from the start of destination and is moved on for the next row:
    // from 768, a count of 768 leaves 1536. The size of destination is unknown here, so the caller
    // must have provided enough room.
    std::memcpy(destination + *position, row, static_cast<std::size_t>(count));
    *position += count;
  });
}

// An error handler for libjpeg, which expects it not to return. The message is put out before the
// jump, as nothing after the jump would run.
extern "C" void my_error_exit(j_common_ptr cinfo) {
  quomc::at_c_boundary("my_error_exit", [&]() {
    if (cinfo == nullptr || cinfo->err == nullptr) {
      // Ended here: the body must stay free of objects with destructors for the longjmp below.
      quomc::end_process(
          quomc::Failure{quomc::Code::Internal, "my_error_exit: no libjpeg object given\n"});
    }
    (*cinfo->err->output_message)(cinfo);
    // The cast holds only if cinfo->err points to the start of a JpegErrorRecord, and landing must
    // have been set by a setjmp whose function is still running. A plain libjpeg error manager has
    // no landing to jump to.
    std::longjmp(reinterpret_cast<quomc::JpegErrorRecord *>(cinfo->err)->landing, 1);
  });
}

extern "C" void rSavePicture(Picture pic, const char *filename) {
  quomc::at_c_boundary("rSavePicture", [&]() -> quomc::Status {
    // A null file name is a Failure here and ends the process, whereas write_JPEG_file answers a
    // null stream with a message and returns.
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
    // Code{} stands for success. After anything else the picture is cleared, so that the caller
    // gets a defined picture and not whatever the failed load left in it; the process goes on.
    if (quomc::load_picture(filename, picture, errors) != quomc::Code{}) {
      quomc::clear(picture);
    }
    // Printed after a successful load as well, so messages gathered along the way are not lost.
    quomc::print_messages(errors.messages);
    return picture;
  });
}

extern "C" void rDisplayPicture(Picture pic, double duration, const char *title) {
  // Goes straight to the boundary without fetching the default link, as showing a picture is given
  // no link to work with.
  quomc::at_c_boundary("rDisplayPicture", [&]() { return quomc::display(pic, duration, title); });
}
