#include "save_target.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quomc {
namespace {

constexpr int kNameTries = 64;

std::string folder_of(const std::string &path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new file beside destination, made with 0666 less the umask; -1 when the folder takes none.
int create_temporary(const std::string &destination, std::string &name) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%lx.%u.tmp", static_cast<long>(getpid()),
                  static_cast<unsigned long>(now.tv_nsec), ++counter);
    name = folder_of(destination) + "/." + base_of(destination) + suffix;
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  return -1;
}

SaveTarget direct(const char *path) {
  SaveTarget target;
  // Opening a named pipe waits for its reader: a signal meanwhile does not end the wait.
  while ((target.fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) < 0 &&
         errno == EINTR) {
  }
  return target;
}

// The new picture keeps the old file's owner, where that may be given, and its mode; the calls
// are made only for what differs from the file just created.
void keep_owner_and_mode(int fd, const struct stat &old) {
  struct stat made {};
  if (fstat(fd, &made) != 0) {
    made.st_uid = static_cast<uid_t>(-1);
    made.st_mode = 0;
  }
  if (made.st_uid != old.st_uid || made.st_gid != old.st_gid) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      errno = 0;
    }
  }
  if ((made.st_mode & 07777) != (old.st_mode & 07777)) {
    fchmod(fd, old.st_mode & 07777);
  }
}

}  // namespace

SaveTarget open_save_target(const char *path) {
  struct stat existing {};
  SaveTarget target;
  if (lstat(path, &existing) != 0) {
    if (errno != ENOENT) {
      return direct(path);
    }
    existing.st_mode = 0;
    target.destination = path;
  } else if (S_ISREG(existing.st_mode)) {
    target.destination = path;
  } else if (S_ISLNK(existing.st_mode)) {
    // The file the link leads to is replaced, the link stays; a link to nowhere is followed as
    // open() does.
    if (stat(path, &existing) != 0 || !S_ISREG(existing.st_mode)) {
      return direct(path);
    }
    char *resolved = realpath(path, nullptr);
    if (resolved == nullptr) {
      return direct(path);
    }
    target.destination = resolved;
    std::free(resolved);
  } else {
    return direct(path);
  }
  target.fd = create_temporary(target.destination, target.temporary);
  if (target.fd < 0) {
    return direct(path);
  }
  target.replacing = existing.st_mode != 0;
  if (target.replacing) {
    keep_owner_and_mode(target.fd, existing);
  }
  return target;
}

bool finish_save(SaveTarget &target) {
  const bool replacing = !target.temporary.empty();
  // On disk before it takes the old picture's place, so that a crash cannot leave an empty file
  // where a picture was. A new file has nothing to lose, and skips the wait.
  bool saved = !target.replacing || fsync(target.fd) == 0;
  int error = errno;
  if (close(target.fd) != 0 && saved) {
    saved = false;
    error = errno;
  }
  target.fd = -1;
  if (saved && replacing && rename(target.temporary.c_str(), target.destination.c_str()) != 0) {
    saved = false;
    error = errno;
  }
  if (!saved && replacing) {
    unlink(target.temporary.c_str());
  }
  errno = error;
  return saved;
}

void abandon_save(SaveTarget &target) {
  if (target.fd >= 0) {
    close(target.fd);
    target.fd = -1;
  }
  if (!target.temporary.empty()) {
    unlink(target.temporary.c_str());
  }
}

}  // namespace quomc
