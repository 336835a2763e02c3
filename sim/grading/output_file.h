// An output that stands at its path only once it is whole and is the robot's own: written to a
// new file beside the path, then renamed onto it. Whatever was at the path until then, or was
// put there meanwhile, is replaced at once; the path itself is never opened, so that nothing
// put there can block the robot.
#pragma once

#include <cstdio>
#include <string>

namespace sim::grading {

class OutputFile {
 public:
  // Makes the new file beside path. Throws std::runtime_error that names what, the option.
  OutputFile(const std::string &path, const std::string &what);
  // Removes the new file unless it was committed.
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  std::FILE *stream() const { return stream_; }
  // Closes the new file and renames it onto the path. False, with errno set, when that fails;
  // the new file is then removed and the path left as it was.
  bool commit();

 private:
  std::string path_;
  std::string temporary_;
  std::FILE *stream_ = nullptr;
};

}  // namespace sim::grading
