/*
 * Builds the Python class Robot on top of RobotObject and the quomc C functions. Each method
 * checks or converts its arguments, then passes RobotObject::exchange a callback that makes one
 * library call on the handle and returns its status; results come back through local variables and
 * become Python values after the exchange. The callbacks touch only C++ values, which matters
 * because other Python threads may run while a robot waits. Methods that drive also keep the
 * moving flag, raised before the motors can start and settled once the call has succeeded.
 */
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <pybind11/stl.h>
#include <quomc/robot.h>
#include <string>

#include "bindings.h"
#include "picture_object.h"
#include "robot_object.h"

namespace py = pybind11;

namespace quomc_python {
namespace {

using Seconds = std::optional<double>;

// Without seconds a motion starts the motors and returns at once.
constexpr double kUntilStopped = -1.0;

// The speaker takes whole hertz; the library refuses those outside its range (as
// quomc.ArgumentError, a ValueError), so one that no int holds is passed as the nearest int.
int whole_hertz(double hz) {
  // NaN compares false with both limits below, so without this test it would reach the cast to
  // int, where the behaviour is undefined.
  if (std::isnan(hz)) {
    throw py::value_error("a frequency of nan Hz: give a number of Hz");
  }
  // Halves round away from zero: 440.5 becomes 441 and 440.4 becomes 440.
  const double rounded = std::round(hz);
  // Infinity ends here too. A request for 3e9 Hz becomes 2147483647, still far outside the
  // speaker's range, so the library refuses it instead of playing some wrapped value.
  if (rounded >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  // The same at the lower end: -3e9 or minus infinity stays a large negative number and is refused
  // as such.
  if (rounded <= static_cast<double>(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  // Past both limits the value is whole and fits an int, so the cast is exact.
  return static_cast<int>(rounded);
}

// A text argument as the library takes it, up to its first NUL: one with a NUL inside is
// refused, as Python's own os functions do, rather than cut short.
void refuse_inner_nul(const std::string &text) {
  // std::string carries its length, so find sees a NUL that c_str() would hide: "left\0x" would
  // otherwise reach the library as plain "left".
  if (text.find('\0') != std::string::npos) {
    throw py::value_error("embedded null byte");
  }
}

// A text of the robot (its name, the board's information) as str, whatever its bytes.
py::str robot_text(const char *text) {
  // Bytes that are not valid UTF-8 become U+FFFD instead of raising, so an odd name can still be
  // read. PyUnicode_DecodeUTF8 returns a new reference, which steal takes over; borrowing it would
  // leak one string per call. The text must end in a NUL, as strlen measures it.
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeUTF8(text, static_cast<py::ssize_t>(std::strlen(text)), "replace"));
}

// An array parameter is really a pointer, so the compiler neither deduces Count nor checks it.
// Callers of readings spell it out, and it must match the number of ints the library function
// writes, or the local buffer there overflows.
template <std::size_t Count>
using AllReadings = int (*)(quomc_robot *, int, int[Count]);
using OneReading = int (*)(quomc_robot *, const char *, int, int *);

// One sensor's reading when a sensor is named, else the tuple of all of them; as_result turns
// each reading into its Python value.
template <std::size_t Count, typename Result>
py::object readings(RobotObject &robot, const std::optional<std::string> &sensor, int samples,
                    AllReadings<Count> all, OneReading one, Result as_result) {
  // A missing sensor and an empty string differ: None reads them all, while "" counts as a named
  // sensor and goes to the library for judgement.
  if (sensor) {
    refuse_inner_nul(*sensor);
    int value = 0;
    // The callback borrows sensor and value by reference, which works because the library call is
    // over by the time exchange returns.
    robot.exchange(
        [&](quomc_robot *handle) { return one(handle, sensor->c_str(), samples, &value); });
    return py::cast(as_result(value));
  }
  // Count sizes both this buffer and the tuple, so light() with Count 3 yields three items and
  // ir() with Count 2 yields two.
  int values[Count] = {};
  robot.exchange([&](quomc_robot *handle) { return all(handle, samples, values); });
  py::tuple result(Count);
  for (std::size_t i = 0; i < Count; ++i) {
    // The conversion runs per reading: with as_flag, the values 1 and 0 become the tuple (True,
    // False), and with as_count they stay 1 and 0.
    result[i] = py::cast(as_result(values[i]));
  }
  return result;
}

// Used as as_result where the number itself is the answer, as for light, obstacle and brightness.
int as_count(int value) { return value; }
// Counts any nonzero reading as True, and returns bool so that Python shows True or False rather
// than 1 or 0.
bool as_flag(int value) { return value != 0; }

using TimedMotion = int (*)(quomc_robot *, double, double);

// A motion without seconds, or with negative ones, returns with the motors running.
bool leaves_running(Seconds seconds) { return !seconds || *seconds < 0; }

// A method that drives at speed for seconds, or until the next motion without them.
void bind_timed_motion(py::class_<RobotObject> &robot, const char *name, TimedMotion motion,
                       const char *doc) {
  // The lambda captures motion by value because Python calls it long after this function has
  // returned.
  robot.def(
      name,
      [motion](RobotObject &self, double speed, Seconds seconds) {
        // Raised before anything is sent: if the exchange throws halfway, for instance on Ctrl-C,
        // the last line is skipped and the robot still counts as moving, so closing it knows the
        // motors may be running.
        self.set_moving(true);
        self.exchange([&](quomc_robot *handle) {
          // None becomes -1.0, the library's form of "start and return"; a negative number from
          // the caller passes unchanged and means the same.
          return motion(handle, speed, seconds.value_or(kUntilStopped));
        });
        // Reached only when the exchange succeeded. After forward(0.5, 2.0) the motion has ended
        // and the flag drops; after forward(0.5) or forward(0.5, -1) the wheels still turn and it
        // stays up.
        self.set_moving(leaves_running(seconds));
      },
      py::arg("speed"), py::arg("seconds") = py::none(), doc);
}

// Opening, closing and identity of a robot. __exit__ takes whatever Python passes and returns
// None, so an exception raised inside a with block goes on to the caller after the close.
void bind_connection(py::class_<RobotObject> &robot) {
  robot
      .def(py::init([](const py::object &where, Seconds timeout, bool greet) {
             // os.fspath lets a str or a pathlib.Path through and raises TypeError for other
             // kinds, so a serial number has to be given as the text "123456", not as the number.
             const auto text = py::module_::import("os").attr("fspath")(where).cast<std::string>();
             // Must come before open, or a path with a NUL inside could connect to the device
             // named by its first part.
             refuse_inner_nul(text);
             // timeout stays optional all the way, so that open can tell "not given", which means
             // the default, from 0, which waits forever.
             return RobotObject::open(text, timeout, greet);
           }),
           py::arg("where"), py::arg("timeout") = py::none(), py::arg("greet") = false,
           R"(Connects to the robot at where and returns the robot.

where is a device path (anything with a "/", such as "/dev/rfcomm0" or the path quomc-sim
prints), a Bluetooth address ("00:1E:19:01:0B:81"), or the board's serial number ("123456",
"0B81"), found by Bluetooth discovery in about 10 s. Nothing is sent: greet=True plays the
greeting (five beeps, the name, scribbler-forward). timeout is how long, in seconds, to wait
for an answer before raising quomc.NoAnswerError (default: QUOMC_TIMEOUT, or 10 s; 0 waits
forever). Raises quomc.OpenError, quomc.InUseError, quomc.NotADeviceError or
quomc.NotFoundError when the link cannot be made.)")
      .def_static("from_fd", &RobotObject::from_fd, py::arg("fd"), py::arg("timeout") = py::none(),
                  py::arg("greet") = false,
                  R"(The robot on fd, a descriptor you opened yourself, used as it is.

From then on the robot owns fd and close() closes it. timeout and greet as for Robot().)")
      .def(
          "greet", [](RobotObject &self) { self.exchange(quomc_greet); },
          "Plays the greeting: five short beeps, reads the name, sets scribbler-forward.")
      .def("close", &RobotObject::close,
           R"(Stops the motors, where the link still works, and closes the link.

The end of a with block does the same however it ends (an exception, Ctrl-C), and so do the
garbage collector and the end of the interpreter for a robot still open. The stop waits at most
2 s for the robot's answer. A second close() does nothing, and any other call afterwards raises
quomc.NoLinkError.)")
      .def_property_readonly("closed", &RobotObject::closed, "True once close() was called.")
      .def_property_readonly("where", &RobotObject::where,
                             "What the robot was opened with (a path, an address, a descriptor).")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](RobotObject &self, const py::args &) { self.close(); })
      .def("__repr__", [](const RobotObject &self) {
        // where() is used on a closed robot too, so the repr keeps naming what was opened:
        // "<quomc.Robot /dev/rfcomm0 (closed)>".
        return "<quomc.Robot " + self.where() + (self.closed() ? " (closed)>" : ">");
      });
}

// Sounds, plus the two texts kept by the robot. Setters refuse an inner NUL before the exchange,
// so a bad text leaves the robot untouched.
void bind_speaker_and_name(py::class_<RobotObject> &robot) {
  robot
      .def(
          "beep",
          [](RobotObject &self, double seconds, double hz) {
            // Converted outside the exchange, so a NaN raises ValueError before the robot is
            // involved at all.
            const int frequency = whole_hertz(hz);
            // The duration goes through as given; its range is checked by the library, not here.
            self.exchange(
                [&](quomc_robot *handle) { return quomc_beep(handle, seconds, frequency); });
          },
          py::arg("seconds"), py::arg("hz"),
          R"(Beeps for seconds (whole milliseconds of it, 0 to 65.535) at hz (0 to 65535 Hz).

Anything else, a negative or NaN duration included, raises quomc.ArgumentError (a ValueError)
and nothing is sent.)")
      .def(
          "beep2",
          [](RobotObject &self, double seconds, double hz1, double hz2) {
            // Both tones are converted before the exchange, so a NaN in the second also stops the
            // call with nothing sent.
            const int frequency1 = whole_hertz(hz1);
            const int frequency2 = whole_hertz(hz2);
            self.exchange([&](quomc_robot *handle) {
              return quomc_beep2(handle, seconds, frequency1, frequency2);
            });
          },
          py::arg("seconds"), py::arg("hz1"), py::arg("hz2"),
          "Plays hz1 and hz2 together for seconds; the ranges are those of beep().")
      .def_property(
          "name",
          [](RobotObject &self) {
            // Filled in by the library with memory that this function then owns and has to
            // release.
            char *name = nullptr;
            self.exchange([&](quomc_robot *handle) { return quomc_get_name(handle, &name); });
            // robot_text makes Python's own copy of the characters, so it has to run before the
            // free below.
            py::str text = robot_text(name);
            // The buffer comes from a C library, so it goes back with free, not delete.
            std::free(name);
            return text;
          },
          [](RobotObject &self, const std::string &name) {
            refuse_inner_nul(name);
            // Points into name, a parameter that lives until the lambda returns, so it stays valid
            // throughout the exchange.
            const char *text = name.c_str();
            self.exchange([&](quomc_robot *handle) { return quomc_set_name(handle, text); });
          },
          "The robot's name; only its first 16 characters are kept.")
      .def_property(
          "forwardness",
          [](RobotObject &self) {
            // Unlike the robot's name, this text is not freed here: the pointer is to const
            // characters, and Python receives a copy through std::string.
            const char *direction = nullptr;
            self.exchange(
                [&](quomc_robot *handle) { return quomc_get_forwardness(handle, &direction); });
            return std::string(direction);
          },
          [](RobotObject &self, const std::string &direction) {
            // The binding checks only for a NUL; which words are accepted is left to the library.
            refuse_inner_nul(direction);
            const char *text = direction.c_str();
            self.exchange([&](quomc_robot *handle) { return quomc_set_forwardness(handle, text); });
          },
          R"(Which end leads: "scribbler-forward" (the robot body's front) or "vimbo-forward"
(the board with its camera). Any other text raises ValueError.)");
}

// Every method here that can start the wheels raises the moving flag first and sets its final
// value only after the exchange. Keep that order in new ones, or an interrupted call could leave a
// driving robot marked as still.
void bind_motion(py::class_<RobotObject> &robot) {
  robot.def(
      "motors",
      [](RobotObject &self, double left, double right) {
        // Raised even for motors(0, 0), since the wheels may still be turning from an earlier call
        // until this one has gone through.
        self.set_moving(true);
        self.exchange([&](quomc_robot *handle) { return quomc_motors(handle, left, right); });
        // One turning wheel is enough: (0.5, 0.0) leaves the flag up, and only (0.0, 0.0) clears
        // it. Clamping cannot change the answer, because it never turns a nonzero speed into zero.
        self.set_moving(left != 0.0 || right != 0.0);
      },
      py::arg("left"), py::arg("right"),
      R"(Sets the wheels, each from -1.0 (full reverse) through 0.0 (stop) to 1.0 (full
forward); values outside are clamped. Returns at once; the motors keep running.

Left and right are as seen facing the way the robot's leading end points in its current
forwardness (the body's front when scribbler-forward, the board when vimbo-forward), so
motors(left=0.5, right=0.0) turns the robot clockwise, seen from above.)");
  // The four motions share one signature, so bind_timed_motion gives them the same handling of
  // seconds and of the moving flag.
  bind_timed_motion(robot, "forward", quomc_forward,
                    R"(Drives forward at speed (0.0 to 1.0) for seconds, then stops.

Without seconds the motors are started and the call returns at once.)");
  bind_timed_motion(robot, "backward", quomc_backward,
                    "Drives backward at speed (0.0 to 1.0) for seconds, then stops; without "
                    "seconds it returns at once.");
  bind_timed_motion(robot, "turn_left", quomc_turn_left,
                    "Turns left on the spot at speed (0.0 to 1.0) for seconds, then stops; "
                    "without seconds it returns at once.");
  bind_timed_motion(robot, "turn_right", quomc_turn_right,
                    "Turns right on the spot at speed (0.0 to 1.0) for seconds, then stops; "
                    "without seconds it returns at once.");
  robot
      .def(
          "stop",
          [](RobotObject &self) {
            // If the stop fails, the exception skips the next line and the flag keeps its old
            // value, so a robot that was moving is still treated as moving.
            self.exchange(quomc_stop);
            self.set_moving(false);
          },
          "Stops both motors gently.")
      .def(
          "hard_stop",
          [](RobotObject &self) {
            // Follows stop in its order: the flag falls only once the robot has taken the command.
            self.exchange(quomc_hard_stop);
            self.set_moving(false);
          },
          "Stops both motors at once.")
      .def(
          "fast_forward",
          [](RobotObject &self, Seconds seconds) {
            // There is no speed argument, so this does not fit TimedMotion and repeats the steps
            // of bind_timed_motion by hand; a change to the flag's handling there belongs here
            // too.
            self.set_moving(true);
            self.exchange([&](quomc_robot *handle) {
              return quomc_fast_forward(handle, seconds.value_or(kUntilStopped));
            });
            // fast_forward(2.0) has already stopped by now and clears the flag, while
            // fast_forward() leaves it set.
            self.set_moving(leaves_running(seconds));
          },
          py::arg("seconds") = py::none(),
          R"(Drives forward faster than forward(1.0) can, for seconds, then stops and sets the
forwardness again. Without seconds it returns at once and leaves the motors running.)");
}

void bind_body_sensors(py::class_<RobotObject> &robot) {
  robot
      .def(
          "light",
          [](RobotObject &self, const std::optional<std::string> &sensor, int samples) {
            // The library has one function for all three sensors and one that takes a name;
            // readings picks between them by whether sensor was given.
            return readings<3>(self, sensor, samples, quomc_get_lights_all, quomc_get_light_txt,
                               as_count);
          },
          py::arg("sensor") = py::none(), py::arg("samples") = 3,
          R"((left, center, right) light readings, 0 to 65535, averaged over samples; less is
brighter. With sensor "left", "center" (or "middle") or "right", that one reading.)")
      .def(
          "ir",
          [](RobotObject &self, const std::optional<std::string> &sensor, int samples) {
            // The size is 2 here, for left and right only, and as_flag turns the library's numbers
            // into bools.
            return readings<2>(self, sensor, samples, quomc_get_ir_all, quomc_get_ir_txt, as_flag);
          },
          py::arg("sensor") = py::none(), py::arg("samples") = 3,
          R"((left, right): True where the infrared sensor sees something near. With sensor
"left" or "right", that one. samples below 2 give fixed answers.)")
      .def(
          "line",
          [](RobotObject &self, int samples) {
            // Only the pair can be asked for, with no sensor argument, so this calls the library
            // directly instead of going through readings.
            int values[2] = {};
            self.exchange(
                [&](quomc_robot *handle) { return quomc_get_line(handle, samples, values); });
            // Compares with zero so that Python gets a tuple of bools, as from ir().
            return py::make_tuple(values[0] != 0, values[1] != 0);
          },
          py::arg("samples") = 3,
          "(left, right): True where the line sensor sees a dark floor. samples below 2 give "
          "fixed answers.")
      .def(
          "stalled",
          [](RobotObject &self, int samples) {
            int value = 0;
            self.exchange(
                [&](quomc_robot *handle) { return quomc_get_stall(handle, samples, &value); });
            // The int from the library becomes a bool, so any nonzero value counts as stalled.
            return value != 0;
          },
          py::arg("samples") = 3,
          "True while the wheels push the robot against something. samples below 2 give a fixed "
          "answer.");
}

void bind_board(py::class_<RobotObject> &robot) {
  robot
      .def(
          "obstacle",
          [](RobotObject &self, const std::optional<std::string> &sensor, int samples) {
            // The accepted names are decided by quomc_get_obstacle_txt alone; a new one needs no
            // change here beyond the docstring.
            return readings<3>(self, sensor, samples, quomc_get_obstacle_all,
                               quomc_get_obstacle_txt, as_count);
          },
          py::arg("sensor") = py::none(), py::arg("samples") = 3,
          R"((left, middle, right) obstacle readings of the board, 0 (nothing) to about 6000
(very near), averaged over samples. With sensor "left", "middle" (or "center") or "right",
that one reading.)")
      .def(
          "brightness",
          [](RobotObject &self, const std::optional<std::string> &sensor, int samples) {
            return readings<3>(self, sensor, samples, quomc_get_bright_all, quomc_get_bright_txt,
                               as_count);
          },
          py::arg("sensor") = py::none(), py::arg("samples") = 3,
          R"((left, center, right) brightness readings of the board, 0 to 65535, averaged over
samples. With sensor "left", "center" or "right", that one reading.)")
      .def(
          "battery",
          [](RobotObject &self) {
            // Stays a local double until the exchange is over, so a failed call raises and never
            // returns this 0 as a reading.
            double value = 0;
            self.exchange([&](quomc_robot *handle) { return quomc_get_battery(handle, &value); });
            return value;
          },
          "The battery reading: the board's raw value / 20.9813 * 100.")
      .def(
          "info",
          [](RobotObject &self) {
            // The extra byte and the zero fill leave a NUL after a text of the full
            // QUOMC_INFO_LENGTH characters, which robot_text needs to find the end.
            char info[QUOMC_INFO_LENGTH + 1] = {};
            self.exchange([&](quomc_robot *handle) { return quomc_get_info(handle, info); });
            return robot_text(info);
          },
          "The board's information text (60 characters).")
      .def(
          "set_led_front",
          [](RobotObject &self, bool on) {
            // The C function takes an int, so true and false are spelled as 1 and 0.
            self.exchange(
                [&](quomc_robot *handle) { return quomc_set_led_front(handle, on ? 1 : 0); });
          },
          py::arg("on"), "Lights the board's front LED when on is true, else turns it off.")
      .def(
          "set_led_back",
          [](RobotObject &self, double level) {
            // The level is passed on unchanged, a negative one included, since that is how the LED
            // is turned off.
            self.exchange([&](quomc_robot *handle) { return quomc_set_led_back(handle, level); });
          },
          py::arg("level"),
          "Sets the board's back LED from 0.0 (dim) to 1.0 (full); a negative level turns it off.")
      .def(
          "set_ir_power",
          [](RobotObject &self, int power) {
            // No clamping happens in the binding: an out-of-range power such as 300 reaches the
            // library as it is.
            self.exchange([&](quomc_robot *handle) { return quomc_set_ir_power(handle, power); });
          },
          py::arg("power"),
          "Sets the power of the board's infrared emitters, 0 to 255 (clamped); 0 blinds the "
          "obstacle sensors.")
      .def(
          "take_picture",
          [](RobotObject &self) {
            // The library writes into this local picture, which goes to Python only after the
            // exchange succeeds, so a broken transfer raises and never yields a half-filled image.
            // Each call makes a new picture, so earlier ones keep their pixels.
            PictureObject picture;
            self.exchange(
                [&](quomc_robot *handle) { return quomc_take_picture(handle, picture.get()); });
            return picture;
          },
          "Takes a 256 x 192 colour picture with the board's camera; numpy.asarray() of it is "
          "a 192 x 256 x 3 array.");
}

}  // namespace

