// The functions of quomc/robot.h, each a thin wrapper: the operation on the handle's own link,
// run through with_robot (api/robot_h_boundary.h), where a failure becomes its code. What is
// particular to this interface lives here too: its refusals, and what it stores for the caller.
#include "api/exported.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "api/robot_h_boundary.h"
#include "commands/board.h"
#include "commands/body_sensors.h"
#include "commands/forwardness.h"
#include "commands/greeting.h"
#include "commands/motion.h"
#include "commands/name.h"
#include "commands/ranges.h"
#include "commands/sampling.h"
#include "commands/speaker.h"
#include "link/connect.h"
#include "link/registry.h"
#include "link/timeout.h"
#include "pictures/camera.h"
#include "pictures/display.h"
#include "pictures/jpeg.h"

namespace quomc {
namespace {

// A board reading as the one value of an array, as the handles store readings.
template <BoardReading Reading>
Result<std::array<int, 1>> as_array(Link &link, Command command, int samples) {
  // Without this wrapper a board reading would give a bare int, while named_reading's other
  // readings, passed to with_robot_values<1>, give an array. A failure is moved out and becomes
  // the failure of the wider Result, so the message and code of the reading survive unchanged.
  Result<int> value = Reading(link, command, samples);
  if (!value) {
    return std::move(value.failure());
  }
  return std::array<int, 1>{value.value()};
}

// All three readings of a board sensor.
template <BoardReading Reading>
Result<std::array<int, 3>> all_three(Link &link, int samples) {
  // Reading is a template argument rather than a parameter, so all_three<obstacle> has the plain
  // (link, samples) form in which counted_reading also takes lights_all or stall.
  return board_all(link, Reading, samples);
}

// Words the refusal of a keyword argument for quomc_set_forwardness and quomc_turn_speed. With
// kind "direction", given "up" and accepted "left or right" the text is: unknown direction "up":
// give left or right. With a null given it is: no direction given: give left or right.
Failure unknown_direction(const char *kind, const char *given, const char *accepted) {
  // The null test has to come first, because appending a null char pointer to a std::string is
  // undefined. The parentheses around the conditional matter too: + binds tighter than ?:, so
  // without them the ": give" part would join only the second branch.
  return refusal((given != nullptr ? "unknown " + std::string(kind) + " \"" + given + "\""
                                   : "no " + std::string(kind) + " given") +
                 ": give " + accepted);
}

}  // namespace
}  // namespace quomc

using quomc::Link;
using quomc::Status;

// ---- Statuses and handles ----------------------------------------------------------------

extern "C" const char *quomc_last_error(void) { return quomc::last_failure_message(); }

// Companion to quomc_last_error: that one gives the text of the last failure, this one its error
// number, such as the ENOMEM that quomc_get_name puts in its Failure.
extern "C" int quomc_last_errno(void) { return quomc::last_failure_error(); }

// Takes a plain int, so any value may arrive; one that matches no status falls to the default, and
// the caller gets a printable string rather than null.
extern "C" const char *quomc_status_name(int status) {
  switch (status) {
    case QUOMC_OK:
      return "QUOMC_OK";
// Expanded once for each entry of QUOMC_FAILURES, so a failure added to that list gets its name
// here without an edit. An entry whose first field is X becomes case QUOMC_X, returning "QUOMC_"
// "X", which the compiler joins into one literal; the other two fields are ignored.
#define QUOMC_STATUS_NAME_CASE(name, cxx_name, number) \
  case QUOMC_##name:                                   \
    return "QUOMC_" #name;
      QUOMC_FAILURES(QUOMC_STATUS_NAME_CASE)
#undef QUOMC_STATUS_NAME_CASE
    default:
      return "unknown status";
  }
}

// Runs in at_handle_boundary rather than with_robot, since there is no handle yet. Once robot
// itself is known to be non-null, *robot is cleared before anything else can fail, so after a
// failed open the caller holds null, which quomc_close accepts.
extern "C" int quomc_open(const char *where, quomc_robot **robot) {
  return quomc::at_handle_boundary([&]() -> Status {
    if (robot == nullptr) {
      return quomc::no_output();
    }
    *robot = nullptr;
    if (where == nullptr) {
      return quomc::refusal(
          "no robot named: give a device path, a Bluetooth address or the board's serial number");
    }
    // The handle is made before the link is opened because open_link needs the reporter that lives
    // inside it. Until release, the unique_ptr owns it, so a failed open or an exception frees it.
    auto made = std::make_unique<quomc_robot>();
    quomc::Result<int> opened = quomc::open_link(where, made->reporter);
    if (!opened) {
      return std::move(opened.failure());
    }
    // From here the link holds the descriptor. Releasing the handle to the caller is the last
    // step, after everything that can fail, and the caller then owns it until quomc_close.
    made->link.adopt(opened.value());
    *robot = made.release();
    return {};
  });
}

