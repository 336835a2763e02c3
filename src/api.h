// Every source file that defines part of the public interface includes this header instead of
// QuomC.h or quomc/robot.h: the declarations get default visibility, everything else in the
// library stays hidden.
#pragma once

#include <cstdio>  // jpeglib.h needs FILE first
#include <jpeglib.h>

#pragma GCC visibility push(default)
#include "QuomC.h"
#include "quomc/robot.h"
#pragma GCC visibility pop
