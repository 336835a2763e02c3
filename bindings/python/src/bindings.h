// The Python classes of the extension, one function per class.
#pragma once

#include <pybind11/pybind11.h>

namespace quomc_python {

void bind_picture(pybind11::module_ &module);
void bind_robot(pybind11::module_ &module);

}  // namespace quomc_python
