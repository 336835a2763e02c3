// The one link of QuomC.h, held in socket_num, and the reporter that prints what it reports.
#pragma once

#include "link/link.h"

namespace quomc {

// Prints progress lines on standard output, and echo differences and warnings on standard
// error, where they happen.
class PrintingReporter final : public LinkReporter {
 public:
  void progress(const char *line, bool flush) override;
  void echo_difference(int position, std::uint8_t command) override;
  void warning(const char *line) override;
};

// The link that the functions of QuomC.h talk over.
Link &default_link();

}  // namespace quomc
