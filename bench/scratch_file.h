// A file name for a benchmark to write to, removed again with the object.
#pragma once

#include <string>
#include <unistd.h>

namespace quomc_bench {

// FOLDER/quomc-bench-TAG-PID.jpg.
class ScratchFile {
 public:
  ScratchFile(const std::string &folder, const std::string &tag)
      : path_(folder + "/quomc-bench-" + tag + "-" + std::to_string(getpid()) + ".jpg") {}
  ~ScratchFile() { unlink(path_.c_str()); }
  ScratchFile(const ScratchFile &) = delete;
  ScratchFile &operator=(const ScratchFile &) = delete;
  const char *path() const { return path_.c_str(); }

 private:
  std::string path_;
};

}  // namespace quomc_bench