// Builds a handle on a descriptor the caller has already opened, without going through open_link.
// When it refuses, the descriptor has not been adopted and is still the caller's to close.
extern "C" int quomc_open_fd(int fd, quomc_robot **robot) {
  return quomc::at_handle_boundary([&]() -> Status {
    if (robot == nullptr) {
      return quomc::no_output();
    }
    *robot = nullptr;
    // Catches the -1 of an open() that failed and went unchecked, which would give "no descriptor:
    // -1 is below 0".
    if (fd < 0) {
      return quomc::refusal("no descriptor: " + std::to_string(fd) + " is below 0");
    }
    // F_GETFD only reads the descriptor's flags, so it tests that the number is open without
    // changing or reading anything. A closed one fails here as NoLink with errno, rather than
    // later at the first command.
    if (fcntl(fd, F_GETFD) < 0) {
      return quomc::system_failure(quomc::Code::NoLink,
                                   ("descriptor " + std::to_string(fd)).c_str(), errno);
    }
    auto *made = new quomc_robot;
    made->link.adopt(fd);
    *robot = made;
    return {};
  });
}

// Null is accepted and does nothing, so a handle from a failed open can be closed without a test.
// After any other call the pointer is dangling and must not be used or closed again.
extern "C" void quomc_close(quomc_robot *robot) {
  if (robot == nullptr) {
    return;
  }
  // The link is a member of the handle, so it has to be closed before the delete.
  robot->link.close();
  delete robot;
}

extern "C" int quomc_greet(quomc_robot *robot) {
  return quomc::with_robot(robot, [&](Link &link) { return quomc::greet(link, nullptr); });
}

extern "C" int quomc_set_timeout(quomc_robot *robot, double seconds) {
  return quomc::with_robot(robot, [&](Link &link) -> Status {
    // Written as !(seconds >= 0) rather than seconds < 0 because every comparison with NaN is
    // false: NaN passes seconds < 0 but is caught here. isfinite then rejects infinity; the way to
    // ask for an endless wait is 0.
    if (!(seconds >= 0) || !std::isfinite(seconds)) {
      char text[96];
      std::snprintf(text, sizeof text, "a timeout of %g s: give 0 (wait forever) or more seconds",
                    seconds);
      return quomc::refusal(text);
    }
    link.set_timeout(quomc::timeout_of(seconds));
    return {};
  });
}

extern "C" int quomc_set_interruptible(quomc_robot *robot, int on) {
  return quomc::with_robot(robot, [&](Link &link) -> Status {
    link.set_interruptible(on != 0);
    return {};
  });
}

extern "C" int quomc_get_echo_differences(quomc_robot *robot, long long *count) {
  // The count comes from the handle's reporter, so the link goes unused. The body dereferences
  // robot itself, and so relies on with_robot running it only for a usable handle.
  return quomc::with_robot(robot, [&](Link & /*link*/) -> Status {
    if (count == nullptr) {
      return quomc::no_output();
    }
    *count = robot->reporter.echo_differences();
    return {};
  });
}

extern "C" int quomc_get_last_echo_difference(quomc_robot *robot, const char **report) {
  return quomc::with_robot(robot, [&](Link & /*link*/) -> Status {
    if (report == nullptr) {
      return quomc::no_output();
    }
    *report = robot->reporter.last_echo_report().c_str();
    return {};
  });
}

// ---- The link ----------------------------------------------------------------------------

extern "C" int quomc_send(quomc_robot *robot, const void *data, int length, int echo, int drain) {
  return quomc::with_robot(robot, [&](Link &link) -> Status {
    if (length < 0) {
      return quomc::refusal("a length of " + std::to_string(length) + ": give 0 or more bytes");
    }
    // A null pointer is refused only when bytes are expected from it; null with length 0 is a
    // valid empty packet. The negative length has already been refused, so the cast to size_t
    // below cannot wrap to a huge span.
    if (data == nullptr && length > 0) {
      return quomc::refusal("no data given");
    }
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    // A raw packet can hold a command that takes time to carry out, so its duration in
    // milliseconds is worked out from its bytes and handed to send_packet. With length 0 there are
    // no bytes to look at and it is 0.
    const long long extra =
        length > 0 ? quomc::command_duration_milliseconds(
                         std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(length)))
                   : 0;
    return link.send_packet(bytes, length, echo != 0, drain != 0, extra);
  });
}

