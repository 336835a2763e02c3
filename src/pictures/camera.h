// Taking a picture: one image from the board's camera.
#pragma once

#include "QuomC.h"
#include "common/failure.h"
#include "link/link.h"

namespace quomc {

// Fills picture once the whole image has arrived; a failure leaves it as it was.
Status take_picture(Link &link, Picture &picture);

}  // namespace quomc
