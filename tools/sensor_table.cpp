/*
 * Reads the sensors into local variables and then prints them as a table with fixed column widths.
 * The exchanges with the robot are thus over before the first line is printed. The heading and
 * seven rows make up the 8 of kSensorTableLines, which the redrawing callers count on, so a new
 * row must raise it.
 */
#include "sensor_table.h"

#include <QuomC.h>

#include <cstdio>

namespace quomc {
namespace {

void print_triple(const char *label, const int values[3]) {
  std::printf("%-11s %7d %7d %7d\n", label, values[0], values[1], values[2]);
}

void print_pair(const char *label, const int values[2]) {
  // The empty middle column keeps the second value under "right".
  std::printf("%-11s %7d %7s %7d\n", label, values[0], "", values[1]);
}

}  // namespace

void print_sensor_table(int samples) {
  int lights[3], obstacles[3], brightness[3], infrared[2], line[2];
  rGetLightsAll(lights, samples);
  rGetObstacleAll(obstacles, samples);
  rGetBrightAll(brightness, samples);
  rGetIRAll(infrared, samples);
  rGetLine(line, samples);
  const int stalled = rGetStall(samples);
  const double battery = rGetBattery();
  std::printf("%-11s %7s %7s %7s\n", "sensor", "left", "middle", "right");
  print_triple("light", lights);
  print_triple("obstacle", obstacles);
  print_triple("brightness", brightness);
  print_pair("infrared", infrared);
  print_pair("line", line);
  std::printf("%-11s %7d\n", "stalled", stalled);
  std::printf("%-11s %7.2f\n", "battery", battery);
}

}  // namespace quomc