extern "C" int quomc_receive(quomc_robot *robot, void *buffer, int count) {
  return quomc::with_robot(robot, [&](Link &link) -> Status {
    if (count < 0) {
      return quomc::refusal("a count of " + std::to_string(count) + ": give 0 or more bytes");
    }
    // As in quomc_send, null is allowed when count is 0.
    if (buffer == nullptr && count > 0) {
      return quomc::refusal("no buffer given");
    }
    return link.receive(static_cast<std::uint8_t *>(buffer), count);
  });
}

// ---- Speaker, name and forwardness -------------------------------------------------------

extern "C" int quomc_beep(quomc_robot *robot, double duration, int frequency) {
  return quomc::with_robot(robot, [&](Link &link) -> Status {
    // The checks take no link, so a bad argument is refused before any byte is sent. They return
    // an empty Status when the value is acceptable, which is why a true one means refusal.
    if (Status refused = quomc::check_beep_duration(duration)) {
      return refused;
    }
    if (Status refused = quomc::check_frequency(frequency)) {
      return refused;
    }
    return quomc::beep(link, duration, frequency);
  });
}

extern "C" int quomc_beep2(quomc_robot *robot, double duration, int frequency1, int frequency2) {
  return quomc::with_robot(robot, [&](Link &link) -> Status {
    if (Status refused = quomc::check_beep_duration(duration)) {
      return refused;
    }
    if (Status refused = quomc::check_frequency(frequency1)) {
      return refused;
    }
    // Both frequencies are checked before beep2 is called, so a wrong second tone does not leave
    // the first one playing. With several bad arguments the report names the first in parameter
    // order.
    if (Status refused = quomc::check_frequency(frequency2)) {
      return refused;
    }
    return quomc::beep2(link, duration, frequency1, frequency2);
  });
}

extern "C" int quomc_set_name(quomc_robot *robot, const char *name) {
  return quomc::with_robot(robot, [&](Link &link) -> Status {
    if (name == nullptr) {
      return quomc::no_name();
    }
    return quomc::set_name(link, name);
  });
}

// On success *name is a copy that belongs to the caller. It is assigned only after the read and
// the copy have both succeeded, so on failure it keeps its old value, unlike the handle in
// quomc_open.
extern "C" int quomc_get_name(quomc_robot *robot, char **name) {
  return quomc::with_robot(robot, [&](Link &link) -> Status {
    if (name == nullptr) {
      return quomc::no_output();
    }
    quomc::Result<quomc::RobotName> read = quomc::get_name(link);
    if (!read) {
      return std::move(read.failure());
    }
    // The RobotName is a local that ends with this body, so the caller cannot be given a pointer
    // into it.
    char *text = quomc::copied(read.value());
    if (text == nullptr) {
      return quomc::Failure{quomc::Code::Memory, "not enough memory for the robot's name\n",
                            ENOMEM};
    }
    *name = text;
    return {};
  });
}

extern "C" int quomc_set_forwardness(quomc_robot *robot, const char *direction) {
  return quomc::with_robot(robot, [&](Link &link) -> Status {
    // A null direction is passed on too, so forwardness_named must answer it with no value;
    // unknown_direction then words null and an unknown keyword differently.
    const std::optional<quomc::Forwardness> chosen = quomc::forwardness_named(direction);
    if (!chosen) {
      return quomc::unknown_direction("forwardness", direction,
                                      "scribbler-forward or vimbo-forward");
    }
    return quomc::set_forwardness(link, *chosen);
  });
}

extern "C" int quomc_get_forwardness(quomc_robot *robot, const char **direction) {
  // with_robot_output stores the value of the Result in *direction. That is the pointer
  // forwardness_keyword returns, not a copy made for the caller as in quomc_get_name.
  return quomc::with_robot_output(robot, direction, [&](Link &link) -> quomc::Result<const char *> {
    quomc::Result<quomc::Forwardness> got = quomc::get_forwardness(link);
    if (!got) {
      return std::move(got.failure());
    }
    return quomc::forwardness_keyword(got.value());
  });
}

// ---- Motion ------------------------------------------------------------------------------

// The right wheel's byte comes first on the wire.
extern "C" int quomc_motors(quomc_robot *robot, double left, double right) {
  return quomc::with_robot(robot, [&](Link &link) { return quomc::motors(link, right, left); });
}

extern "C" int quomc_stop(quomc_robot *robot) {
  return quomc::with_robot(robot, [&](Link &link) { return quomc::stop(link); });
}

extern "C" int quomc_hard_stop(quomc_robot *robot) {
  return quomc::with_robot(robot, [&](Link &link) { return quomc::hard_stop(link); });
}

