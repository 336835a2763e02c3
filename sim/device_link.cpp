/*
 * Holds a symbolic link in place for the lifetime of an object. The constructor tries a plain
 * symlink() first and swaps out an existing link only when the name is taken; the destructor
 * removes the path only while it still points to the same device.
 */
#include "device_link.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {
namespace {

bool is_symbolic_link(const std::string &path) {
  // lstat() looks at the link itself, so a link whose target is gone still counts.
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

std::string link_target(const std::string &path) {
  char target[PATH_MAX];
  const ssize_t length = readlink(path.c_str(), target, sizeof target);
  // readlink() adds no terminator, so the length must be passed on.
  return length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

std::runtime_error link_error(const std::string &path, const char *reason) {
  return std::runtime_error("cannot make the link " + path + ": " + reason);
}

}  // namespace

DeviceLink::DeviceLink(std::string path, std::string device)
    : path_(std::move(path)), device_(std::move(device)) {
  if (symlink(device_.c_str(), path_.c_str()) == 0) {
    return;
  }
  if (errno != EEXIST) {
    throw link_error(path_, std::strerror(errno));
  }
  if (!is_symbolic_link(path_)) {
    throw link_error(path_, "a file that is not a symbolic link is in the way");
  }
  // A link left behind, by a robot that was killed for instance: replace it in one step.
  const std::string fresh = path_ + ".quomc-sim-" + std::to_string(getpid());
  if (symlink(device_.c_str(), fresh.c_str()) != 0) {
    throw link_error(path_, std::strerror(errno));
  }
  if (rename(fresh.c_str(), path_.c_str()) != 0) {
    // unlink() may change errno, so the reason rename() failed is kept first.
    const int error = errno;
    unlink(fresh.c_str());
    throw link_error(path_, std::strerror(error));
  }
}

DeviceLink::~DeviceLink() {
  if (is_symbolic_link(path_) && link_target(path_) == device_) {
    unlink(path_.c_str());
  }
}

}  // namespace sim
