
/*
 * Exposes PictureObject to Python as the class Picture, with load_picture beside it as a module
 * function. Pixels leave through the buffer protocol, so numpy works on the picture's own memory,
 * while from_array and load_picture bring pixels in as new pictures. The fixed size and the repr
 * ignore the object they are called on; the remaining methods forward straight to PictureObject.
 */
#include "bindings.h"
#include "picture_object.h"

namespace py = pybind11;

namespace quomc_python {

// Robot.take_picture returns a PictureObject by value, which pybind11 can convert only once this
// class is registered, so this must have run before such a call returns.
void bind_picture(py::module_ &module) {
  py::class_<PictureObject>(module, "Picture", py::buffer_protocol(), R"(A 256 x 192 colour picture.

numpy.asarray(picture) is its pixels as a 192 x 256 x 3 array of uint8 (rows from the top,
columns from the left, then red, green and blue from 0 to 255). The array shares the
picture's memory: a change to one is a change to the other.

Made by Robot.take_picture(), quomc.load_picture(path), Picture.from_array(array), or
Picture() for a black one.)")
      .def(py::init<>(), "A black picture.")
      .def_buffer(&PictureObject::buffer)
      // numpy reads the buffer itself; __array__ is there for numpy.array(picture, dtype) and
      // for type checkers, whose numpy types know it.
      .def(
          "__array__",
          [](const py::object &self, const py::object &dtype) {
            // A memoryview has no __array__ of its own, so asarray has to read the buffer and
            // cannot come back into this method. The view also holds a reference to the picture,
            // which keeps the pixels alive as long as the array.
            const py::object view = py::module_::import("builtins").attr("memoryview")(self);
            // With dtype None the result shares the picture's memory; a different one, such as
            // float32, makes numpy convert into a copy, and writes to that no longer reach the
            // picture.
            return py::module_::import("numpy").attr("asarray")(view, dtype);
          },
          py::arg("dtype") = py::none())
      .def_static("from_array", &PictureObject::from_array, py::arg("pixels"),
                  R"(A picture with a copy of pixels.

pixels is a numpy array (or anything numpy.asarray takes) of shape (192, 256, 3) and dtype
uint8: rows, columns, then red, green and blue. Another shape raises ValueError, another dtype
TypeError.)")
      .def_property_readonly(
          "width", [](const PictureObject &) { return kColumns; }, "256 (columns).")
      .def_property_readonly(
          "height", [](const PictureObject &) { return kRows; }, "192 (rows).")
      // save() itself, which picks the format by the name, is in quomc/_picture.py.
      .def("_save_jpeg", &PictureObject::save, py::arg("path"),
           "Saves the picture as a JPEG file of quality 100 at path.")
      .def("show", &PictureObject::show, py::arg("seconds") = 0.0, py::arg("title") = "",
           R"(Shows the picture in a window titled title, with ImageMagick's display.

seconds 0 (the default) leaves the window open and returns at once; a positive number closes
it after that many whole seconds and returns then; a negative one returns at once and closes it
later. Raises quomc.ViewerError when display cannot be started or shows nothing (no X
display, for example).)")
      .def("to_image", &PictureObject::to_image,
           "The picture as a PIL.Image.Image in mode RGB (needs Pillow: python3-pil).")
      .def("__repr__", [](const PictureObject &) { return "<quomc.Picture 256 x 192>"; });

  module.def("load_picture", &PictureObject::load, py::arg("path"),
             R"(Loads the JPEG file at path (a str or os.PathLike) as a Picture.

A smaller image fills the top-left corner and leaves the rest black; a larger one is cropped
to its top-left 256 x 192. Raises quomc.PictureFileError when the file cannot be read or
decoded.)");
}

}  // namespace quomc_python
