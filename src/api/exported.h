// The two files that define the public interface (quomc_h.cpp and robot_h.cpp) include this
// header first, instead of QuomC.h or quomc/robot.h: the declarations get default visibility,
// everything else in the library stays hidden. Other files include the public headers
// themselves where they need a type or a constant of them.
#pragma once

#include <cstdio>  // jpeglib.h needs FILE first
#include <jpeglib.h>

#pragma GCC visibility push(default)
#include "QuomC.h"
#include "quomc/robot.h"
#pragma GCC visibility pop
