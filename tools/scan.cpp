/*
 * Searches for nearby Bluetooth devices through the machine's default adapter, then asks each one
 * found for its name and prints a line for it. Names that look like a robot's board also get the
 * serial number to use as ROBOT. The inquiry comes first and the name requests follow one by one,
 * so silent devices can lengthen the run well past the search itself.
 */
#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "robot_commands.h"

namespace quomc_tool {
namespace {

// 8 units are 10.24 s, the "about 10 s" announced to the user.
constexpr int kInquiryLength = 8;  // in units of 1.28 s
constexpr int kMostDevices = 255;
constexpr int kNameTimeoutMilliseconds = 5000;

// The board's serial number in a device name ("ZAKT-123456", "Vimbo 0B81"), as the
// connection argument takes it; "" when the name carries none.
std::string serial_in(std::string_view name) {
  // Trailing blanks would otherwise be counted among the last six or four characters tested below.
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) {
    name.remove_suffix(1);
  }
  const auto all_of = [](std::string_view text, int (*test)(int)) {
    return std::all_of(text.begin(), text.end(), [test](unsigned char c) { return test(c) != 0; });
  };
  // "ZAKT-123456" gives "123456"; a letter among the last six characters gives no serial number.
  if (name.size() >= 6 && name.substr(0, 4) == "ZAKT" &&
      all_of(name.substr(name.size() - 6), isdigit)) {
    return std::string(name.substr(name.size() - 6));
  }
  if (name.size() >= 4 && name.substr(0, 5) == "Vimbo" &&
      all_of(name.substr(name.size() - 4), isxdigit)) {
    return std::string(name.substr(name.size() - 4));
  }
  return "";
}

}  // namespace

int scan() {
  const int adapter = hci_get_route(nullptr);
  const int handle = adapter < 0 ? -1 : hci_open_dev(adapter);
  if (handle < 0) {
    std::fputs("quomc: no Bluetooth adapter on this machine\n", stderr);
    return 1;
  }
  std::fputs("Searching for about 10 s...\n", stderr);
  auto found = std::make_unique<inquiry_info[]>(kMostDevices);
  // hci_inquiry takes the address of a pointer and fills the array it points to; found keeps the
  // ownership.
  inquiry_info *results = found.get();
  const int count =
      hci_inquiry(adapter, kInquiryLength, kMostDevices, nullptr, &results, IREQ_CACHE_FLUSH);
  if (count < 0) {
    std::perror("quomc: the Bluetooth search failed");
    close(handle);
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    char address[19] = {};
    ba2str(&results[i].bdaddr, address);
    char name[248] = {};
    if (hci_read_remote_name(handle, &results[i].bdaddr, sizeof name, name,
                             kNameTimeoutMilliseconds) < 0) {
      // A device that does not tell its name in time is still listed, as "(no name)".
      name[0] = '\0';
    }
    const std::string serial = serial_in(name);
    std::printf("%s  %s%s%s\n", address, name[0] != '\0' ? name : "(no name)",
                serial.empty() ? "" : "  <- a robot's board, serial number ", serial.c_str());
  }
  // Finding nothing is a message, not a failure: the status stays 0.
  if (count == 0) {
    std::fputs("quomc: no Bluetooth device answered\n", stderr);
  }
  close(handle);
  return 0;
}

}  // namespace quomc_tool
