// A Bluetooth adapter for a machine that has none. The test binary defines BlueZ's adapter calls
// and socket()/connect() itself, so the library (linked to the real libbluetooth) reaches these
// definitions first: they play the adapter and the devices around it from a script, and record
// how they were called. An RFCOMM socket is a descriptor the test hands in, typically the near end
// of a ScriptedPeer. Every other socket goes to the system.
#pragma once

#include <optional>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace quomc_test {

// BlueZ's values, written out so that the tests need no BlueZ headers.
constexpr long kInquiryCacheFlush = 0x0001;
constexpr int kRfcommProtocol = 3;

struct FakeDevice {
  std::string address;  // "00:1E:19:01:0B:81"
  std::string name;     // the remote name, up to 248 bytes; one of 248 comes without terminator
};

struct InquiryCall {
  int device;
  int length;
  int max_responses;
  bool general_access_code;  // the access code pointer was null
  bool room_given;           // the caller passed its own result buffer
  long flags;
};

struct NameRequest {
  int handle;
  std::string address;
  int length;
  int timeout;
};

struct SocketCall {
  int type;
  int protocol;
};

struct ConnectCall {
  int descriptor;
  int family;
  std::string address;
  int channel;
  socklen_t length;
};

struct FakeAdapter {
  // The script.
  int device = 0;       // the adapter number hci_get_route returns
  int route_errno = 0;  // when not 0, hci_get_route fails with it
  int open_errno = 0;   // when not 0, hci_open_dev fails with it
  int inquiry_errno = 0;
  std::vector<FakeDevice> devices;  // the inquiry's responses, in this order
  int link = -1;                    // what socket() returns for an RFCOMM socket
  int socket_errno = 0;
  int connect_errno = 0;

  // What the library did.
  int route_calls = 0;
  bool route_address_always_null = true;
  std::optional<int> opened_device;
  int handle = -1;  // the descriptor hci_open_dev handed out
  std::optional<InquiryCall> inquiry;
  std::vector<NameRequest> name_requests;
  std::optional<int> closed_handle;
  bool handle_close_on_exec_when_closed = false;
  std::optional<SocketCall> socket_call;
  std::optional<ConnectCall> connection;
};

// The adapter the interposed calls use; reset_fake_adapter() makes it new.
FakeAdapter &fake_adapter();
void reset_fake_adapter();

}  // namespace quomc_test
