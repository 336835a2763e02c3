// The tests' stand-in for the picture viewer first on PATH, for as long as this lives. It
// records what it is given in record_folder (see tests/pictures/fake_viewer/display).
#pragma once

#include <cstdlib>
#include <string>

namespace quomc_test {

class FakeViewerOnPath {
 public:
  explicit FakeViewerOnPath(const std::string &record_folder) {
    const char *path = std::getenv("PATH");
    old_path_ = path != nullptr ? path : "/usr/bin:/bin";
    setenv("PATH", (std::string(QUOMC_FAKE_VIEWER_DIR) + ":" + old_path_).c_str(), 1);
    setenv("FAKE_VIEWER_RECORD", record_folder.c_str(), 1);
  }
  ~FakeViewerOnPath() {
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv("FAKE_VIEWER_RECORD");
  }
  FakeViewerOnPath(const FakeViewerOnPath &) = delete;
  FakeViewerOnPath &operator=(const FakeViewerOnPath &) = delete;

 private:
  std::string old_path_;
};

}  // namespace quomc_test
