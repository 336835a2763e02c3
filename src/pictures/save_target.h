// Where rSavePicture writes. The target itself is opened for writing first, so that the kernel
// decides, as for any plain open: a link planted in a sticky folder, a file this process may not
// write and a folder it may not create in are refused there. A regular file that the open
// reached is then replaced whole, through a temporary file beside that very file which is
// renamed over it once complete, so that a failed write leaves the old file as it was. Where
// the replacement could not keep the old file's owner, group and mode, or the folder takes no
// new file or no rename, the opened file is written directly, as are other targets (a named
// pipe, /dev/stdout).
#pragma once

#include <fcntl.h>
#include <string>
#include <sys/types.h>

namespace quomc {

struct SaveTarget {
  int fd = -1;      // where the picture is written
  int opened = -1;  // the target as opened, while a temporary file takes the picture
  // What name and temporary are relative to: the current folder where the path itself names
  // the file the open reached, else that file's folder (O_PATH), found through /proc.
  int folder = AT_FDCWD;
  std::string name;       // the file the open reached: the path, or its name in folder
  std::string temporary;  // the temporary file's name there; empty when written directly
  bool created = false;   // the open made a new file, removed again after a failed write
  bool regular = false;   // fd is a regular file
  dev_t device = 0;       // of the file the open reached
  ino_t inode = 0;
};

// Opens the target of path; fd -1 (errno set) when the plain open for writing is refused. A
// signal that comes while the open waits (for a named pipe's reader) resumes the wait, or with
// interruptible ends it with fd -1 and errno EINTR.
SaveTarget open_save_target(const char *path, bool interruptible);

// Completes the save after the whole picture was written: a temporary file is renamed over the
// file it replaces, or, where that rename is refused, copied into it. Returns false (errno set)
// when that failed; the temporary file is gone then.
bool finish_save(SaveTarget &target);

// Closes the target after a failed write, removes the temporary file, and a new file that the
// open made.
void abandon_save(SaveTarget &target);

}  // namespace quomc