void bind_robot(py::module_ &module) {
  // The one class object that the helpers below extend by reference. Python's help() shows this
  // docstring, so the promises in it about threads, errors and closing have to stay true of the
  // methods they add.
  py::class_<RobotObject> robot(module, "Robot", R"(One Scribbler robot with its Vimbo board.

    with quomc.Robot("/dev/rfcomm0") as robot:
        robot.beep(0.5, 880)
        print(robot.name, robot.light())

Times are in seconds, frequencies in hertz and wheel speeds from -1.0 to 1.0, all floats.
Every sensor method averages samples readings (3 by default). A failure raises a subclass of
quomc.Error; a refused argument raises ValueError (quomc.ArgumentError) naming what is
accepted. Ctrl-C during any wait raises KeyboardInterrupt at once. A timed motion sends its
stop first and goes on working; after any other exchange cut off so the robot is out of step,
and every later call raises the same error until it is opened again.

Threads: one Robot may be shared by several threads, whose calls then take turns (a lock keeps
their exchanges apart); two Robot objects work in two threads at once; and other threads run
while a robot waits.

The end of a with block, close(), the garbage collector and the end of the interpreter stop a
robot whose motors may be running, then close its link.)");
  // The helpers add methods under different names, so their order does not affect how the class
  // behaves.
  bind_connection(robot);
  bind_speaker_and_name(robot);
  bind_motion(robot);
  bind_body_sensors(robot);
  bind_board(robot);
}

}  // namespace quomc_python
