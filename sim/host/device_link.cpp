#include "host/device_link.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr char kRecordSuffix[] = ".quomc-sim.pid";
constexpr char kRecordTag[] = "quomc-sim";

// Who made a link: "quomc-sim PID DEVICE" on one line.
struct Owner {
  pid_t pid = 0;
  std::string device;
};

bool is_symbolic_link(const std::string &path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool target_exists(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 || errno != ENOENT;
}

std::string link_target(const std::string &path) {
  char target[PATH_MAX];
  const ssize_t length = readlink(path.c_str(), target, sizeof target);
  return length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

std::optional<Owner> read_owner(const std::string &record_path) {
  std::ifstream file(record_path);
  std::string line;
  if (!std::getline(file, line)) {
    return std::nullopt;
  }
  std::istringstream fields(line);
  std::string tag;
  Owner owner;
  if (!(fields >> tag >> owner.pid) || tag != kRecordTag || owner.pid <= 0 ||
      !(fields >> std::ws) || !std::getline(fields, owner.device)) {
    return std::nullopt;
  }
  return owner;
}

// A process that exists but belongs to someone else counts as running too; so does another
// process that has been given the same number since, which errs on the side of the link.
bool is_running(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

std::runtime_error link_error(const std::string &path, const std::string &reason) {
  return std::runtime_error("cannot make the link " + path + ": " + reason);
}

// Why the link at path must stay, or "" when it is a leftover that may be replaced.
std::string reason_to_keep(const std::string &path, const std::string &record_path) {
  if (!target_exists(path)) {
    return "";
  }
  const std::string target = link_target(path);
  const std::optional<Owner> owner = read_owner(record_path);
  if (!owner || owner->device != target) {
    return "it is a symbolic link to " + target +
           " that quomc-sim did not make; remove it first or choose another path";
  }
  if (is_running(owner->pid)) {
    return "it was made by quomc-sim process " + std::to_string(owner->pid) +
           ", which is still running";
  }
  return "";
}

}  // namespace

DeviceLink::DeviceLink(std::string path, std::string device)
    : path_(std::move(path)), device_(std::move(device)), record_path_(path_ + kRecordSuffix) {
  if (symlink(device_.c_str(), path_.c_str()) != 0) {
    if (errno != EEXIST) {
      throw link_error(path_, std::strerror(errno));
    }
    if (!is_symbolic_link(path_)) {
      throw link_error(path_, "a file that is not a symbolic link is in the way");
    }
    const std::string reason = reason_to_keep(path_, record_path_);
    if (!reason.empty()) {
      throw link_error(path_, reason);
    }
    replace_link();
  }
  try {
    write_owner_record();
  } catch (...) {
    unlink(path_.c_str());
    throw;
  }
}

DeviceLink::~DeviceLink() {
  if (is_symbolic_link(path_) && link_target(path_) == device_) {
    unlink(path_.c_str());
  }
  const std::optional<Owner> owner = read_owner(record_path_);
  if (owner && owner->pid == getpid()) {
    unlink(record_path_.c_str());
  }
}

// A link left behind, by a robot that was killed for instance: replaced in one step.
void DeviceLink::replace_link() {
  const std::string fresh = path_ + ".quomc-sim-" + std::to_string(getpid());
  if (symlink(device_.c_str(), fresh.c_str()) != 0) {
    throw link_error(path_, std::strerror(errno));
  }
  if (rename(fresh.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    unlink(fresh.c_str());
    throw link_error(path_, std::strerror(error));
  }
}

// Written beside the link and moved into place in one step. A file of that name that is not
// such a record is someone else's and is left alone.
void DeviceLink::write_owner_record() {
  struct stat status {};
  if (lstat(record_path_.c_str(), &status) == 0 && !read_owner(record_path_)) {
    throw link_error(path_, record_path_ + " is in the way");
  }
  const std::string fresh = record_path_ + "-" + std::to_string(getpid());
  std::FILE *file = std::fopen(fresh.c_str(), "wxe");
  if (file == nullptr) {
    throw link_error(path_, "cannot write " + fresh + ": " + std::strerror(errno));
  }
  bool written =
      std::fprintf(file, "%s %d %s\n", kRecordTag, static_cast<int>(getpid()), device_.c_str()) > 0;
  int error = errno;
  if (std::fclose(file) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    unlink(fresh.c_str());
    throw link_error(path_, "cannot write " + fresh + ": " + std::strerror(error));
  }
  if (rename(fresh.c_str(), record_path_.c_str()) != 0) {
    const int rename_error = errno;
    unlink(fresh.c_str());
    throw link_error(path_, "cannot write " + record_path_ + ": " + std::strerror(rename_error));
  }
}

}  // namespace sim
