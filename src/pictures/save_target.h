// Where rSavePicture writes. The target itself is opened for writing first, so that the kernel
// decides, as for any plain open: a link planted in a sticky folder, a file this process may not
// write and a folder it may not create in are refused there. A regular file that the open
// reached is then replaced whole, through a temporary file beside that very file which is
// renamed over it once complete, so that a failed write leaves the old file as it was. Where
// the replacement could not keep the old file's owner, group and mode, or the folder takes no
// new file or no rename, the opened file is written directly, as are other targets (a named
// pipe, /dev/stdout).
#pragma once

#include <string>

namespace quomc {

struct SaveTarget {
  int fd = -1;            // where the picture is written
  int opened = -1;        // the target as opened, while a temporary file takes the picture
  int folder = -1;        // the folder of the file the open reached (O_PATH)
  std::string name;       // that file's name in the folder
  std::string temporary;  // the temporary file's name there; empty when written directly
  bool created = false;   // the open made a new file, removed again after a failed write
};

// Opens the target of path; fd -1 (errno set) when the plain open for writing is refused.
SaveTarget open_save_target(const char *path);

// Completes the save after the whole picture was written: a temporary file is renamed over the
// file it replaces, or, where that rename is refused, copied into it. Returns false (errno set)
// when that failed; the temporary file is gone then.
bool finish_save(SaveTarget &target);

// Closes the target after a failed write, removes the temporary file, and a new file that the
// open made.
void abandon_save(SaveTarget &target);

}  // namespace quomc
