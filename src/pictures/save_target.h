// Where rSavePicture writes: a regular file is replaced whole, through a temporary file in its
// own folder that is renamed over it once complete, so that a failed write leaves the old file
// as it was. Other targets (a named pipe, /dev/stdout), and files whose folder takes no new
// file, are written directly.
#pragma once

#include <string>

namespace quomc {

struct SaveTarget {
  int fd = -1;
  std::string temporary;    // empty when written directly
  std::string destination;  // what the temporary file replaces, symbolic links resolved
  bool replacing = false;   // a picture was there before
};

// Opens the target of path; fd -1 (errno set) when no file can be made there.
SaveTarget open_save_target(const char *path);

// Completes the save after the whole picture was written: the file is closed, and a temporary
// file renamed over its destination. Returns false (errno set) when that failed; the temporary
// file is gone then.
bool finish_save(SaveTarget &target);

// Closes the target after a failed write and removes the temporary file.
void abandon_save(SaveTarget &target);

}  // namespace quomc
