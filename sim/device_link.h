// A symbolic link to the robot's device under a name of the user's choosing, so that a
// program can be pointed at a fixed path such as /tmp/robot. It is removed again when the
// robot ends, unless something else has taken its place by then.
#pragma once

#include <string>

namespace sim {

class DeviceLink {
 public:
  // Makes path a symbolic link to device. An existing symbolic link at path is replaced;
  // any other file there is left alone and std::runtime_error is thrown.
  DeviceLink(std::string path, std::string device);
  ~DeviceLink();
  DeviceLink(const DeviceLink &) = delete;
  DeviceLink &operator=(const DeviceLink &) = delete;

 private:
  std::string path_;
  std::string device_;
};

}  // namespace sim
