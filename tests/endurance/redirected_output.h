// Sends standard output and standard error into files for a while, so that what thousands
// of library calls print can be compared afterwards. When the process ends meanwhile (the
// library ends it on a broken link), what was printed is copied to the real standard error,
// so the reason is not lost in a file that is about to be removed.
#pragma once

#include <string>

namespace quomc_test {

class RedirectedOutput {
 public:
  RedirectedOutput(std::string out_path, std::string err_path);
  ~RedirectedOutput();
  RedirectedOutput(const RedirectedOutput &) = delete;
  RedirectedOutput &operator=(const RedirectedOutput &) = delete;

  // Puts both streams back; what they printed stays readable through out() and err().
  void restore();
  std::string out() const;
  std::string err() const;

 private:
  static void report_on_exit();

  std::string out_path_;
  std::string err_path_;
  int saved_out_ = -1;
  int saved_err_ = -1;
};

}  // namespace quomc_test
