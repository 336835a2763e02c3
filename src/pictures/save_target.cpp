#include "save_target.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quomc {
namespace {

constexpr int kNameTries = 64;

// Opening a named pipe waits for its reader: a signal meanwhile does not end the wait.
int open_retrying(const char *path, int flags) {
  int fd;
  while ((fd = open(path, flags | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0666)) < 0 && errno == EINTR) {
  }
  return fd;
}

// The target opened for writing as a plain open would, without truncating it yet: the old
// picture stays whole until the new one is complete. created tells whether the open made it.
int open_for_writing(const char *path, bool &created) {
  created = false;
  int fd = open_retrying(path, 0);
  if (fd >= 0 || errno != ENOENT) {
    return fd;
  }
  fd = open_retrying(path, O_CREAT | O_EXCL);
  if (fd >= 0) {
    created = true;
    return fd;
  }
  // A link to nowhere (O_EXCL never follows one), or a file made meanwhile: opened as a plain
  // open does, and written directly.
  return errno == EEXIST ? open_retrying(path, O_CREAT | O_TRUNC) : fd;
}

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder and the name under which the file open on fd is found now, checked by its device
// and inode; false when it has none (removed, or no /proc to tell).
bool locate(int fd, const struct stat &opened, SaveTarget &target) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char where[PATH_MAX];
  const ssize_t length = readlink(link, where, sizeof where - 1);
  if (length <= 0 || where[0] != '/') {
    return false;
  }
  const std::string path(where, static_cast<std::size_t>(length));
  const auto slash = path.rfind('/');
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  target.name = path.substr(slash + 1);
  target.folder = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat found {};
  return target.folder >= 0 && !target.name.empty() &&
         fstatat(target.folder, target.name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(found, opened);
}

// A new file beside the target in its folder, readable and writable so that it can be copied
// from; -1 when the folder takes none.
int create_temporary(SaveTarget &target) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%lx.%u.tmp", static_cast<long>(getpid()),
                  static_cast<unsigned long>(now.tv_nsec), ++counter);
    target.temporary = "." + target.name + suffix;
    const int fd = openat(target.folder, target.temporary.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  return -1;
}

// The new picture takes the old file's owner, group and mode; false when it cannot, and the
// replacement would then be more than writing into the old file.
bool take_owner_and_mode(int fd, const struct stat &old) {
  struct stat made {};
  if (fstat(fd, &made) != 0) {
    return false;
  }
  if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
      fchown(fd, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  return fchmod(fd, old.st_mode & 07777) == 0;
}

void remove_temporary(SaveTarget &target) {
  if (!target.temporary.empty()) {
    unlinkat(target.folder, target.temporary.c_str(), 0);
    target.temporary.clear();
  }
}

// Prepares the replacement of the regular file open on target.fd; false when it is to be
// written directly.
bool prepare_replacement(SaveTarget &target, const struct stat &opened) {
  if (!locate(target.fd, opened, target)) {
    return false;
  }
  const int temporary = create_temporary(target);
  if (temporary < 0) {
    target.temporary.clear();
    return false;
  }
  if (!take_owner_and_mode(temporary, opened)) {
    close(temporary);
    remove_temporary(target);
    return false;
  }
  target.opened = target.fd;
  target.fd = temporary;
  return true;
}

void close_folder(SaveTarget &target) {
  if (target.folder >= 0) {
    close(target.folder);
    target.folder = -1;
  }
}

bool write_all(int fd, const char *data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, data, size);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// The picture in the temporary file, copied into the file the open reached.
bool copy_into_opened(const SaveTarget &target) {
  if (lseek(target.fd, 0, SEEK_SET) != 0 || ftruncate(target.opened, 0) != 0) {
    return false;
  }
  char chunk[65536];
  ssize_t got;
  while ((got = read(target.fd, chunk, sizeof chunk)) != 0) {
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0 || !write_all(target.opened, chunk, static_cast<std::size_t>(got))) {
      return false;
    }
  }
  return true;
}

// Renames the temporary file over the file the open reached, if its name still leads there;
// otherwise, or where the rename is refused, the picture is copied into that file.
bool replace_opened(const SaveTarget &target) {
  struct stat opened {};
  struct stat found {};
  if (fstat(target.opened, &opened) == 0 &&
      fstatat(target.folder, target.name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 &&
      same_file(opened, found) &&
      renameat(target.folder, target.temporary.c_str(), target.folder, target.name.c_str()) == 0) {
    return true;
  }
  return copy_into_opened(target);
}

bool close_checked(int &fd) {
  const bool closed = close(fd) == 0;
  fd = -1;
  return closed;
}

}  // namespace

SaveTarget open_save_target(const char *path) {
  SaveTarget target;
  target.fd = open_for_writing(path, target.created);
  if (target.fd < 0) {
    return target;
  }
  struct stat opened {};
  if (fstat(target.fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    return target;  // a named pipe or a device: written as it is
  }
  if (target.created) {
    try {
      locate(target.fd, opened, target);  // the folder, for removing it after a failed write
    } catch (...) {
      unlink(path);  // made a moment ago: nothing of it may stay
      abandon_save(target);
      throw;
    }
    return target;
  }
  if (opened.st_size == 0 || !prepare_replacement(target, opened)) {
    close_folder(target);
    if (ftruncate(target.fd, 0) != 0) {
      const int error = errno;
      close(target.fd);
      target.fd = -1;
      errno = error;
    }
  }
  return target;
}

bool finish_save(SaveTarget &target) {
  bool saved = true;
  int error = 0;
  const auto check = [&](bool done) {
    if (!done && saved) {
      saved = false;
      error = errno;
    }
  };
  if (target.opened >= 0) {
    // On disk before it takes the old picture's place, so that a crash cannot leave an empty
    // file where a picture was.
    check(fsync(target.fd) == 0);
    check(saved && replace_opened(target));
    check(close_checked(target.opened));
    remove_temporary(target);
  }
  check(close_checked(target.fd));
  close_folder(target);
  errno = error;
  return saved;
}

void abandon_save(SaveTarget &target) {
  if (target.created && target.folder >= 0) {
    struct stat opened {};
    struct stat found {};
    if (fstat(target.fd, &opened) == 0 &&
        fstatat(target.folder, target.name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(opened, found)) {
      unlinkat(target.folder, target.name.c_str(), 0);
    }
  }
  remove_temporary(target);
  for (int *fd : {&target.fd, &target.opened}) {
    if (*fd >= 0) {
      close_checked(*fd);
    }
  }
  close_folder(target);
}

}  // namespace quomc
