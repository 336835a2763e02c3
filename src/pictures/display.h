// Showing a picture: ImageMagick's "display", fed as JPEG through a pipe, and the timer process
// that closes the viewer again.
#pragma once

#include "QuomC.h"
#include "common/failure.h"

namespace quomc {

// Shows picture in a window titled title (null counts as ""), with rDisplayPicture's timing for
// duration.
Status display(const Picture &picture, double duration, const char *title);

}  // namespace quomc