extern "C" int quomc_forward(quomc_robot *robot, double speed, double time) {
  return quomc::with_robot(robot,
                           [&](Link &link) { return quomc::drive(link, speed, speed, time); });
}

// Backward is drive with both speeds negated, so quomc_backward(robot, -0.5, t) makes the same
// call as quomc_forward(robot, 0.5, t).
extern "C" int quomc_backward(quomc_robot *robot, double speed, double time) {
  return quomc::with_robot(robot,
                           [&](Link &link) { return quomc::drive(link, -speed, -speed, time); });
}

extern "C" int quomc_turn_left(quomc_robot *robot, double speed, double time) {
  return quomc::with_robot(
      robot, [&](Link &link) { return quomc::turn(link, quomc::Turn::Left, speed, time); });
}

extern "C" int quomc_turn_right(quomc_robot *robot, double speed, double time) {
  return quomc::with_robot(
      robot, [&](Link &link) { return quomc::turn(link, quomc::Turn::Right, speed, time); });
}

extern "C" int quomc_turn_speed(quomc_robot *robot, const char *direction, double speed,
                                double time) {
  // Does the work of quomc_turn_left and quomc_turn_right with the side given as a keyword. An
  // unknown keyword is refused before the link is used.
  return quomc::with_robot(robot, [&](Link &link) -> Status {
    const std::optional<quomc::Turn> chosen = quomc::turn_named(direction);
    if (!chosen) {
      return quomc::unknown_direction("direction", direction, "left or right");
    }
    return quomc::turn(link, *chosen, speed, time);
  });
}

extern "C" int quomc_fast_forward(quomc_robot *robot, double time) {
  return quomc::with_robot(robot, [&](Link &link) { return quomc::fast_forward(link, time); });
}

// ---- Robot-body sensors ------------------------------------------------------------------

extern "C" int quomc_get_lights_all(quomc_robot *robot, int samples, int values[3]) {
  // The 3 must match both the array that lights_all yields and the room the caller provides. In a
  // C parameter values[3] is only a pointer, so the compiler does not check the caller's array.
  return quomc::with_robot_values<3>(robot, values, [&](Link &link) {
    return quomc::counted_reading(link, samples, quomc::lights_all);
  });
}

extern "C" int quomc_get_light_txt(quomc_robot *robot, const char *sensor, int samples,
                                   int *value) {
  return quomc::with_robot_values<1>(robot, value, [&](Link &link) {
    // The keyword is looked up in the table passed here, so the table and the reading function
    // have to belong to the same kind of sensor.
    return quomc::named_reading(link, "light", quomc::kLightSensors, sensor, samples, quomc::light);
  });
}

extern "C" int quomc_get_ir_all(quomc_robot *robot, int samples, int values[2]) {
  return quomc::with_robot_values<2>(robot, values, [&](Link &link) {
    return quomc::counted_reading(link, samples, quomc::infrared_all);
  });
}

extern "C" int quomc_get_ir_txt(quomc_robot *robot, const char *sensor, int samples, int *value) {
  return quomc::with_robot_values<1>(robot, value, [&](Link &link) {
    return quomc::named_reading(link, "infrared", quomc::kInfraredSensors, sensor, samples,
                                quomc::infrared);
  });
}

extern "C" int quomc_get_line(quomc_robot *robot, int samples, int values[2]) {
  return quomc::with_robot_values<2>(robot, values, [&](Link &link) {
    return quomc::counted_reading(link, samples, quomc::line);
  });
}

extern "C" int quomc_get_stall(quomc_robot *robot, int samples, int *value) {
  return quomc::with_robot_values<1>(robot, value, [&](Link &link) {
    return quomc::counted_reading(link, samples, quomc::stall);
  });
}

// ---- Board sensors and settings ----------------------------------------------------------

extern "C" int quomc_set_led_front(quomc_robot *robot, int on) {
  return quomc::with_robot(robot, [&](Link &link) { return quomc::set_led_front(link, on); });
}

extern "C" int quomc_set_led_back(quomc_robot *robot, double level) {
  return quomc::with_robot(robot, [&](Link &link) { return quomc::set_led_back(link, level); });
}

extern "C" int quomc_set_ir_power(quomc_robot *robot, int power) {
  return quomc::with_robot(robot, [&](Link &link) { return quomc::set_ir_power(link, power); });
}

extern "C" int quomc_get_battery(quomc_robot *robot, double *value) {
  return quomc::with_robot_output(robot, value, [&](Link &link) { return quomc::battery(link); });
}

