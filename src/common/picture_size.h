// The size of every Picture, from its declaration in the public header: the camera takes it,
// the JPEG files and the viewer use it.
#pragma once

#include <type_traits>

#include "quomc/picture.h"

namespace quomc {

inline constexpr int kPictureColumns = std::extent_v<decltype(Picture::pixels), 0>;
inline constexpr int kPictureRows = std::extent_v<decltype(Picture::pixels), 1>;

}  // namespace quomc
