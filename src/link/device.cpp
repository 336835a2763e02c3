#include "link/device.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace quomc {
namespace {

Failure refusal(Code code, const char *path, const std::string &reason, int error = 0) {
  return Failure{code,
                 std::string("error opening communication channel ") + path + "\n" + reason + "\n",
                 error};
}

// The path as it can be typed into a shell.
std::string shell_word(const char *path) {
  std::string text = path;
  if (text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+"
                             ",:@%") == std::string::npos) {
    return text;
  }
  std::string quoted = "'";
  for (char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

std::string open_failure(const char *path, int error) {
  std::string reason = std::string(path) + ": " + std::strerror(error);
  if (error == EACCES) {
    reason +=
        "\nserial devices belong to the dialout group: sudo usermod -aG dialout $USER, then "
        "log in again";
  }
  return reason;
}

const char *kind_of(mode_t mode) {
  if (S_ISREG(mode)) {
    return "a regular file";
  }
  if (S_ISDIR(mode)) {
    return "a directory";
  }
  if (S_ISBLK(mode)) {
    return "a block device";
  }
  if (S_ISFIFO(mode)) {
    return "a named pipe";
  }
  return "not a device";
}

// The settings of a terminal that change bytes on their way through it, as stty names them;
// empty for a line that is raw. IEXTEN changes bytes only together with ICANON.
std::string altering_settings(const termios &line) {
  struct Flag {
    tcflag_t termios::*field;
    tcflag_t bit;
    const char *name;
  };
  static constexpr Flag kFlags[] = {
      {&termios::c_lflag, ICANON, "icanon"}, {&termios::c_lflag, ECHO, "echo"},
      {&termios::c_lflag, ISIG, "isig"},     {&termios::c_iflag, ICRNL, "icrnl"},
      {&termios::c_iflag, INLCR, "inlcr"},   {&termios::c_iflag, IGNCR, "igncr"},
      {&termios::c_iflag, ISTRIP, "istrip"}, {&termios::c_iflag, IXON, "ixon"},
      {&termios::c_oflag, OPOST, "opost"},
  };
  std::string found;
  const auto add = [&](const char *name) {
    found += found.empty() ? name : std::string(" ") + name;
  };
  for (const Flag &flag : kFlags) {
    if ((line.*flag.field & flag.bit) != 0) {
      add(flag.name);
    }
  }
  if ((line.c_lflag & ICANON) != 0 && (line.c_lflag & IEXTEN) != 0) {
    add("iexten");
  }
  if ((line.c_cflag & CSIZE) != CS8) {
    add("not cs8");
  }
  return found;
}

Status check_terminal(int fd, const char *path) {
  termios line{};
  if (tcgetattr(fd, &line) != 0) {
    return {};  // not a terminal: its bytes pass as they are
  }
  const std::string altering = altering_settings(line);
  if (altering.empty()) {
    return {};
  }
  std::string hint = std::string(path) + " changes the bytes that pass through it (" + altering +
                     "): set it raw first: stty -F " + shell_word(path) + " raw -echo";
  if ((line.c_cflag & CSIZE) != CS8) {
    hint += " cs8";
  }
  return refusal(Code::NotADevice, path, hint);
}

bool same_file(int one, int other) {
  struct stat first {};
  struct stat second {};
  return fstat(one, &first) == 0 && fstat(other, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// A lock on the whole device that belongs to the open file description: held while any
// descriptor of this open of it stays open, in this process or another, and never let go by
// closing another descriptor of the same device. Another open of the device through the
// library, in this program or another, is refused, unless one of sharers is open on the same
// device: the link is then a second descriptor of that open, and shares its lock. Returns the
// descriptor to use.
Result<int> lock(int fd, const char *path, LinkReporter &reporter, std::span<const int> sharers) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &whole) == 0) {
    return fd;
  }
  if (errno == EACCES || errno == EAGAIN) {
    for (const int sharer : sharers) {
      if (sharer >= 0 && sharer != fd && same_file(sharer, fd)) {
        const int shared = fcntl(sharer, F_DUPFD_CLOEXEC, 0);
        if (shared >= 0) {
          close(fd);
          return shared;
        }
      }
    }
    return refusal(Code::InUse, path, std::string(path) + " is in use by another program");
  }
  // A device without lock support (ENOLCK on some network filesystems) is used as it is.
  char warning[64];
  std::snprintf(warning, sizeof warning, " cannot be locked (%s): ", std::strerror(errno));
  reporter.warning(
      (std::string(path) + warning + "another program could use it at the same time").c_str());
  return fd;
}

// Only a character device or a socket that passes every byte unchanged.
Status check_device(int fd, const char *path) {
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    const int error = errno;
    return refusal(Code::Open, path, open_failure(path, error), error);
  }
  if (!S_ISCHR(status.st_mode) && !S_ISSOCK(status.st_mode)) {
    return refusal(Code::NotADevice, path,
                   std::string(path) + " is " + kind_of(status.st_mode) + ", not a serial device");
  }
  if (Status failed = check_terminal(fd, path)) {
    return failed;
  }
  return {};
}

}  // namespace

Result<int> open_device(const char *path, LinkReporter &reporter, std::span<const int> sharers) {
  // Non-blocking: the open does not wait for a carrier, and reads and writes get the timeout.
  const int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    return refusal(Code::Open, path, open_failure(path, error), error);
  }
  Status failed = check_device(fd, path);
  Result<int> locked = failed ? Result<int>(std::move(*failed)) : lock(fd, path, reporter, sharers);
  if (!locked) {
    close(fd);  // a handle's program goes on: the refused device is let go
  }
  return locked;
}

}  // namespace quomc
