// A notice one thread gives another that polls: an eventfd, readable once given until taken.
#pragma once

namespace sim {

class Notice {
 public:
  Notice();  // throws std::system_error
  ~Notice();
  Notice(const Notice &) = delete;
  Notice &operator=(const Notice &) = delete;

  int descriptor() const { return descriptor_; }
  void give() const;
  // Takes every notice given so far; false if there was none.
  bool take() const;

 private:
  int descriptor_ = -1;
};

}  // namespace sim
