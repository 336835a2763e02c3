/*
 * Drives the library through a fixed number of steps and records what comes back. run_workload
 * owns the record and a Session, which holds the random generator, the latest picture and
 * references to the record and the places. run_step decides from the step number alone whether to
 * take a picture, reconnect or time a motion; the remaining steps draw a command from a table, and
 * that command draws its own arguments. Since one seeded generator serves all draws, the sequence
 * depends on the tables and on the order of the draws, and not on what the robot answers.
 */
#include "workload.h"

#include <array>
#include <chrono>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <random>
#include <sstream>
#include <unistd.h>

#include "picture_tools.h"

namespace quomc_test {
namespace {

// Changing the seed, a table's size or the number of draws in a command changes everything drawn
// afterwards.
constexpr unsigned kSeed = 20261221;
constexpr int kPictureEvery = kCommands / kPictures;  // a picture in the middle of each stretch
constexpr int kTimedMotionEvery = 250;
constexpr int kReconnectEvery = 1000;
constexpr double kDisplaySeconds = 1;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Tables the mixed commands draw their arguments from; many hold values that the library
// refuses or clamps.
constexpr std::array kSpeeds{-1.5, -1.0, -0.5, 0.0, 0.25, 0.5, 0.999, 1.0, 2.0};
// None is positive. -0.0 compares equal to 0.0 but carries the sign bit.
constexpr std::array kUntimedSeconds{0.0, -0.0, -1.0};
// Includes 0, which the commands that draw their sample count as 1 + draw(3) leave out.
constexpr std::array kSamples{0, 1, 2, 3};
constexpr std::array kLightSensors{"left", "center", "middle", "right", "Left", "CENTER", "top"};
constexpr std::array kInfraredSensors{"left", "right", "Right", "middle"};
constexpr std::array kObstacleSensors{"left", "middle", "center", "right", "RIGHT", "front"};
constexpr std::array kBrightSensors{"left", "center", "right", "LEFT", "middle"};
constexpr std::array kTurns{"left", "right", "Left", "RIGHT", "up"};
constexpr std::array kForwardness{"scribbler-forward", "vimbo-forward", "Vimbo-Forward",
                                  "SCRIBBLER-FORWARD", "sideways"};
// Lengths of 3, 13, exactly 16, more than 16, and 0. The name set here persists in the robot's
// state, so later name readings can depend on earlier draws.
constexpr std::array kNames{"Ada", "Scribbler Sim", "Sixteen chars ok",
                            "A name far longer than sixteen characters", ""};
constexpr std::array kBeepSeconds{0.0, 0.001, 0.03, 0.25};
constexpr std::array kFrequencies{0, 440, 784, 2000};
constexpr std::array kBackLevels{-1.0, 0.0, 0.5, 1.0, kNaN};
constexpr std::array kInfraredPowers{-5, 0, 128, 255, 300};
constexpr std::array kFrontLeds{-1, 0, 1, 2};
constexpr std::array kTimedSeconds{0.03, 0.07, 0.15};
// Height comes first: {24, 32} is 24 rows of 32 pixels, and {10, 257} is one column wider than a
// 256-pixel picture.
struct JpegSize {
  int height, width;
};
// The last two are refused: the file is closed empty.
constexpr std::array kJpegSizes{JpegSize{24, 32}, JpegSize{1, 1}, JpegSize{192, 8}, JpegSize{0, 10},
                                JpegSize{10, 257}};
constexpr std::array kJpegQualities{0, 50, 100};

// Two lowercase digits for each byte, high half first, in memory order: 0x4E becomes "4e".
std::string hex(const void *data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<const std::uint8_t *>(data)[i];
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// A short fingerprint of a buffer (FNV-1a), enough to tell two decoded images apart.
std::string fingerprint(const void *data, std::size_t size) {
  // The hash starts from the FNV offset basis and multiplies modulo 2^64. With size 0 the loop
  // never touches data, so a null pointer is accepted and the result is the hash of nothing.
  std::uint64_t hash = 14695981039346656037ULL;
  for (std::size_t i = 0; i < size; ++i) {
    hash = (hash ^ static_cast<const std::uint8_t *>(data)[i]) * 1099511628211ULL;
  }
  return hex(&hash, sizeof hash);
}

// Shared state of one run, handed to every command. It keeps references to the places and the
// record, so both must outlive it. The latest picture starts out black, so commands that need a
// picture can run before the camera has been used.
class Session {
 public:
  Session(const WorkloadPlaces &places, WorkloadRecord &record)
      : places_(places), record_(record), latest_(black_picture()) {}

  // Counts the first connection and each reconnection: with ten reconnecting steps in a run, the
  // record ends at 11.
  void connect() {
    rConnect(places_.device.c_str());
    ++record_.connections;
  }

  void reconnect() {
    rDisconnect();
    connect();
  }

  // Returns a copy of one entry and uses up exactly one number from the generator. The array must
  // not be empty, because its size is the divisor.
  template <typename Array>
  auto pick(const Array &choices) {
    return choices[random_() % choices.size()];
  }
  // Gives 0 to count - 1; count must not be 0.
  std::uint32_t draw(std::uint32_t count) { return random_() % count; }

  // Records one line: the call and what it gave, separated by spaces.
  template <typename... Parts>
  void note(const Parts &...parts) {
    // Numbers are printed in the stream's default format, so a double keeps six significant
    // digits, and a bool appears as 1 or 0. For example, note("rGetStall", 2, 0) records
    // "rGetStall 2 0 " with a trailing space.
    std::ostringstream line;
    ((line << parts << ' '), ...);
    record_.readings.push_back(line.str());
  }

  std::string file(const std::string &name) const { return places_.folder + "/" + name; }
  Picture &latest() { return *latest_; }
  WorkloadRecord &record() { return record_; }

  // Takes a picture and keeps it on the heap. Its index is the number of pictures stored so far,
  // and that index alone decides whether it is also saved, loaded back or displayed.
  void take_picture() {
    const int index = static_cast<int>(record_.pictures.size());
    auto picture = std::make_unique<Picture>();
    *picture = rTakePicture();
    // Even indexes are saved, 0, 2 and so on up to 18, which makes loaded[i] the counterpart of
    // pictures[2 * i]. The file's bytes are recorded before the library reads it back.
    if (index % 2 == 0) {
      const std::string path = file("picture-" + std::to_string(index) + ".jpg");
      rSavePicture(*picture, path.c_str());
      record_.saved_files.push_back(read_file(path));
      auto loaded = std::make_unique<Picture>();
      *loaded = rLoadPicture(path.c_str());
      record_.loaded.push_back(std::move(loaded));
    }
    // With 20 pictures and 2 to display, the stretch is 10 and its middle 5, so pictures 5 and 15
    // are shown.
    if (index % (kPictures / kDisplayedPictures) == kPictures / kDisplayedPictures / 2) {
      rDisplayPicture(*picture, kDisplaySeconds, "endurance run");
    }
    *latest_ = *picture;
    // Must stay last: the move leaves picture null, and the copy into latest_ above still needs
    // it.
    record_.pictures.push_back(std::move(picture));
  }

 private:
  const WorkloadPlaces &places_;
  WorkloadRecord &record_;
  std::mt19937 random_{kSeed};
  std::unique_ptr<Picture> latest_;
};

// ---- The link ------------------------------------------------------------------------------

void raw_name_query(Session &s) {
  // The other eight bytes are zero, so a full nine-byte packet is sent.
  const std::uint8_t query[9] = {0x4E};
  std::uint8_t name[8];
  rSend(query, sizeof query, 1, 0);
  rReceive(name, sizeof name);
  s.note("raw name", hex(name, sizeof name));
}

// Sends the one-byte battery query itself and reads two raw bytes, where the battery command goes
// through rGetBattery.
void raw_battery_query(Session &s) {
  const std::uint8_t query[1] = {0x59};
  std::uint8_t reading[2];
  rSend(query, sizeof query, 0, 0);
  rReceive(reading, sizeof reading);
  s.note("raw battery", hex(reading, sizeof reading));
}

void raw_stop_with_state(Session &) {
  const std::uint8_t stop[9] = {0x6D, 100, 100, 0xFF};
  rSend(stop, sizeof stop, 1, 1);
}

// The link through a second descriptor of the same device, then back.
void query_through_a_copy(Session &s) {
  // The copy refers to the same open connection, so a query through it uses the same byte stream.
  // The library must be pointed back at the original before the copy is closed, or it would be
  // left holding a closed descriptor.
  const int link = socket_num;
  const int copy = fcntl(link, F_DUPFD_CLOEXEC, 0);
  rSetConnection(copy);
  s.note("battery through a copy", rGetBattery());
  rSetConnection(link);
  close(copy);
}

// ---- Speaker, name and forwardness ---------------------------------------------------------

void beep(Session &s) { rBeep(s.pick(kBeepSeconds), s.pick(kFrequencies)); }
void beep_two_tones(Session &s) {
  rBeep2(s.pick(kBeepSeconds), s.pick(kFrequencies), s.pick(kFrequencies));
}
void set_name(Session &s) { rSetName(s.pick(kNames)); }

void get_name(Session &s) {
  char *name = rGetName();
  // Streaming a null char pointer is not allowed, so a missing name is recorded as text. The
  // caller owns the returned string and frees it.
  s.note("rGetName", name != nullptr ? name : "(null)");
  std::free(name);
}

void set_forwardness(Session &s) { rSetForwardness(s.pick(kForwardness)); }
void set_forwardness_txt(Session &s) { rSetForwardnessTxt(s.pick(kForwardness)); }
void get_forwardness(Session &s) { s.note("rGetForwardness", rGetForwardness()); }

// ---- Motion ---------------------------------------------------------------------------------

void motors(Session &s) { rMotors(s.pick(kSpeeds), s.pick(kSpeeds)); }
void stop(Session &) { rStop(); }
void hard_stop(Session &) { rHardStop(); }

void untimed_drive(Session &s) {
  // The four functions share one signature, so a single draw picks the function, which is then
  // called with a drawn speed and duration.
  static constexpr std::array kDrives{&rForward, &rBackward, &rTurnLeft, &rTurnRight};
  s.pick(kDrives)(s.pick(kSpeeds), s.pick(kUntimedSeconds));
}

void untimed_turn(Session &s) {
  rTurnSpeed(s.pick(kTurns), s.pick(kSpeeds), s.pick(kUntimedSeconds));
}
void untimed_fast_forward(Session &s) { rFastForward(s.pick(kUntimedSeconds)); }

// ---- Robot-body sensors ---------------------------------------------------------------------

template <std::size_t N>
std::string joined(const int (&values)[N]) {
  // The array reference carries its length, so no count is passed. Each value is followed by a
  // comma: 3, 0, 7 becomes "3,0,7,".
  std::string text;
  for (int value : values) {
    text += std::to_string(value) + ",";
  }
  return text;
}

void lights_all(Session &s) {
  int values[3];
  // The count is kept in a variable so that the recorded line names the same value the call was
  // given.
  const int samples = s.pick(kSamples);
  rGetLightsAll(values, samples);
  s.note("rGetLightsAll", samples, joined(values));
}

void light_txt(Session &s) {
  const char *sensor = s.pick(kLightSensors);
  const int samples = s.pick(kSamples);
  s.note("rGetLightTxt", sensor, samples, rGetLightTxt(sensor, samples));
}

void infrared_all(Session &s) {
  int values[2];
  // 1, 2 or 3.
  const int samples = 1 + static_cast<int>(s.draw(3));
  rGetIRAll(values, samples);
  s.note("rGetIRAll", samples, joined(values));
}

void infrared_txt(Session &s) {
  const char *sensor = s.pick(kInfraredSensors);
  const int samples = 1 + static_cast<int>(s.draw(3));
  s.note("rGetIRTxt", sensor, samples, rGetIRTxt(sensor, samples));
}

void line(Session &s) {
  int values[2];
  const int samples = 1 + static_cast<int>(s.draw(3));
  rGetLine(values, samples);
  s.note("rGetLine", samples, joined(values));
}

void stall(Session &s) {
  const int samples = 1 + static_cast<int>(s.draw(3));
  s.note("rGetStall", samples, rGetStall(samples));
}

// ---- Board sensors and settings -------------------------------------------------------------

void front_led(Session &s) { rSetLEDFront(s.pick(kFrontLeds)); }
void back_led(Session &s) { rSetLEDBack(s.pick(kBackLevels)); }
void infrared_power(Session &s) { rSetIRPower(s.pick(kInfraredPowers)); }
void battery(Session &s) { s.note("rGetBattery", rGetBattery()); }

void obstacle_txt(Session &s) {
  const char *sensor = s.pick(kObstacleSensors);
  const int samples = s.pick(kSamples);
  s.note("rGetObstacleTxt", sensor, samples, rGetObstacleTxt(sensor, samples));
}

void obstacle_all(Session &s) {
  int values[3];
  const int samples = s.pick(kSamples);
  rGetObstacleAll(values, samples);
  s.note("rGetObstacleAll", samples, joined(values));
}

void bright_txt(Session &s) {
  const char *sensor = s.pick(kBrightSensors);
  const int samples = s.pick(kSamples);
  s.note("rGetBrightTxt", sensor, samples, rGetBrightTxt(sensor, samples));
}

void bright_all(Session &s) {
  int values[3];
  const int samples = s.pick(kSamples);
  rGetBrightAll(values, samples);
  s.note("rGetBrightAll", samples, joined(values));
}

void info(Session &s) {
  char text[60];
  rGetInfo(text);
  s.note("rGetInfo", hex(text, sizeof text));
}

// ---- Picture files --------------------------------------------------------------------------

// A corner of the latest picture through write_JPEG_file and back through read_JPEG_file.
// A refused size leaves the file empty, which read_JPEG_file then fails to decode.
void jpeg_round_trip(Session &s) {
  const JpegSize size = s.pick(kJpegSizes);
  const int quality = s.pick(kJpegQualities);
  const std::string path = s.file("corner.jpg");
  FILE *out = std::fopen(path.c_str(), "wb");
  // There is no fclose here: write_JPEG_file is relied on to close the stream, for refused sizes
  // too, before the file is read back.
  write_JPEG_file(size.height, size.width, out, quality, s.latest());
  // -1 shows up in the record if a failed read leaves the sizes alone.
  int height = -1;
  int width = -1;
  unsigned char *rgb = read_JPEG_file(path.c_str(), &height, &width);
  // Three bytes a pixel: a 24 by 32 corner gives 2304. A failed read gives 0, so the fingerprint
  // never follows the null pointer.
  const std::size_t bytes = rgb != nullptr ? static_cast<std::size_t>(height * width * 3) : 0;
  s.note("read_JPEG_file", size.height, size.width, quality, rgb != nullptr, height, width,
         fingerprint(rgb, bytes));
  std::free(rgb);
}

// Nothing in the workload writes this file name, so the load has no file to find. The size and the
// whole pixel array are recorded, which pins down what the library returns in that case.
void load_missing_picture(Session &s) {
  auto picture = std::make_unique<Picture>();
  *picture = rLoadPicture(s.file("never-saved.jpg").c_str());
  s.note("rLoadPicture missing", picture->height, picture->width,
         fingerprint(picture->pixels, sizeof picture->pixels));
}

void copy_scanline(Session &s) {
  const unsigned char row[6] = {1, 2, 3, 4, 5, 6};
  unsigned char destination[8] = {};
  // The position is 0, 1 or 2 and the length makes up the rest of 6, so position 2 goes with 4
  // bytes. The destination has 8 bytes and is recorded whole, so a write into its last two would
  // show.
  int position = static_cast<int>(s.draw(3));
  put_scanline_someplace(destination, row, 6 - position, &position);
  s.note("put_scanline_someplace", position, hex(destination, sizeof destination));
}

using Command = void (*)(Session &);

// A draw indexes this table, so adding, removing or moving an entry changes which commands the
// seed selects.
constexpr Command kMixedCommands[] = {raw_name_query,
                                      raw_battery_query,
                                      raw_stop_with_state,
                                      query_through_a_copy,
                                      beep,
                                      beep_two_tones,
                                      set_name,
                                      get_name,
                                      set_forwardness,
                                      set_forwardness_txt,
                                      get_forwardness,
                                      motors,
                                      stop,
                                      hard_stop,
                                      untimed_drive,
                                      untimed_turn,
                                      untimed_fast_forward,
                                      lights_all,
                                      light_txt,
                                      infrared_all,
                                      infrared_txt,
                                      line,
                                      stall,
                                      front_led,
                                      back_led,
                                      infrared_power,
                                      battery,
                                      obstacle_txt,
                                      obstacle_all,
                                      bright_txt,
                                      bright_all,
                                      info,
                                      jpeg_round_trip,
                                      load_missing_picture,
                                      copy_scanline};

// Pairs the name that goes into the record with a function taking only the duration; the lambdas
// below fix the speed at 0.5 where there is one.
struct TimedCall {
  const char *name;
  void (*call)(double seconds);
};

constexpr std::array kTimedCalls{
    TimedCall{"rForward", [](double t) { rForward(0.5, t); }},
    TimedCall{"rBackward", [](double t) { rBackward(0.5, t); }},
    TimedCall{"rTurnLeft", [](double t) { rTurnLeft(0.5, t); }},
    TimedCall{"rTurnRight", [](double t) { rTurnRight(0.5, t); }},
    TimedCall{"rTurnSpeed", [](double t) { rTurnSpeed("right", 0.5, t); }},
    TimedCall{"rFastForward", [](double t) { rFastForward(t); }},
};

// index counts the timed motions from 0. The six calls and three durations are both taken in turn,
// so a call keeps its duration: rForward gets 0.03 at index 0 and again at index 6.
void timed_motion(Session &s, int index) {
  const TimedCall &timed = kTimedCalls[static_cast<std::size_t>(index) % kTimedCalls.size()];
  const double seconds = kTimedSeconds[static_cast<std::size_t>(index) % kTimedSeconds.size()];
  // The steady clock is not moved by changes to the system time. The elapsed time goes into
  // timed_motions and not into the readings, because it differs from run to run.
  const auto start = std::chrono::steady_clock::now();
  timed.call(seconds);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  s.record().timed_motions.push_back({timed.name, seconds, elapsed.count()});
}

// Pictures fall on steps 250, 750 and so on to 9750, reconnections on 999 to 9999, and timed
// motions on 125, 375 and so on to 9875. With these constants no step meets two of the conditions;
// others could make them coincide, and then the earlier branch would win and the counts would
// change.
void run_step(Session &s, int step) {
  if (step % kPictureEvery == kPictureEvery / 2) {
    s.take_picture();
  } else if (step % kReconnectEvery == kReconnectEvery - 1) {
    s.reconnect();
  } else if (step % kTimedMotionEvery == kTimedMotionEvery / 2) {
    // Integer division numbers the motions: step 125 gives 0, step 375 gives 1.
    timed_motion(s, step / kTimedMotionEvery);
  } else {
    kMixedCommands[s.draw(std::size(kMixedCommands))](s);
  }
}

}  // namespace

WorkloadRecord run_workload(const WorkloadPlaces &places) {
  WorkloadRecord record;
  // The session writes straight into record, which is therefore declared first and outlives it.
  Session session(places, record);
  session.connect();
  for (int step = 0; step < kCommands; ++step) {
    run_step(session, step);
    ++record.commands;
  }
  rDisconnect();
  return record;
}

}  // namespace quomc_test
