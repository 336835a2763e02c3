// Opening the link, then greeting the robot: rConnect, quomc_open and quomc_greet.
#include "api.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "common/boundary.h"
#include "commands/commands.h"
#include "link/connect.h"
#include "link/default_link.h"
#include "link/device.h"
#include "link/handle.h"

namespace quomc {
namespace {

// Five short beeps, the robot's name, then scribbler-forward. where is the connection argument
// for the line that names it, or null for none.
Status greet(Link &link, const char *where) {
  for (int frequency : {784, 880, 698, 349, 523}) {
    if (Status failed = beep(link, 0.03, frequency)) {
      return failed;
    }
  }
  Result<RobotName> name = get_name(link);
  if (!name) {
    return std::move(name.failure());
  }
  link.reporter().progress((std::string("Hello, I'm ") + name.value().data()).c_str());
  if (where != nullptr) {
    link.reporter().progress((std::string("     Connection established to ") + where).c_str());
  }
  return set_forwardness(link, Forwardness::Scribbler);
}

// The descriptor of a new link to where: a device path, or an address or serial number for
// Bluetooth.
Result<int> open_link(const char *where, LinkReporter &reporter,
                      std::span<const int> sharers = {}) {
  return std::strchr(where, '/') != nullptr ? open_device(where, reporter, sharers)
                                            : connect_over_bluetooth(where, reporter);
}

// A closed standard descriptor gets /dev/null, so that the link never takes its number and
// the greeting's lines never go down the link.
void fill_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);  // the lowest free number: fd
    }
  }
}

Result<int> connect(const char *name) {
  fill_standard_descriptors();
  if (name == nullptr) {
    return Failure{Code::Argument, "error opening communication channel (null)\n"};
  }
  Link &link = default_link();
  Result<int> opened = open_link(name, link.reporter(), default_link_devices());
  if (!opened) {
    return opened;
  }
  if (std::strchr(name, '/') != nullptr) {
    remember_default_link_device(opened.value());
  }
  link.adopt(opened.value());
  if (Status failed = greet(link, name)) {
    return std::move(*failed);
  }
  return opened.value();
}

}  // namespace
}  // namespace quomc

extern "C" int rConnect(const char *name) {
  return quomc::at_c_boundary("rConnect", [&] { return quomc::connect(name); });
}

extern "C" int quomc_open(const char *where, quomc_robot **robot) {
  return quomc::at_handle_boundary([&]() -> quomc::Status {
    if (robot == nullptr) {
      return quomc::no_output();
    }
    *robot = nullptr;
    if (where == nullptr) {
      return quomc::refusal(
          "no robot named: give a device path, a Bluetooth address or the board's serial number");
    }
    auto made = std::make_unique<quomc_robot>();
    quomc::Result<int> opened = quomc::open_link(where, made->reporter);
    if (!opened) {
      return std::move(opened.failure());
    }
    made->link.adopt(opened.value());
    *robot = made.release();
    return {};
  });
}

extern "C" int quomc_greet(quomc_robot *robot) {
  return quomc::with_robot(robot, [&](quomc::Link &link) { return quomc::greet(link, nullptr); });
}
