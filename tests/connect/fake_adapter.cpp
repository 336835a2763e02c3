/*
 * Plays the Bluetooth adapter and the RFCOMM socket for the library under test by defining their C
 * functions itself. One shared object holds both the script that a test fills in and the record of
 * what the library then did. The replacement functions note their arguments in it, then return the
 * scripted failure through errno and -1 or the scripted result. Sockets of other families are
 * passed on to the system's functions. A reset between tests is needed because script and record
 * otherwise carry over.
 */
#include "fake_adapter.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>
#include <bluetooth/rfcomm.h>

namespace quomc_test {
namespace {

FakeAdapter the_adapter;

// Address text and bytes are converted here, not with BlueZ, so that the library's own use of
// str2ba is checked independently: the text's first field is the last byte.
std::string address_text(const bdaddr_t &address) {
  // Six two-digit fields, five colons and the terminator make 18 bytes.
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", address.b[5], address.b[4],
                address.b[3], address.b[2], address.b[1], address.b[0]);
  return text;
}

bdaddr_t address_bytes(const std::string &text) {
  bdaddr_t address{};
  for (int field = 0; field < 6; ++field) {
    // Fields start three characters apart and fill the array from its end: in "00:1E:19:01:0B:81",
    // field 5 starts at offset 15, so 0x81 goes to b[0].
    address.b[5 - field] = static_cast<std::uint8_t>(
        std::strtoul(text.substr(std::size_t{3} * field, 2).c_str(), nullptr, 16));
  }
  return address;
}

const FakeDevice *device_at(const std::string &address) {
  for (const FakeDevice &device : the_adapter.devices) {
    // The scripted address goes through bytes and back to upper-case text, so a script written in
    // lower case still matches.
    if (address_text(address_bytes(device.address)) == address) {
      return &device;
    }
  }
  return nullptr;
}

template <typename Function>
Function *system_call(const char *name) {
  // RTLD_NEXT skips this binary's own definition. Calling socket() or connect() by name from their
  // replacements would recurse without end.
  return reinterpret_cast<Function *>(dlsym(RTLD_NEXT, name));
}

}  // namespace

FakeAdapter &fake_adapter() { return the_adapter; }

void reset_fake_adapter() {
  // A handle the library has closed must not be closed again, as its number may by now belong to
  // another descriptor. The link is left open, since it belongs to the test.
  if (the_adapter.handle >= 0 && !the_adapter.closed_handle) {
    close(the_adapter.handle);
  }
  the_adapter = FakeAdapter{};
}

}  // namespace quomc_test

using quomc_test::the_adapter;

extern "C" int hci_get_route(bdaddr_t *address) {
  ++the_adapter.route_calls;
  // Once a call passes an address this stays false, whatever later calls pass.
  the_adapter.route_address_always_null &= address == nullptr;
  if (the_adapter.route_errno != 0) {
    errno = the_adapter.route_errno;
    return -1;
  }
  return the_adapter.device;
}

// The handle is a real descriptor, opened without close-on-exec as a careless adapter would.
extern "C" int hci_open_dev(int device) {
  the_adapter.opened_device = device;
  if (the_adapter.open_errno != 0) {
    errno = the_adapter.open_errno;
    return -1;
  }
  the_adapter.handle = open("/dev/null", O_RDONLY);
  return the_adapter.handle;
}

extern "C" int hci_close_dev(int handle) {
  the_adapter.closed_handle = handle;
  // The flags must be read before close(), after which the descriptor has none to ask for.
  const int flags = fcntl(handle, F_GETFD);
  the_adapter.handle_close_on_exec_when_closed = flags >= 0 && (flags & FD_CLOEXEC) != 0;
  return close(handle);
}

extern "C" int hci_inquiry(int device, int length, int max_responses, const uint8_t *access_code,
                           inquiry_info **responses, long flags) {
  // Recorded before the failure check, so a failed inquiry is visible too, and before the
  // allocation below, which would make room_given true for every caller.
  the_adapter.inquiry = quomc_test::InquiryCall{
      device, length, max_responses, access_code == nullptr, *responses != nullptr, flags};
  if (the_adapter.inquiry_errno != 0) {
    errno = the_adapter.inquiry_errno;
    return -1;
  }
  if (*responses == nullptr) {
    *responses = static_cast<inquiry_info *>(std::malloc(max_responses * sizeof(inquiry_info)));
  }
  // The whole room the caller claims is written, so a smaller buffer shows under AddressSanitizer.
  std::memset(*responses, 0xEE, max_responses * sizeof(inquiry_info));
  // With three devices and room for two, the first two are reported and 2 is returned.
  const int count = std::min<int>(max_responses, static_cast<int>(the_adapter.devices.size()));
  for (int i = 0; i < count; ++i) {
    (*responses)[i].bdaddr = quomc_test::address_bytes(the_adapter.devices[i].address);
  }
  return count;
}

// Writes at most length bytes: a name that fills them gets no terminator, as on the air.
extern "C" int hci_read_remote_name(int handle, const bdaddr_t *address, int length, char *name,
                                    int timeout) {
  const std::string text = quomc_test::address_text(*address);
  the_adapter.name_requests.push_back({handle, text, length, timeout});
  const quomc_test::FakeDevice *device = quomc_test::device_at(text);
  // The request is already recorded here, so asking an unlisted address leaves a trace although it
  // fails.
  if (device == nullptr) {
    errno = EHOSTDOWN;
    return -1;
  }
  // With a length of 248, a five-byte name gets its terminator at name[5], while one of 248 bytes
  // fills the buffer and gets none.
  const std::size_t size = std::min<std::size_t>(device->name.size(), length);
  std::memcpy(name, device->name.data(), size);
  if (size < static_cast<std::size_t>(length)) {
    name[size] = '\0';
  }
  return 0;
}

extern "C" int socket(int family, int type, int protocol) noexcept {
  if (family != AF_BLUETOOTH) {
    return quomc_test::system_call<int(int, int, int)>("socket")(family, type, protocol);
  }
  the_adapter.socket_call = quomc_test::SocketCall{type, protocol};
  if (the_adapter.socket_errno != 0) {
    errno = the_adapter.socket_errno;
    return -1;
  }
  return the_adapter.link;
}

extern "C" int connect(int descriptor, const sockaddr *address, socklen_t length) {
  // The null check comes first because the family is read through the pointer.
  if (address == nullptr || address->sa_family != AF_BLUETOOTH) {
    return quomc_test::system_call<int(int, const sockaddr *, socklen_t)>("connect")(
        descriptor, address, length);
  }
  // Starts zeroed, so a caller passing a short length leaves the remaining fields 0; the minimum
  // below keeps a long one from overrunning the structure.
  sockaddr_rc rfcomm{};
  std::memcpy(&rfcomm, address, std::min<std::size_t>(length, sizeof rfcomm));
  the_adapter.connection = quomc_test::ConnectCall{descriptor, rfcomm.rc_family,
                                                   quomc_test::address_text(rfcomm.rc_bdaddr),
                                                   rfcomm.rc_channel, length};
  if (the_adapter.connect_errno != 0) {
    errno = the_adapter.connect_errno;
    return -1;
  }
  // Nothing is done to the descriptor itself, so the test must hand in one whose far end is
  // already joined.
  return 0;
}
