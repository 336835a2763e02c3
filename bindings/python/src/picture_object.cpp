/*
 * Moves pictures between Python and the library's column-major Picture struct. Arrays come in
 * through a shape and dtype check and are copied pixel by pixel; they go out as a strided view of
 * the same memory, which to_image() also reads through numpy. Loading, saving and showing first
 * turn their Python arguments into C++ strings, then run the library call without the GIL, and a
 * failed status becomes a Python exception.
 */
#include "picture_object.h"

#include <cstring>
#include <quomc/robot.h>

#include "exceptions.h"

namespace py = pybind11;

namespace quomc_python {
namespace {

static_assert(sizeof(Pixel) == kColours, "a Pixel is three bytes with no padding");

std::string shape_text(const py::array &array) {
  std::string text;
  for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
    text += (axis == 0 ? "" : " x ") + std::to_string(array.shape(axis));
  }
  // A zero-dimensional array has no axes, so the loop leaves the text empty; a 192 x 256 grey
  // array gives "192 x 256".
  return array.ndim() == 0 ? "a scalar" : text;
}

// Accepts an array of exactly the picture's shape and of dtype uint8, and names both otherwise.
void check_picture_array(const py::array &array) {
  if (!array.dtype().equal(py::dtype::of<std::uint8_t>())) {
    throw py::type_error("a picture's array has dtype uint8 (0 to 255 per colour); this one has " +
                         py::str(array.dtype()).cast<std::string>());
  }
  if (array.ndim() != 3 || array.shape(0) != kRows || array.shape(1) != kColumns ||
      array.shape(2) != kColours) {
    throw py::value_error(
        "a picture's array is 192 x 256 x 3 (rows, columns, red green blue); this one is " +
        shape_text(array));
  }
}

}  // namespace

PictureObject::PictureObject() : picture_(std::make_unique<Picture>()) {
  std::memset(picture_.get(), 0, sizeof(Picture));
  picture_->height = kRows;
  picture_->width = kColumns;
}

PictureObject PictureObject::from_array(const py::object &pixels) {
  // asarray also takes nested lists, but plain Python integers get a wider dtype there and the
  // check refuses them.
  const auto array = py::module_::import("numpy").attr("asarray")(pixels).cast<py::array>();
  check_picture_array(array);
  PictureObject picture;
  // unchecked() does no bounds checks on the indices, so the shape must have been checked before
  // this.
  const auto view = array.unchecked<std::uint8_t, 3>();
  for (int x = 0; x < kColumns; ++x) {
    for (int y = 0; y < kRows; ++y) {
      Pixel &pixel = picture.picture_->pixels[x][y];
      pixel.red = view(y, x, 0);
      pixel.green = view(y, x, 1);
      pixel.blue = view(y, x, 2);
    }
  }
  return picture;
}

std::string file_name(const py::object &path) {
  auto name = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
  // c_str() would end the name at the NUL, and the library would use a different, shorter path.
  if (name.find('\0') != std::string::npos) {
    throw py::value_error("embedded null byte");
  }
  return name;
}

PictureObject PictureObject::load(const py::object &path) {
  const std::string name = file_name(path);
  PictureObject picture;
  // The lambda runs without the GIL, so it may touch only C++ data, never path.
  call_without_gil([&] { return quomc_load_picture(name.c_str(), picture.picture_.get()); });
  return picture;
}

void PictureObject::save(const py::object &path) const {
  const std::string name = file_name(path);
  call_without_gil([&] { return quomc_save_picture(picture_.get(), name.c_str()); });
}

void PictureObject::show(double seconds, const std::string &title) const {
  if (title.find('\0') != std::string::npos) {
    throw py::value_error("embedded null byte");
  }
  call_without_gil([&] { return quomc_show_picture(picture_.get(), seconds, title.c_str()); });
}

py::buffer_info PictureObject::buffer() {
  // pixels[x][y] is column x, row y: a row step is one Pixel, a column step one column of them.
  constexpr py::ssize_t kPixel = sizeof(Pixel);
  // 192 * 3 = 576 bytes, so element (row 1, column 2, green) lies at 1 * 3 + 2 * 576 + 1 = 1156.
  constexpr py::ssize_t kColumn = kRows * kPixel;
  return py::buffer_info(&picture_->pixels[0][0].red, 1,
                         py::format_descriptor<std::uint8_t>::format(), 3,
                         {kRows, kColumns, kColours}, {kPixel, kColumn, py::ssize_t{1}});
}

py::object PictureObject::to_image(const py::object &self) {
  py::module_ image;
  try {
    image = py::module_::import("PIL.Image");
  } catch (py::error_already_set &error) {
    // Any other error raised while Pillow loads passes through unchanged.
    if (!error.matches(PyExc_ImportError)) {
      throw;
    }
    throw py::import_error("Picture.to_image() needs Pillow: install python3-pil");
  }
  // Pillow copies a row-major array in one piece, and a column-major one a pixel at a time.
  return image.attr("fromarray")(py::module_::import("numpy").attr("ascontiguousarray")(self));
}

}  // namespace quomc_python
