/*
 * Turns option text into checked numbers and declares the options on a CommandLine. The read
 * functions return no value for text they refuse. The declare functions hand the line a callback
 * that stores an accepted value in the caller's variable and returns an empty string, or returns
 * the refusal text and leaves the variable as it was. The callbacks hold references, so those
 * variables must outlive their use by the line.
 */
#include "host/shared_options.h"

#include <cerrno>
#include <cstdlib>

#include "world/arena.h"

namespace sim::command_line {
namespace {

// The limit is repeated as text in kBaudRefusal, so the two change together.
constexpr long kHighestBaud = 4000000;
constexpr char kMaxSecondsRefusal[] = "--max-seconds needs a number of seconds greater than 0";
constexpr char kBaudRefusal[] = "--baud needs a whole number of baud from 1 to 4000000";
constexpr char kSpeedRefusal[] = "--speed needs a factor greater than 0, or max";
// The upper level in this text has to match world::kMostNoise, which does the checking.
constexpr char kNoiseRefusal[] =
    "--noise needs a level from 0 to 10 (1: the figures of quomc-world(5)), or none for 1";
constexpr char kWallLimitRefusal[] = "--wall-limit needs a number of seconds, or 0 for none";

}  // namespace

std::optional<long> read_whole_number(const std::string &text, long lowest, long highest) {
  errno = 0;
  char *end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  // strtol reports overflow only through errno, hence the reset above. An end still at the start
  // means no digits were found, and for "12x" it stops at the x, so both are refused.
  if (errno != 0 || end == text.c_str() || *end != '\0' || number < lowest || number > highest) {
    return std::nullopt;
  }
  return number;
}

std::optional<unsigned> read_seed(const std::string &text) {
  errno = 0;
  char *end = nullptr;
  const unsigned long seed = std::strtoul(text.c_str(), &end, 10);
  // strtoul accepts a minus sign and wraps the value round, so a leading one is refused here. The
  // upper limit matters where unsigned long is wider than 32 bits.
  if (errno != 0 || end == text.c_str() || *end != '\0' || text[0] == '-' || seed > 0xFFFFFFFFUL) {
    return std::nullopt;
  }
  return static_cast<unsigned>(seed);
}

std::optional<double> read_seconds(const std::string &text) {
  errno = 0;
  char *end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // Written as !(seconds > 0) so that "nan", which strtod accepts, is refused too; "inf" fails the
  // upper limit.
  if (errno != 0 || end == text.c_str() || *end != '\0' || !(seconds > 0) ||
      seconds > kLongestSeconds) {
    return std::nullopt;
  }
  return seconds;
}

void declare_max_seconds(CommandLine &line, double &seconds, const char *help) {
  line.value("--max-seconds", "S", help, kMaxSecondsRefusal, [&seconds](const std::string &text) {
    const auto read = read_seconds(text);
    if (!read) {
      return std::string(kMaxSecondsRefusal);
    }
    seconds = *read;
    return std::string();
  });
}

void declare_noise(CommandLine &line, std::optional<double> &level, const char *help) {
  line.optional_value("--noise", "[LEVEL]", help, [&level](const std::string &text) {
    // An empty text stands for --noise without a level.
    if (text.empty()) {
      level = 1;
      return std::string();
    }
    errno = 0;
    char *end = nullptr;
    const double read = std::strtod(text.c_str(), &end);
    // Unlike read_seconds this lets 0 through, while the negated comparison still refuses "nan".
    if (errno != 0 || end == text.c_str() || *end != '\0' || !(read >= 0) ||
        read > world::kMostNoise) {
      return std::string(kNoiseRefusal);
    }
    level = read;
    return std::string();
  });
}

void declare_fast(CommandLine &line, bool &fast, const char *help) {
  line.flag("--fast", fast, help);
}

void declare_baud(CommandLine &line, long &baud, const char *help) {
  line.value("--baud", "N", help, kBaudRefusal, [&baud](const std::string &text) {
    const auto read = read_whole_number(text, 1, kHighestBaud);
    if (!read) {
      return std::string(kBaudRefusal);
    }
    baud = *read;
    return std::string();
  });
}

void declare_speed(CommandLine &line, double &speed, const char *help) {
  line.value("--speed", "FACTOR|max", help, kSpeedRefusal, [&speed](const std::string &text) {
    // read_seconds never returns 0, so a stored 0 can only mean max. Factors share its upper
    // limit, kLongestSeconds.
    const auto read = text == "max" ? std::optional(0.0) : read_seconds(text);
    if (!read) {
      return std::string(kSpeedRefusal);
    }
    speed = *read;
    return std::string();
  });
}

void declare_wall_limit(CommandLine &line, std::optional<double> &seconds, const char *help) {
  line.value("--wall-limit", "S", help, kWallLimitRefusal, [&seconds](const std::string &text) {
    const auto read = text == "0" ? std::optional(0.0) : read_seconds(text);
    if (!read) {
      return std::string(kWallLimitRefusal);
    }
    // For "0" this stores an optional holding 0, which stays distinct from an empty one.
    seconds = read;
    return std::string();
  });
}

}  // namespace sim::command_line
