/*
 * Takes all the readings first and formats them afterwards as a table with left, middle and right
 * columns. Each reading passes through check(), so the first failure leaves by exception with
 * nothing printed.
 */
#include "sensor_table.h"

#include <cstdio>

#include "connection.h"

namespace quomc_tool {
namespace {

void print_triple(const char *label, const int values[3]) {
  std::printf("%-11s %7d %7d %7d\n", label, values[0], values[1], values[2]);
}

void print_pair(const char *label, const int values[2]) {
  // The empty middle column keeps the right-hand value under its heading.
  std::printf("%-11s %7d %7s %7d\n", label, values[0], "", values[1]);
}

}  // namespace

void print_sensor_table(quomc_robot *robot, int samples) {
  int lights[3], obstacles[3], brightness[3], infrared[2], line[2];
  int stalled = 0;
  double battery = 0;
  check(quomc_get_lights_all(robot, samples, lights));
  check(quomc_get_obstacle_all(robot, samples, obstacles));
  check(quomc_get_bright_all(robot, samples, brightness));
  check(quomc_get_ir_all(robot, samples, infrared));
  check(quomc_get_line(robot, samples, line));
  check(quomc_get_stall(robot, samples, &stalled));
  check(quomc_get_battery(robot, &battery));
  // One heading, three triples, two pairs, stalled and battery make 8 lines, which
  // kSensorTableLines must match for redrawing in place.
  std::printf("%-11s %7s %7s %7s\n", "sensor", "left", "middle", "right");
  print_triple("light", lights);
  print_triple("obstacle", obstacles);
  print_triple("brightness", brightness);
  print_pair("infrared", infrared);
  print_pair("line", line);
  std::printf("%-11s %7d\n", "stalled", stalled);
  std::printf("%-11s %7.2f\n", "battery", battery);
}

}  // namespace quomc_tool
