// The extension quomc._quomc: the classes Robot and Picture over <quomc/robot.h>. The package
// quomc (quomc/__init__.py) gives them to programs, together with the exceptions.
#include <pybind11/pybind11.h>
#include <quomc/robot.h>

#include "bindings.h"
#include "robot_object.h"

PYBIND11_MODULE(_quomc, module) {
  module.doc() = "The robot handles and pictures of libQuomCDev.so; import them from quomc.";
  // The exceptions' module is imported first, so that a failure can always be raised.
  pybind11::module_::import("quomc._errors");
  // Ctrl-C ends a save into a named pipe that nobody reads, as it ends a robot's waits.
  quomc_set_save_interruptible(1);
  quomc_python::bind_picture(module);
  quomc_python::bind_robot(module);
  // A program that ends with its robots open leaves them stopped, however it ends.
  pybind11::module_::import("atexit").attr("register")(
      pybind11::cpp_function(&quomc_python::RobotObject::close_every_robot));
}
