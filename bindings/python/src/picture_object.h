// quomc.Picture: one camera picture in the library's own Picture, stored column by column.
// Python sees it as rows of columns of (red, green, blue) through the buffer protocol, with
// strides instead of a copy.
#pragma once

#include <memory>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <quomc/picture.h>
#include <string>

namespace quomc_python {

inline constexpr int kRows = 192;
inline constexpr int kColumns = 256;
inline constexpr int kColours = 3;

// A file name given as str, bytes or os.PathLike, in the bytes the system takes. One with a NUL
// inside raises ValueError, as Python's own os functions do.
std::string file_name(const pybind11::object &path);

class PictureObject {
 public:
  // A black picture.
  PictureObject();

  static PictureObject from_array(const pybind11::object &pixels);
  static PictureObject load(const pybind11::object &path);

  void save(const pybind11::object &path) const;
  void show(double seconds, const std::string &title) const;

  // The pixels as a (rows, columns, colours) buffer over the picture's own storage.
  pybind11::buffer_info buffer();
  // A PIL image of the picture self (needs Pillow).
  static pybind11::object to_image(const pybind11::object &self);

  Picture *get() { return picture_.get(); }

 private:
  // About 147 KB: on the heap, never on a thread's stack.
  std::unique_ptr<Picture> picture_;
};

}  // namespace quomc_python
