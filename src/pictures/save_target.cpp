#include "pictures/save_target.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace quomc {
namespace {

constexpr int kNameTries = 64;

// Opening a named pipe waits for its reader: a signal meanwhile resumes the wait unless the
// caller asked to be interrupted.
int open_retrying(const char *path, int flags, bool interruptible) {
  int fd;
  while ((fd = open(path, flags | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0666)) < 0 && errno == EINTR &&
         !interruptible) {
  }
  return fd;
}

// The target opened for writing as a plain open would, without truncating it yet: the old
// picture stays whole until the new one is complete. created tells whether the open made it,
// named whether the path itself names the file it reached, its last part being no link.
int open_for_writing(const char *path, bool &created, bool &named, bool interruptible) {
  created = false;
  named = true;
  int fd = open_retrying(path, O_NOFOLLOW, interruptible);
  if (fd < 0 && errno == ELOOP) {
    named = false;
    fd = open_retrying(path, 0, interruptible);
  }
  if (fd >= 0 || errno != ENOENT) {
    return fd;
  }
  fd = open_retrying(path, O_CREAT | O_EXCL, interruptible);
  if (fd >= 0) {
    created = true;
    named = true;
    return fd;
  }
  // A link to nowhere (O_EXCL never follows one), or a file made meanwhile: opened as a plain
  // open does, and written directly.
  return errno == EEXIST ? open_retrying(path, O_CREAT | O_TRUNC, interruptible) : fd;
}

bool is_target(const SaveTarget &target, const struct stat &found) {
  return found.st_dev == target.device && found.st_ino == target.inode;
}

// Whether name in folder, not followed if it is a link, is the file the open reached.
bool name_leads_to_target(const SaveTarget &target) {
  struct stat found {};
  return fstatat(target.folder, target.name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 &&
         is_target(target, found);
}

// The folder and the name under which the file open on fd is found now, checked by its device
// and inode; false when it has none (removed, or no /proc to tell).
bool locate_through_proc(int fd, SaveTarget &target) {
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
  return target.folder >= 0 && !target.name.empty() && name_leads_to_target(target);
}

// A new file beside target.name, readable and writable so that it can be copied from, made with
// mode (the umask still applies); -1 when the folder takes none. The name need not come from
// the process id: O_EXCL tells when it is taken.
int create_temporary(SaveTarget &target, mode_t mode) {
  static std::atomic<unsigned> counter{0};  // saves may run in several threads at once
  const auto slash = target.name.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%lx.%x.tmp", static_cast<unsigned long>(now.tv_nsec),
                  ++counter);
    target.temporary.assign(target.name, 0, base);
    target.temporary.append(".").append(target.name, base, std::string::npos).append(suffix);
    const int fd = openat(target.folder, target.temporary.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  return -1;
}

void remove_temporary(SaveTarget &target) {
  if (!target.temporary.empty()) {
    unlinkat(target.folder, target.temporary.c_str(), 0);
    target.temporary.clear();
  }
}

enum class Made : std::uint8_t {
  Made,
  OtherOwner,  // the old file has another owner or group, and the caller gives none
  None,        // the folder took no new file, or it could not get the old one's owner or mode
};

// The temporary file that takes the picture, with the old file's owner, group and mode.
Made make_temporary(SaveTarget &target, const struct stat &old, bool may_give_owner) {
  const int temporary = create_temporary(target, old.st_mode & 07777);
  if (temporary < 0) {
    target.temporary.clear();
    return Made::None;
  }
  struct stat made {};
  Made result = Made::None;
  if (fstat(temporary, &made) == 0) {
    const bool other_owner = made.st_uid != old.st_uid || made.st_gid != old.st_gid;
    if (other_owner && !may_give_owner) {
      result = Made::OtherOwner;
    } else if ((!other_owner || fchown(temporary, old.st_uid, old.st_gid) == 0) &&
               ((made.st_mode & 07777) == (old.st_mode & 07777) ||
                fchmod(temporary, old.st_mode & 07777) == 0)) {
      target.opened = target.fd;
      target.fd = temporary;
      return Made::Made;
    }
  }
  close(temporary);
  remove_temporary(target);
  return result;
}

// Prepares the replacement of the regular file open on target.fd; false when it is to be
// written directly. Where the path itself names that file, the temporary file is made and
// renamed through the path, which needs no folder of its own. Giving the new file another
// owner waits for the folder held open, though: a folder swapped on the path meanwhile could
// otherwise receive a file of that owner, which a plain open never makes.
bool prepare_replacement(SaveTarget &target, const char *path, bool named, const struct stat &old) {
  target.name = path;
  if (named) {
    const Made made = make_temporary(target, old, false);
    if (made != Made::OtherOwner) {
      return made == Made::Made;
    }
  }
  return locate_through_proc(target.fd, target) && make_temporary(target, old, true) == Made::Made;
}

void close_folder(SaveTarget &target) {
  if (target.folder >= 0) {
    close(target.folder);
  }
  target.folder = AT_FDCWD;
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

// Renames the temporary file over the file the open reached; where the rename is refused, or
// where a name found through /proc no longer leads there, the picture is copied into that file.
bool replace_opened(SaveTarget &target) {
  if ((target.folder == AT_FDCWD || name_leads_to_target(target)) &&
      renameat(target.folder, target.temporary.c_str(), target.folder, target.name.c_str()) == 0) {
    target.temporary.clear();
    return true;
  }
  return copy_into_opened(target);
}

bool close_checked(int &fd) {
  const bool closed = close(fd) == 0;
  fd = -1;
  return closed;
}

void truncate_or_give_up(SaveTarget &target) {
  if (ftruncate(target.fd, 0) != 0) {
    const int error = errno;
    close_checked(target.fd);
    errno = error;
  }
}

}  // namespace

SaveTarget open_save_target(const char *path, bool interruptible) {
  SaveTarget target;
  bool named = false;
  target.fd = open_for_writing(path, target.created, named, interruptible);
  if (target.fd < 0) {
    return target;
  }
  struct stat opened {};
  if (fstat(target.fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    return target;  // a named pipe or a device: written as it is
  }
  target.regular = true;
  target.device = opened.st_dev;
  target.inode = opened.st_ino;
  try {
    if (target.created) {
      target.name = path;  // for removing it after a failed write
    } else if (opened.st_size > 0 && !prepare_replacement(target, path, named, opened)) {
      close_folder(target);
      truncate_or_give_up(target);
    }
  } catch (...) {
    if (target.created) {
      unlink(path);  // made a moment ago: nothing of it may stay
    }
    abandon_save(target);
    throw;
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
  if (target.created && !target.name.empty() && name_leads_to_target(target)) {
    unlinkat(target.folder, target.name.c_str(), 0);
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
