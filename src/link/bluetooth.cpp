// Bluetooth: finding the board by its serial number, and the RFCOMM connection to an address.
// The only file that talks to BlueZ.
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <utility>
#include <sys/socket.h>
#include <unistd.h>

#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>
#include <bluetooth/rfcomm.h>

#include "link/connect.h"
#include "link/serial_rules.h"

namespace {

constexpr int kInquiryLength = 8;  // in units of 1.28 s: about 10 s
constexpr int kMaxResponses = 255;
constexpr int kRemoteNameBytes = 248;
constexpr std::uint8_t kRfcommChannel = 1;
constexpr std::size_t kAddressTextLength = 17;  // "00:1E:19:01:0B:81"

constexpr char kNoChannel[] = "cannot find Bluetooth channel for %s\n";
constexpr char kNoConnection[] = "error in establishing a connection\n";

static_assert(sizeof(sockaddr_rc) == 10, "the RFCOMM socket address is 10 bytes long");

// A Bluetooth address in text form; empty when there is none.
using AddressText = std::array<char, kAddressTextLength + 1>;

// The failures that name the connection name: the message with name in place of its "%s".
quomc::Failure failure_for(quomc::Code code, const char *message, const char *name) {
  std::string text = message;
  text.replace(text.find("%s"), 2, name);
  return quomc::Failure{code, std::move(text)};
}

void set_close_on_exec(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFD);
  if (flags >= 0) {
    fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
  }
}

struct Adapter {
  int device;  // the number BlueZ knows the adapter by
  int handle;  // its open descriptor
};

quomc::Result<Adapter> open_adapter() {
  Adapter adapter{hci_get_route(nullptr), -1};
  if (adapter.device >= 0) {
    adapter.handle = hci_open_dev(adapter.device);
  }
  if (adapter.handle < 0) {
    return quomc::system_failure(quomc::Code::Open, "error opening socket", errno);
  }
  set_close_on_exec(adapter.handle);
  return adapter;
}

// Responses of an inquiry of about 10 s with the general access code, from a fresh cache. The
// result, with room for the most responses there can be, is released by the caller.
quomc::Result<inquiry_info *> inquire(const Adapter &adapter, int &count) {
  auto *responses = static_cast<inquiry_info *>(std::calloc(kMaxResponses, sizeof(inquiry_info)));
  count = hci_inquiry(adapter.device, kInquiryLength, kMaxResponses, nullptr, &responses,
                      IREQ_CACHE_FLUSH);
  if (count < 0) {
    quomc::Failure failed =
        quomc::system_failure(quomc::Code::Open, "error in Bluetoon hci_inquiry\n", errno);
    std::free(responses);
    return failed;
  }
  if (count > kMaxResponses) {
    count = kMaxResponses;
  }
  return responses;
}

bool remote_name_contains(const Adapter &adapter, const bdaddr_t &address,
                          std::string_view serial) {
  // A name of the full length comes without a terminator; it is read up to its end only.
  std::array<char, kRemoteNameBytes> remote_name{};
  hci_read_remote_name(adapter.handle, &address, kRemoteNameBytes, remote_name.data(), 0);
  const std::string_view text(remote_name.data(), strnlen(remote_name.data(), remote_name.size()));
  return text.find(serial) != std::string_view::npos;
}

// The address of the first device in the neighbourhood whose name contains serial.
quomc::Result<AddressText> discover(const char *name, std::string_view serial,
                                    quomc::LinkReporter &reporter) {
  // Flushed: the line shows up before the long inquiry, also on a pipe.
  reporter.progress(("Using Bluetooth to find connection address for " + std::string(name)).c_str(),
                    true);
  quomc::Result<Adapter> opened = open_adapter();
  if (!opened) {
    return std::move(opened.failure());
  }
  const Adapter adapter = opened.value();
  int count = 0;
  quomc::Result<inquiry_info *> inquired = inquire(adapter, count);
  if (!inquired) {
    hci_close_dev(adapter.handle);
    return std::move(inquired.failure());
  }
  inquiry_info *responses = inquired.value();
  AddressText found{};
  for (int i = 0; i < count; ++i) {
    if (remote_name_contains(adapter, responses[i].bdaddr, serial)) {
      ba2str(&responses[i].bdaddr, found.data());
      break;
    }
  }
  std::free(responses);
  hci_close_dev(adapter.handle);
  if (found[0] == '\0') {
    return failure_for(quomc::Code::NotFound, "Scribbler serial number %s not available\n", name);
  }
  return found;
}

// An address given as the name itself, without trailing white space. One that does not fit an
// address text is refused rather than cut.
quomc::Result<AddressText> given_address(const char *name) {
  const std::size_t length = quomc::length_without_trailing_space(name);
  if (length > kAddressTextLength) {
    return failure_for(quomc::Code::Argument, kNoChannel, name);
  }
  AddressText address{};
  std::memcpy(address.data(), name, length);
  return address;
}

// Two colons or more: the name is meant as an address, whatever serial number it may also hold.
bool names_an_address(const char *name) {
  return std::strchr(name, ':') != std::strrchr(name, ':');
}

quomc::Result<int> connect_rfcomm(const AddressText &address) {
  const int fd = socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC, BTPROTO_RFCOMM);
  if (fd < 0) {
    return quomc::system_failure(quomc::Code::Open, kNoConnection, errno);
  }
  sockaddr_rc peer{};
  peer.rc_family = AF_BLUETOOTH;
  str2ba(address.data(), &peer.rc_bdaddr);
  peer.rc_channel = kRfcommChannel;
  if (connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0) {
    const int error = errno;
    close(fd);  // a handle's program goes on: the failed socket is let go
    return quomc::system_failure(quomc::Code::Open, kNoConnection, error);
  }
  return fd;
}

}  // namespace

namespace quomc {

Result<int> connect_over_bluetooth(const char *name, LinkReporter &reporter) {
  AddressText address{};
  const std::string_view serial = serial_search_text(name);
  if (!serial.empty()) {
    Result<AddressText> discovered = discover(name, serial, reporter);
    if (!discovered) {
      return std::move(discovered.failure());
    }
    address = discovered.value();
  }
  if (names_an_address(name)) {
    Result<AddressText> given = given_address(name);
    if (!given) {
      return std::move(given.failure());
    }
    address = given.value();
  }
  if (address[0] == '\0') {
    return failure_for(Code::Argument, kNoChannel, name);
  }
  return connect_rfcomm(address);
}

}  // namespace quomc