extern "C" int quomc_get_obstacle_txt(quomc_robot *robot, const char *sensor, int samples,
                                      int *value) {
  return quomc::with_robot_values<1>(robot, value, [&](Link &link) {
    // obstacle yields a single int, so as_array turns it into the one-element array that
    // with_robot_values<1> stores; light and infrared above are passed as they are.
    return quomc::named_reading(link, "obstacle", quomc::kObstacleSensors, sensor, samples,
                                quomc::as_array<quomc::obstacle>);
  });
}

extern "C" int quomc_get_obstacle_all(quomc_robot *robot, int samples, int values[3]) {
  return quomc::with_robot_values<3>(robot, values, [&](Link &link) {
    return quomc::counted_reading(link, samples, quomc::all_three<quomc::obstacle>);
  });
}

extern "C" int quomc_get_bright_txt(quomc_robot *robot, const char *sensor, int samples,
                                    int *value) {
  return quomc::with_robot_values<1>(robot, value, [&](Link &link) {
    return quomc::named_reading(link, "brightness", quomc::kBrightnessSensors, sensor, samples,
                                quomc::as_array<quomc::brightness>);
  });
}

extern "C" int quomc_get_bright_all(quomc_robot *robot, int samples, int values[3]) {
  return quomc::with_robot_values<3>(robot, values, [&](Link &link) {
    return quomc::counted_reading(link, samples, quomc::all_three<quomc::brightness>);
  });
}

extern "C" int quomc_get_info(quomc_robot *robot, char info[QUOMC_INFO_LENGTH + 1]) {
  return quomc::with_robot(robot, [&](Link &link) -> Status {
    if (info == nullptr) {
      return quomc::no_output();
    }
    // The text is read into a local array first, so a read that fails leaves the caller's buffer
    // untouched.
    std::array<char, quomc::kInfoBytes> text{};
    if (Status failed = quomc::info(link, text.data())) {
      return failed;
    }
    // The array holds kInfoBytes characters with no terminator of its own, so the null goes at
    // index kInfoBytes. The caller's buffer therefore needs kInfoBytes + 1 bytes, and
    // QUOMC_INFO_LENGTH must not be smaller than kInfoBytes.
    std::memcpy(info, text.data(), text.size());
    info[text.size()] = '\0';
    return {};
  });
}

// ---- Pictures ----------------------------------------------------------------------------

extern "C" int quomc_take_picture(quomc_robot *robot, Picture *out) {
  return quomc::with_robot(robot, [&](Link &link) -> Status {
    if (out == nullptr) {
      return quomc::no_output();
    }
    return quomc::take_picture(link, *out);
  });
}

// Works on a picture in memory and needs no robot, hence at_handle_boundary. If both arguments are
// null, the picture is the one reported.
extern "C" int quomc_save_picture(const Picture *picture, const char *path) {
  return quomc::at_handle_boundary([&]() -> quomc::Status {
    if (picture == nullptr || path == nullptr) {
      return quomc::refusal(picture == nullptr ? "no picture given" : "no path given");
    }
    // The setting is loaded once as the save starts, so a later quomc_set_save_interruptible
    // affects the next save and not this one.
    return quomc::save_picture(*picture, path, quomc::save_interruptible.load());
  });
}

// One setting for the whole process, not one for each handle, held in an atomic so that it can be
// changed while another thread saves. Nothing here can fail, so it runs without a boundary and
// returns QUOMC_OK directly.
extern "C" int quomc_set_save_interruptible(int on) {
  quomc::save_interruptible.store(on != 0);
  return QUOMC_OK;
}

extern "C" int quomc_load_picture(const char *path, Picture *out) {
  return quomc::at_handle_boundary([&]() -> quomc::Status {
    if (path == nullptr || out == nullptr) {
      return quomc::refusal(path == nullptr ? "no path given" : "no place given for the picture");
    }
    // The record belongs to this body so that the messages gathered during decoding can still be
    // read after load_picture returns, when decode_failure builds its text from them.
    quomc::JpegErrorRecord errors;
    const quomc::Code code = quomc::load_picture(path, *out, errors);
    // load_picture reports by code rather than by Status; the value-initialised Code{} stands for
    // success.
    if (code != quomc::Code{}) {
      return quomc::decode_failure(code, errors.messages);
    }
    return {};
  });
}

extern "C" int quomc_show_picture(const Picture *picture, double seconds, const char *title) {
  return quomc::at_handle_boundary([&]() -> Status {
    if (picture == nullptr) {
      return quomc::refusal("no picture given");
    }
    // Only the picture is checked here; seconds and title reach display just as the caller gave
    // them, a null title included.
    return quomc::display(*picture, seconds, title);
  });
}
