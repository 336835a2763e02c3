// The one link of QuomC.h, held in socket_num, and the reporter that prints what it reports.
#pragma once

#include <span>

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

// The devices that rConnect opened and that are still open: calling rConnect again leaves the
// earlier link open, so a new link to one of these devices shares its lock instead of being
// refused as in use.
std::span<const int> default_link_devices();
void remember_default_link_device(int fd);
void forget_default_link_device(int fd);

}  // namespace quomc
