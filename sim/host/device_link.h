// A symbolic link to the robot's device under a name of the user's choosing, so that a
// program can be pointed at a fixed path such as /tmp/robot. It is removed again when the
// robot ends, unless something else has taken its place by then.
//
// Beside the link, PATH.quomc-sim.pid records the process that made it and the device it
// points at, so that a later robot can tell a link left behind by a robot that has ended
// from one still in use.
#pragma once

#include <string>

namespace sim {

class DeviceLink {
 public:
  // Makes path a symbolic link to device. An existing symbolic link at path is replaced only
  // when its target no longer exists, or when the robot that made it has ended; otherwise,
  // and for any other file there, it is left alone and std::runtime_error is thrown.
  DeviceLink(std::string path, std::string device);
  ~DeviceLink();
  DeviceLink(const DeviceLink &) = delete;
  DeviceLink &operator=(const DeviceLink &) = delete;

 private:
  void replace_link();
  void write_owner_record();

  std::string path_;
  std::string device_;
  std::string record_path_;
};

}  // namespace sim
